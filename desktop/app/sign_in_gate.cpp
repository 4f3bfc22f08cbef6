/*
 * Runs a command only after the service has validated the account's login and the connect accounts
 * needing new credentials have been asked for. checkAuthorizationAndCall() sends the question and
 * takes one of three ways from the answer: on to verifyConnectAccounts() on success, to an alert
 * and a log entry when an error came back, or to the sign-in sheet when the login failed without
 * one. A sign-in as the same account starts the check over, so the command still goes through all
 * of it. The callbacks hold the gate by QPointer, so a command still waiting when the gate is
 * destroyed is dropped.
 */
#include "desktop/app/sign_in_gate.h"

#include "desktop/shell/app_services.h"
#include "desktop/dialogs/sign_in/authentication_dialog.h"
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include <QJsonObject>
#include <QPointer>

namespace {

// The message log's title of a download the sign-in check could not start.
const QString kServiceUnreachableTitle = QStringLiteral("Download");

}  // namespace

SignInGate::SignInGate(TVKDocument& document, AppServices& services, std::shared_ptr<const RemoteServices> remotes, Hooks hooks,
                       QObject* parent)
    : QObject(parent), m_document(document), m_services(services), m_remotes(std::move(remotes)), m_hooks(std::move(hooks)) {}

SignInGate::~SignInGate() = default;

// Fetches the account on the first call and answers from m_signedIn afterwards. A missing context
// or account counts as signed out, and that answer is kept as well until setSignedIn() replaces
// it.
bool SignInGate::signedIn() {
    if (!m_signedIn) {
        const ManagedObjectContextPtr context = m_document.mainQueueManagedObjectContext();
        const auto account = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
        m_signedIn = account && account->loggedIn();
    }
    return *m_signedIn;
}

void SignInGate::checkAuthorizationAndCall(std::function<void()> command) {
    QPointer<SignInGate> self(this);
    checkAuthorizationWithoutUI([self, command](bool success, const QVariantList& accounts, const platform::Error& error) {
        if (!self) return;
        if (success) {
            self->verifyConnectAccounts(accounts, command);
            return;
        }
        // Tested before the sign-in step: a failure that carries an error is taken as the service
        // not being reached, not as a refused password, so no sheet is shown and the command ends
        // here.
        if (!error.isNull()) {
            qWarning("The Tarvek service could not be reached; the previous authorization stays in force (%s)",
                     qPrintable(error.debugString()));
            // The account's notice keeps the transport's own error; the log and the alert get the
            // reworded one made below.
            self->noteOnServiceAccount(error);
            // The transport's words alone ("Connection refused") say neither what failed
            // nor what to do: the alert and the message log name the service, with them
            // as the reason.
            const platform::Error shown =
                platform::Error::make(error.domain(), error.code(), login_sheet::unreachableText(), error.localizedDescription());
            if (const auto log = self->m_document.messageLog()) log->addError(shown, kServiceUnreachableTitle);
            if (self->m_hooks.presentError) self->m_hooks.presentError(shown);
            return;
        }
        self->loginToTarvekServiceWithCallback(command);
    });
}

void SignInGate::checkAuthorizationWithoutUI(std::function<void(bool, const QVariantList&, const platform::Error&)> callback) {
    const ManagedObjectContextPtr context = m_document.mainQueueManagedObjectContext();
    const auto account = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
    const std::shared_ptr<TarvekService> service = m_remotes ? m_remotes->service() : nullptr;
    // Answers before this call returns, with false and a null error. checkAuthorizationAndCall()
    // reads that pair as signed out and goes on to the sign-in sheet.
    if (!account || !account->loggedIn() || !service) {
        if (callback) callback(false, {}, {});
        return;
    }
    service->validateLogin(account->email(), account->tarvekPassword(),
                           [callback](bool success, const QJsonValue& result, const platform::Error& error) {
                               if (!callback) return;
                               // A result that is no object, or has no such list, converts to an
                               // empty list; verifyConnectAccounts() then finds nothing to ask for
                               // and runs the command directly.
                               const QVariantList accounts =
                                   result.toObject().value(QStringLiteral("connect_accounts")).toVariant().toList();
                               callback(success, accounts, error);
                           });
}

void SignInGate::verifyConnectAccounts(const QVariantList& accounts, std::function<void()> command) {
    QVariantList kept;
    // Of three accounts with one flagged needs_auth_refresh, one is kept and asked for; with none
    // flagged the command runs at once.
    for (const QVariant& entry : accounts)
        if (entry.toMap().value(QStringLiteral("needs_auth_refresh")).toBool()) kept << entry;
    if (kept.isEmpty()) {
        if (command) command();
        return;
    }
    const ManagedObjectContextPtr context = m_document.mainQueueManagedObjectContext();
    m_dialogContext = context;
    QList<std::shared_ptr<TVKConnectAccount>> local;
    for (const QVariant& entry : std::as_const(kept)) {
        const QString uuid = entry.toMap().value(QStringLiteral("uuid")).toString();
        // An entry without a uuid, or whose uuid is not in the local store, is skipped and does
        // not hold the command up.
        if (!context || uuid.isEmpty()) continue;
        if (auto account = tvk_findFirstInContext<TVKConnectAccount>(context, QStringLiteral("uuid == %@"), {uuid}))
            local << account;
    }
    if (local.isEmpty()) {
        if (command) command();
        m_dialogContext.reset();
        return;
    }
    if (!m_authenticationController) {
        m_authenticationController = std::make_shared<KXAuthenticationDialogController>(
            DialogPresenter{m_services.showSheet, m_services.hideSheet}, m_remotes ? m_remotes->service() : nullptr);
        m_authenticationController->setAlerts(m_services.alerts);
    }
    QPointer<SignInGate> self(this);
    // The accounts live in the context: the walk keeps it until the command ran.
    m_authenticationController->authorizeAccounts(local, m_hooks.mainWindow ? m_hooks.mainWindow() : nullptr,
                                                  [self, command, context](const KXAuthenticationDialogController::Results&) {
                                                      // The results are not looked at: the command runs
                                                      // when the walk ends, also if some accounts were
                                                      // left without new credentials.
                                                      if (!self) return;
                                                      if (command) command();
                                                      // Another check may have put its own context here
                                                      // during the walk; only the one this walk started
                                                      // with is released.
                                                      if (self->m_dialogContext == context) self->m_dialogContext.reset();
                                                  });
}

void SignInGate::loginToTarvekServiceWithCallback(std::function<void()> command) {
    if (!m_hooks.showLogIn) {
        qWarning(
            "TarvekDocument: not signed in to the Tarvek service and no sign-in sheet is available; "
            "the command is dropped");
        noteOnServiceAccount(platform::Error::make(
            QStringLiteral("TarvekDocument"), 1,
            QStringLiteral("Nothing was downloaded: not signed in to the Tarvek service. Sign in to download.")));
        return;
    }
    QPointer<SignInGate> self(this);
    m_hooks.showLogIn(m_hooks.mainWindow ? m_hooks.mainWindow() : nullptr, [self, command](bool signedIn, bool sameAccount) {
        if (!self || !signedIn) return;  // a cancelled sign-in drops the command
        // The same account goes through the check again, since its new login has to be validated
        // and its connect accounts fetched. For another account the command is dropped, as it was
        // meant for the previous one's windows, and the hook is told instead.
        if (sameAccount) self->checkAuthorizationAndCall(command);
        else if (self->m_hooks.serviceAccountChanged) self->m_hooks.serviceAccountChanged();
    });
}

void SignInGate::noteOnServiceAccount(const platform::Error& error) {
    const ManagedObjectContextPtr context = m_document.mainQueueManagedObjectContext();
    const auto account = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
    // Without an account there is nothing to attach the notice to, so it is left out.
    if (!account) return;
    account->noteError(error, QJsonValue());
    // Kept, so the notice is there to read after the next start too.
    platform::Error saveError;
    if (!tvk_saveWithParent(context, &saveError))
        qWarning("TarvekDocument: the notice could not be saved (%s)", qPrintable(saveError.debugString()));
}
