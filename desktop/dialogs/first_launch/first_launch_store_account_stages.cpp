/*
 * Takes the user through the store accounts: those the active account already has are listed, then
 * synced with the service, and a form adds one if there is still none. A setup returns its view,
 * or null after nextStage when its page has nothing to do. ConnectAccountSync does the syncing; it
 * is built once in the constructor, asks for credentials through a callback, and its result either
 * moves the window on or offers Retry. A new account goes to the service first and is written to
 * the window's context only after a good answer.
 */
#include "desktop/dialogs/first_launch/first_launch_store_account_stages.h"

#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_views.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"
#include "desktop/dialogs/sign_in/authentication_dialog.h"
#include "desktop/kit/activity_button.h"
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/store/managed_object_context.h"

#include <QJsonArray>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>

using namespace first_launch;

FirstLaunchStoreAccountStages::FirstLaunchStoreAccountStages(TVKFirstLaunchWindowController& window)
    : QObject(&window), m_window(window) {
    // Service, document and context are read from the window here, so they must be in place before
    // this object is made.
    ConnectAccountSync::Inputs inputs;
    inputs.service = m_window.service();
    inputs.document = m_window.services().document;
    inputs.context = m_window.managedObjectContext();
    // An environment with its own askCredentials replaces the sheet, so the sync can run without a
    // dialog. The lambda captures this bare, so the sync must not ask once this object is gone.
    inputs.ask = m_window.environment().askCredentials
                     ? m_window.environment().askCredentials
                     : ConnectAccountSync::Ask([this](const QVariantMap& entry, ConnectAccountSync::Answer answer) {
                           askCredentialsOnSheet(entry, std::move(answer));
                       });
    m_sync = new ConnectAccountSync(std::move(inputs), this);
}

// --- Stage 2: the accounts already in the store ---

QWidget* FirstLaunchStoreAccountStages::setupPreviousAccounts() {
    const auto account = m_window.activeAccount();
    // No active account is treated like an account with an empty list: the page is skipped.
    const auto accounts = account ? account->connectAccounts() : QList<std::shared_ptr<TVKConnectAccount>>();
    if (accounts.isEmpty()) {
        m_window.nextStage();
        return nullptr;
    }
    m_window.setNextVisible(true);
    m_window.setDisableNextButton(false);
    m_window.setNextButtonTitle(QStringLiteral("Next"));
    const FirstLaunchViews& views = m_window.views();
    // The same list widget serves each setup of the page, so without this the names would pile up.
    views.previousAccountsList->clear();
    for (const auto& connectAccount : accounts) views.previousAccountsList->addItem(connectAccount->name());
    fillPrivacyNote(views.tq2connectAccountsPrivacyTextView, true);
    return views.itunesTQ2ConnectView;
}

// --- Stage 3: the sync with the service ---

QWidget* FirstLaunchStoreAccountStages::setupSync() {
    m_window.setItcUserName(QString());
    m_window.setTqErrorString(QString());
    m_window.setItcPassword(QString());
    // Next is visible but locked for the sync; success unlocks it just before moving on, and
    // syncFailed unlocks it as Retry.
    m_window.setDisableNextButton(true);
    m_window.setNextVisible(true);
    m_window.setProgressTitle(QString());
    m_window.setProgressMessage(QString());
    m_window.views().activityIndicator->setStyle(1);
    m_window.setCanQuit(false);
    return m_window.views().progressView;
}

void FirstLaunchStoreAccountStages::sync() {
    // Sets the whole busy state again instead of relying on setupSync, because a Retry starts from
    // what syncFailed left: button enabled, quitting allowed, bar hidden.
    m_window.setDisableNextButton(true);
    m_window.setCanQuit(false);
    m_window.setBar(true, std::nullopt);
    m_window.setProgressTitle(QStringLiteral("Syncing Connect Accounts"));
    m_window.setProgressMessage(syncingMessage());
    QPointer<FirstLaunchStoreAccountStages> self(this);
    m_sync->start([self](bool ok) {
        // A result that arrives after the window has left this stage is dropped; acting on it
        // would push some other page forward.
        if (!self || self->m_window.stage() != kSyncStage) return;
        if (!ok) {
            self->syncFailed();
            return;
        }
        // The accounts are in the root; the window's context reads them afresh.
        if (const auto& context = self->m_window.managedObjectContext()) context->refreshAllObjects();
        self->m_window.setBar(false, std::nullopt);
        // Unlocked before nextStage, so that the next page's setup has the last word on the
        // button.
        self->m_window.setDisableNextButton(false);
        self->m_window.nextStage();
    });
}

// Lifts the locks sync put on, so the user can try again or quit; otherwise the window would stay
// on a page with a dead button.
void FirstLaunchStoreAccountStages::syncFailed() {
    m_window.setProgressMessage(syncFailureText());
    m_window.setBar(false, std::nullopt);
    m_window.setNextButtonTitle(QStringLiteral("Retry"));
    m_window.setDisableNextButton(false);
    m_window.setCanQuit(true);
}

void FirstLaunchStoreAccountStages::askCredentialsOnSheet(const QVariantMap& entry, ConnectAccountSync::Answer answer) {
    // Made at the first request and kept for later ones, with the service the window has at that
    // moment.
    if (!m_credentialsSheet) {
        const AppServices& services = m_window.services();
        m_credentialsSheet = new KXAuthenticationDialogController(DialogPresenter{services.showSheet, services.hideSheet},
                                                                  m_window.service(), this);
    }
    // A key missing from the entry becomes an empty string in the sheet. The answer is passed on
    // whether confirmed or not, so the sync hears of a refusal too.
    m_credentialsSheet->showInWindow(
        m_window.window(), entry.value(QStringLiteral("name")).toString(), entry.value(QStringLiteral("username")).toString(),
        entry.value(QStringLiteral("password")).toString(),
        [answer](bool confirmed, const QString& userName, const QString& password) { answer(confirmed, userName, password); });
}

// --- Stage 4: a new store account ---

QWidget* FirstLaunchStoreAccountStages::setupAddAccount() {
    // Cleared before the test below, so a typed password does not linger when the page is skipped.
    m_window.setTqErrorString(QString());
    m_window.setItcPassword(QString());
    m_window.setNextButtonTitle(QStringLiteral("Next"));
    const auto account = m_window.activeAccount();
    // With no active account the form is still shown, and addAccount then answers a press with the
    // unreachable text.
    if (account && !account->connectAccounts().isEmpty()) {
        m_window.nextStage();
        return nullptr;
    }
    fillPrivacyNote(m_window.views().connectAccountPrivacyTextView, true);
    return m_window.views().itunesConnectView;
}

// Has no account check, so it cannot move the window; error text and password stay as they are.
QWidget* FirstLaunchStoreAccountStages::previewAddAccount() {
    m_window.setNextButtonTitle(QStringLiteral("Next"));
    fillPrivacyNote(m_window.views().connectAccountPrivacyTextView, true);
    return m_window.views().itunesConnectView;
}

void FirstLaunchStoreAccountStages::addAccount() {
    const auto account = m_window.activeAccount();
    const auto client = m_window.service();
    if (!account || !client) {
        m_window.setTqErrorString(login_sheet::unreachableText());
        return;
    }
    // The same uuid goes to the service in the entry and into the local record after the reply,
    // which ties the two together.
    const QString uuid = kxf_stringWithUUID();
    // Kept as copies for the reply, so edits made while the request runs do not change what is
    // stored.
    const QString name = m_window.itcName(), userName = m_window.itcUserName();
    const QVariantMap entry{{QStringLiteral("name"), name},
                            {QStringLiteral("username"), userName},
                            {QStringLiteral("password"), m_window.itcPassword()},
                            {QStringLiteral("uuid"), uuid}};
    m_window.setTqErrorString(QString());
    // A second press while the request runs would make a second account on the service.
    m_window.setDisableNextButton(true);
    m_window.setSpinnerProgress(0.0);
    QPointer<FirstLaunchStoreAccountStages> self(this);
    client->createConnectAccounts(
        {entry}, account, [self, name, userName, uuid](bool success, const QJsonValue& result, const platform::Error&) {
            if (!self) return;
            TVKFirstLaunchWindowController& window = self->m_window;
            // Released before the outcome is looked at, so each return below leaves the form
            // usable.
            window.setSpinnerProgress(std::nullopt);
            window.setDisableNextButton(false);
            if (!success) {
                window.setTqErrorString(addAccountFailureText(result));
                return;
            }
            const QJsonObject answer = result.toObject();
            const QJsonArray list = answer.value(QStringLiteral("connect_accounts")).toArray();
            // One entry was sent, so the first of the list is ours. An empty list counts as a
            // failure even after success, as does an answer of another shape, which toObject and
            // toArray turn into an empty one.
            if (list.isEmpty()) {
                window.setTqErrorString(login_sheet::unreachableText());
                return;
            }
            const QJsonObject created = list.at(0).toObject();
            const ManagedObjectContextPtr& context = window.managedObjectContext();
            const auto made = TVKConnectAccount::createOrUpdateAccountWithTarvekId(
                created.value(QStringLiteral("id")).toInteger(), name, uuid, userName,
                answer.value(QStringLiteral("request_ids")).toObject().toVariantMap(), context);
            platform::Error error;
            // If the record could not be made the save is not tried and the logged error stays
            // empty. The rollback keeps a half-made account from being written by a later save.
            if (!made || !tvk_saveWithParent(context, &error)) {
                context->rollback();
                qWarning("The new store account could not be kept (%s)", qPrintable(error.debugString()));
                window.setTqErrorString(login_sheet::unreachableText());
                return;
            }
            // Wiped only after success; a failure leaves the password in the field for another
            // try.
            window.setItcPassword(QString());
            window.nextStage();
        });
}
