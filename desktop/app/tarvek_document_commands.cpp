// The document's commands and the sign-in gate every download passes.
#include "desktop/app/tarvek_document.h"

#include "desktop/dialogs/preferences/preferences_sheets.h"
#include "desktop/dialogs/export/export_controller.h"
#include "desktop/dialogs/sign_in/authentication_dialog.h"
#include "desktop/shell/login_sheet.h"
#include "desktop/dialogs/accounts/vendor_ids_dialog.h"

#include "common/document/message_log.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/framework/utilities/errors/error_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/dispatch_queue.h"

#include <QJsonObject>

#include <atomic>

using platform::store::ObjectId;

namespace {

// One flag for the whole process, not per document. It is atomic, so it can be read from another
// thread than the one on which currencyChanged() sets and clears it.
std::atomic<bool> g_currencyReloadInProgress{false};

}  // namespace

bool TarvekDocument::currencyReloadInProgress() { return g_currencyReloadInProgress.load(); }

// Either source is enough: the application's flag or the import manager's own. Both pointers are
// tested because the environment may come without an application, and the manager is only made
// after the constructor has run.
bool TarvekDocument::downloadInProgress() const {
    return (m_environment.application && m_environment.application->downloadInProgress()) ||
           (m_importManager && m_importManager->downloadInProgress());
}

// --- The sign-in gate ---

namespace {

// The message log's title of a download the sign-in check could not start.
const QString kServiceUnreachableTitle = QStringLiteral("Download");

}  // namespace

// The check runs in up to three stages. The service is asked whether the stored sign-in still
// holds; if it does, verifyConnectAccounts() has flagged accounts authorized again and then runs
// the command. If it does not, the outcome depends on the error: with one, the command is dropped
// and the person is told; without one, the sign-in sheet is tried. The command may therefore run
// before this call returns, much later, or not at all, so it must not rely on the caller's locals
// or on raw pointers that can die meanwhile.
void TarvekDocument::checkAuthorizationAndCall(std::function<void()> command) {
    // The answer can arrive after the document is gone, so the callbacks hold it weakly. This
    // needs a document owned by a shared pointer; without one the weak pointer is empty and each
    // callback returns at once.
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    checkAuthorizationWithoutUI([weak, command](bool success, const QVariantList& accounts, const platform::Error& error) {
        const auto self = weak.lock();
        if (!self) return;
        if (success) {
            self->verifyConnectAccounts(accounts, command);
            return;
        }
        // A non-null error means the question could not be settled, which is not the same as being
        // signed out. Opening the sign-in sheet here would ask for credentials although the stored
        // ones may still be good.
        if (!error.isNull()) {
            qWarning("The Tarvek service could not be reached; the previous authorization stays in force (%s)",
                     qPrintable(error.debugString()));
            // The service account gets the original error, while the log and the alert below get
            // the reworded one.
            self->noteOnServiceAccount(error);
            // The transport's words alone ("Connection refused") say neither what failed
            // nor what to do: the alert and the message log name the service, with them
            // as the reason.
            const platform::Error shown = platform::Error::make(error.domain(), error.code(),
                                                                login_sheet::unreachableText(),
                                                                error.localizedDescription());
            if (const auto log = self->messageLog()) log->addError(shown, kServiceUnreachableTitle);
            if (self->m_environment.presentError) self->m_environment.presentError(shown);
            return;
        }
        self->loginToTarvekServiceWithCallback(command);
    });
}

// Answers through the callback only and shows nothing itself. There are three kinds of answer:
// success with the service's account list, failure with an error, and failure with a null error,
// which the caller takes as "sign in first".
void TarvekDocument::checkAuthorizationWithoutUI(
    std::function<void(bool, const QVariantList&, const platform::Error&)> callback) {
    const ManagedObjectContextPtr context = mainQueueManagedObjectContext();
    const auto account = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
    const std::shared_ptr<TarvekService> service = m_environment.remotes ? m_environment.remotes->service() : nullptr;
    // No account, a signed-out account and no service all give the same answer, and give it
    // synchronously: the callback has already run when this function returns. The null error is
    // what leads the caller to the sign-in sheet instead of the "unreachable" alert.
    if (!account || !account->loggedIn() || !service) {
        if (callback) callback(false, {}, {});
        return;
    }
    service->validateLogin(account->email(), account->tarvekPassword(),
                           [callback](bool success, const QJsonValue& result, const platform::Error& error) {
                               if (!callback) return;
                               // A reply that is not an object, or that lacks this key, gives an
                               // empty list rather than a failure. With success set,
                               // verifyConnectAccounts() then finds nothing to refresh and runs
                               // the command directly.
                               const QVariantList accounts =
                                   result.toObject().value(QStringLiteral("connect_accounts")).toVariant().toList();
                               callback(success, accounts, error);
                           });
}

// Narrows the service's list twice before asking the person anything: first to the entries that
// need a new authorization, then to those that exist in the local store. For example, of three
// accounts listed, two flagged and one of these known here by its uuid, the dialog walks through
// just that one. If either step leaves nothing, the command runs straight away.
void TarvekDocument::verifyConnectAccounts(const QVariantList& accounts, std::function<void()> command) {
    QVariantList kept;
    for (const QVariant& entry : accounts)
        if (entry.toMap().value(QStringLiteral("needs_auth_refresh")).toBool()) kept << entry;
    if (kept.isEmpty()) {
        if (command) command();
        return;
    }
    const ManagedObjectContextPtr context = mainQueueManagedObjectContext();
    // Held in a member as well, so that the context outlives this call while the dialog works on
    // accounts fetched from it.
    m_dialogContext = context;
    QList<std::shared_ptr<TVKConnectAccount>> local;
    for (const QVariant& entry : std::as_const(kept)) {
        const QString uuid = entry.toMap().value(QStringLiteral("uuid")).toString();
        // An entry without a uuid cannot be matched to a stored account and is skipped; it does
        // not hold up the command.
        if (!context || uuid.isEmpty()) continue;
        if (auto account = tvk_findFirstInContext<TVKConnectAccount>(context, QStringLiteral("uuid == %@"), {uuid}))
            local << account;
    }
    if (local.isEmpty()) {
        if (command) command();
        m_dialogContext.reset();
        return;
    }
    // Made at the first need and kept, so the presenter and the service it was given then are used
    // for all later walks.
    if (!m_authenticationController)
        m_authenticationController = std::make_shared<KXAuthenticationDialogController>(
            DialogPresenter{m_services.showSheet, m_services.hideSheet},
            m_environment.remotes ? m_environment.remotes->service() : nullptr);
    AccountWindow* main = mainWindowController();
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    // The accounts live in the context: the walk keeps it until the command ran.
    m_authenticationController->authorizeAccounts(local, main ? main->window() : nullptr,
                                                  [weak, command, context](const KXAuthenticationDialogController::Results&) {
                                                      // The results are not looked at: the command runs
                                                      // once the walk reports its end, whatever was
                                                      // answered for the single accounts.
                                                      const auto self = weak.lock();
                                                      if (!self) return;
                                                      if (command) command();
                                                      // Another check may have put its own context in the
                                                      // member while this walk was open. Comparing first
                                                      // keeps this walk from releasing a context that the
                                                      // other one still needs.
                                                      if (self->m_dialogContext == context) self->m_dialogContext.reset();
                                                  });
}

// Reached when the sign-in is missing or refused without an error. It does not run the command
// itself: after a sign-in to the same account the whole check starts again, so the new sign-in is
// validated and the connect accounts are looked at too. If the service refuses again, the sheet
// comes back, until the person cancels or the check passes.
void TarvekDocument::loginToTarvekServiceWithCallback(std::function<void()> command) {
    if (!m_environment.showLogIn) {
        qWarning("TarvekDocument: not signed in to the Tarvek service and no sign-in sheet is available; "
                 "the command is dropped");
        noteOnServiceAccount(platform::Error::make(
            QStringLiteral("TarvekDocument"), 1,
            QStringLiteral("Nothing was downloaded: not signed in to the Tarvek service. Sign in to download.")));
        return;
    }
    AccountWindow* main = mainWindowController();
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    m_environment.showLogIn(main ? main->window() : nullptr, [weak, command](bool signedIn, bool sameAccount) {
        const auto self = weak.lock();
        if (!self || !signedIn) return;  // a cancelled sign-in drops the command
        // The command already carries account or product ids picked before the sheet opened. They
        // fit only if the same service account signed in again; after a change of account the
        // command is dropped and the windows are closed.
        if (sameAccount)
            self->checkAuthorizationAndCall(command);
        else
            self->closeAllWindowsAndShowFirstLaunchIfNecessary();
    });
}

// Leaves the error on the shared service account in the main-queue context. Without a context or
// an account there is nowhere to put it, and the call does nothing. A failed save is only logged,
// as the notice is secondary to the command that led to it.
void TarvekDocument::noteOnServiceAccount(const platform::Error& error) {
    const ManagedObjectContextPtr context = mainQueueManagedObjectContext();
    const auto account = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
    if (!account) return;
    account->noteError(error, QJsonValue());
    // Kept, so the notice is there to read after the next start too.
    platform::Error saveError;
    if (!tvk_saveWithParent(context, &saveError))
        qWarning("TarvekDocument: the notice could not be saved (%s)", qPrintable(saveError.debugString()));
}

// --- Commands ---

ObjectId TarvekDocument::accountForDownload() const {
    // The main window decides which account a command works on. Without one the id is null, and
    // callers have to stop on that.
    const AccountWindow* main = mainWindowController();
    return main ? main->connectAccountId() : ObjectId();
}

// An empty result has several causes: no context, a null account, a failed fetch or an account
// without products. Callers cannot tell them apart and must treat each as nothing to download.
ImportStepFactory::ProductIds TarvekDocument::productIdsOfAccount(const ObjectId& account) {
    const ManagedObjectContextPtr context = mainQueueManagedObjectContext();
    if (!context || account.isNull()) return {};
    const auto products =
        tvk_findInContext<TVKProduct>(context, QStringLiteral("connectAccount == %@"), {QVariant::fromValue(account)});
    if (!products) return {};
    return ProductGroup(*products).objectIDs();
}

void TarvekDocument::downloadAll() {
    // The account is fixed before the sign-in check, so switching the main window to another
    // account while the sheet is open does not redirect the download.
    const ObjectId account = accountForDownload();
    if (account.isNull()) return;
    // The pending command holds the manager weakly. A sign-in sheet left open thus does not keep
    // the manager alive, and a late answer does nothing once it is gone.
    std::weak_ptr<ImportManager> manager = m_importManager;
    checkAuthorizationAndCall([manager, account] {
        if (const auto m = manager.lock()) m->importAllFromWebForConnectAccount(account);
    });
}

void TarvekDocument::downloadReports() {
    const ObjectId account = accountForDownload();
    if (account.isNull()) return;
    std::weak_ptr<ImportManager> manager = m_importManager;
    checkAuthorizationAndCall([manager, account] {
        if (const auto m = manager.lock()) m->importReportsForConnectAccount(account);
    });
}

void TarvekDocument::downloadRankings() {
    // The product ids are collected before the check. Products added while the sign-in is pending
    // are not part of this run.
    const ImportStepFactory::ProductIds products = productIdsOfAccount(accountForDownload());
    // An empty group would stand for every product of every account.
    if (products.isEmpty()) return;
    std::weak_ptr<ImportManager> manager = m_importManager;
    checkAuthorizationAndCall([manager, products] {
        if (const auto m = manager.lock()) m->downloadRankingsForProductGroup(products);
    });
}

void TarvekDocument::downloadReviews() {
    const ImportStepFactory::ProductIds products = productIdsOfAccount(accountForDownload());
    if (products.isEmpty()) return;
    std::weak_ptr<ImportManager> manager = m_importManager;
    checkAuthorizationAndCall([manager, products] {
        if (const auto m = manager.lock()) m->downloadReviewsForProductGroup(products);
    });
}

void TarvekDocument::importDataFromFiles() {
    const ObjectId account = accountForDownload();
    if (account.isNull()) return;
    std::weak_ptr<ImportManager> manager = m_importManager;
    checkAuthorizationAndCall([manager, account] {
        if (const auto m = manager.lock()) m->importFromFilesWithSelectedAccount(account, false);
    });
}

// Takes its account from the caller instead of the main window, so it also serves an account that
// was just added, whichever window is in front.
void TarvekDocument::importDataForAccount(const ObjectId& account) {
    std::weak_ptr<ImportManager> manager = m_importManager;
    checkAuthorizationAndCall([manager, account] {
        if (const auto m = manager.lock()) m->importAllFromWebForConnectAccount(account);
    });
}

void TarvekDocument::reloadReports() {
    // Has to be read before the reload starts, because afterwards the reload itself would make it
    // true. If another download was already running, no listener is set up; otherwise the end of
    // that download would be announced as the end of the reload.
    const bool alreadyRunning = downloadInProgress();
    m_importManager->reloadReports();
    // On most folders the rebuild passes quicker than its progress can be read: its
    // end is told in the message log too (a cancelled run is not told as done).
    if (alreadyRunning || !m_environment.application || !downloadInProgress()) return;
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    // The connection ends with the first change of the flag, so reloads do not pile up listeners
    // and one run is not announced twice. Passing the document as the context object also drops
    // the connection when the document is destroyed.
    connect(
        m_environment.application, &ApplicationState::downloadInProgressChanged, this,
        [weak](bool downloading) {
            const auto self = weak.lock();
            if (!self || downloading || self->m_importManager->importStopped()) return;
            if (const auto log = self->messageLog())
                log->addSuccessMessageWithTitle(QStringLiteral("Reload Reports"),
                                                QStringLiteral("The figures were computed again from the stored reports."));
        },
        Qt::SingleShotConnection);
}

void TarvekDocument::updateIconsAndCategories() { m_importManager->updateProductIcons(); }

bool TarvekDocument::needsReimport() { return m_importManager->needsReimport(); }

void TarvekDocument::reimportIfNecessary() { m_importManager->reimportIfNecessary(); }

void TarvekDocument::currencyChanged() {
    // The preferences stay open for the reload their currency choice starts.
    g_currencyReloadInProgress = true;
    // The flag is up only for the span of this call. Whatever has to see it must ask while
    // reloadReports() is still running, as it is down again on return.
    reloadReports();
    g_currencyReloadInProgress = false;
}

void TarvekDocument::setEndDateToToday() {
    if (AccountWindow* main = mainWindowController()) main->setEndDateToToday();
}

void TarvekDocument::showExportDialog() {
    // Made once, on its own main-queue child of the root, and shown at every command.
    auto* dialog = findChild<KXExportController*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        const ManagedObjectContextPtr root = managedObjectContext();
        if (!root) return;
        const AccountWindow* main = mainWindowController();
        // The document is the dialog's parent, which lets findChild() find it next time and ends
        // its life with the document. The account passed here is only the one in front at
        // creation; the function set below supplies the current one later.
        dialog = new KXExportController({m_services.showSheet, m_services.hideSheet}, tvk_mainThreadChildContext(root),
                                        m_reportStore->basePath(),
                                        main ? main->connectAccountId() : platform::store::ObjectId(),
                                        ExportPanels::standard(m_services.alerts), this);
        // The reviews are those of the account in front when "Export" is pressed.
        dialog->setExportAccount([this] { return accountForDownload(); });
    }
    dialog->show();
}

void TarvekDocument::backupReports() {
    // No dialog is needed: the copier runs on the root's queue (it reads the accounts
    // there), and what it cannot copy is logged and kept for the retry step. The
    // person hears how it went: an alert when nothing or not everything was copied,
    // an entry in the message log when all was.
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) return;
    const QString folder = ReportStore::backupPath();
    // An empty path is taken to mean that backups are switched off. The person is told how to turn
    // them on, and nothing is queued.
    if (folder.isEmpty()) {
        if (m_environment.presentError)
            m_environment.presentError(platform::Error::make(
                QStringLiteral("TarvekDocument"), 2, QStringLiteral("The reports were not backed up."),
                QStringLiteral("Backups are off. Turn on \u201cCopy imported reports to the backup folder\u201d in "
                               "the preferences and choose a folder, then back up again.")));
        return;
    }
    std::weak_ptr<TarvekDocument> weak = weak_from_this();
    std::weak_ptr<ReportStore> store = m_reportStore;
    // Two hops: the copying happens on the root context's queue, then the outcome goes back to the
    // main queue, where the log and the alert are used. The root is held strongly so that it lasts
    // until the copy is done; the document and the store are held weakly.
    root->perform([weak, store, root, folder] {
        const auto s = store.lock();
        // A store that is already gone counts as not copied.
        const bool copied = s && s->backupAllReportsWithContext(root);
        platform::DispatchQueue::main().async([weak, copied, folder] {
            const auto self = weak.lock();
            if (!self) return;
            if (copied) {
                if (const auto log = self->messageLog())
                    log->addSuccessMessageWithTitle(QStringLiteral("Back Up All Reports"),
                                                    QStringLiteral("The stored reports were copied to %1.").arg(folder));
                return;
            }
            qWarning("TarvekDocument: some reports could not be backed up; they are kept for a retry");
            if (self->m_environment.presentError)
                self->m_environment.presentError(platform::Error::make(
                    QStringLiteral("TarvekDocument"), 3,
                    QStringLiteral("Some reports could not be copied to %1.").arg(folder),
                    QStringLiteral("Check that the folder exists and can be written. The reports that were not "
                                   "copied are copied again after the next download.")));
        });
    });
}

void TarvekDocument::showAddAccountDialog() {
    // Made on first use and kept; shown on the main window.
    if (!m_addAccountSheets) {
        // The new account is shown in the account window the sheet was on, then downloaded.
        std::weak_ptr<TarvekDocument> weak = weak_from_this();
        // Runs when the sheet reports a new account. The window is switched first, then the
        // download starts with the account's id passed explicitly, so it does not depend on which
        // window is the main one by then.
        m_addAccountSheets = makeStandardPreferencesSheets(m_services, [weak](const ObjectId& account, QWidget* window) {
            const auto self = weak.lock();
            if (!self) return;
            self->setConnectAccountForWindow(account, window);
            self->importDataForAccount(account);
        });
    }
    AccountWindow* main = mainWindowController();
    m_addAccountSheets->showAddAccount(main ? main->window() : nullptr, {});
}

void TarvekDocument::manageAccounts() {
    // Does nothing until a function to show the account preferences has been set;
    // canManageAccounts() reports whether there is one.
    if (m_showAccountPreferences) m_showAccountPreferences();
}

bool TarvekDocument::canShowAddAccountDialog() const { return true; }
bool TarvekDocument::canManageAccounts() const { return bool(m_showAccountPreferences); }

void TarvekDocument::setVendorIds() {
    // Made once, on its own child of the root, and shown at every command.
    auto* dialog = findChild<KXVendorIdsDialogController*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        const ManagedObjectContextPtr root = managedObjectContext();
        if (!root) return;
        // Errors from the dialog are handed to kxf_post() instead of being returned, since show()
        // gives this method no result to check.
        dialog = new KXVendorIdsDialogController({m_services.showSheet, m_services.hideSheet},
                                                 tvk_mainThreadChildContext(root),
                                                 [](const platform::Error& error) { kxf_post(error); }, this);
    }
    dialog->show();
}

// Commands not named here share the default rule: they are off while a download runs. A new
// command value falls under that rule too unless it gets its own case. Setting the end date and
// opening a window stay available during a download, the first only if the main window exists and
// allows it.
bool TarvekDocument::validateCommand(Command command) const {
    switch (command) {
    case Command::SetEndDateToToday: {
        const AccountWindow* main = mainWindowController();
        return main && main->canSetEndDate();
    }
    case Command::CreateAccountWindow:
        return true;
    default:
        return !downloadInProgress();
    }
}
