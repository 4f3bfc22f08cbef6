/*
 * Carries out the document's menu commands by passing them to the import manager, the report
 * store, the account windows and a few dialogs. table() pairs each command name with a test for
 * being enabled and the method to run, and validateCommand answers from the same rows. Web
 * downloads and file imports first fix their account or products, then go through the sign-in
 * gate, while reloads and icon updates reach the manager directly. Work that finishes later holds
 * the router or its parts weakly, so it does nothing once they are gone. Dialogs are made on first
 * use and kept for the next command.
 */
#include "desktop/app/document_command_router.h"

#include "desktop/app/account_window_registry.h"
#include "desktop/app/sign_in_gate.h"
#include "desktop/dialogs/export/export_controller.h"
#include "desktop/dialogs/preferences/preferences_sheets.h"
#include "desktop/dialogs/accounts/vendor_ids_dialog.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_reports/report_store.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"

#include <QPointer>

using platform::store::ObjectId;

DocumentCommandRouter::DocumentCommandRouter(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts)) {}

DocumentCommandRouter::~DocumentCommandRouter() = default;

// Either source is enough: the shared application state or the import manager's own flag. A
// missing one counts as idle, but m_parts.services itself must be set.
bool DocumentCommandRouter::downloadInProgress() const {
    const ApplicationState* application = m_parts.services->application;
    return (application && application->downloadInProgress()) ||
           (m_parts.importManager && m_parts.importManager->downloadInProgress());
}

// The account of the main account window, or a null id when there is none; callers that need an
// account test for null and do nothing.
ObjectId DocumentCommandRouter::accountForDownload() const {
    const AccountWindow* main = m_parts.windows->mainWindowController();
    return main ? main->connectAccountId() : ObjectId();
}

// Reads through the main-queue context, so it belongs on the main thread.
ImportStepFactory::ProductIds DocumentCommandRouter::productIdsOfAccount(const ObjectId& account) {
    return ImportManager::productIdsOfAccount(m_parts.document->mainQueueManagedObjectContext(), account);
}

// The call runs only if the gate lets it through and the manager still exists by then. The weak
// pointer keeps a waiting sign-in check from holding the manager alive.
void DocumentCommandRouter::behindTheGate(std::function<void(ImportManager&)> call) {
    std::weak_ptr<ImportManager> manager = m_parts.importManager;
    m_parts.gate->checkAuthorizationAndCall([manager, call = std::move(call)] {
        if (const auto m = manager.lock()) call(*m);
    });
}

void DocumentCommandRouter::downloadAll() {
    const ObjectId account = accountForDownload();
    if (!account.isNull()) importDataForAccount(account);
}

// The account is captured by value before the gate, so bringing another window to the front during
// the sign-in check does not change what is downloaded.
void DocumentCommandRouter::downloadReports() {
    const ObjectId account = accountForDownload();
    if (account.isNull()) return;
    behindTheGate([account](ImportManager& manager) { manager.importReportsForConnectAccount(account); });
}

void DocumentCommandRouter::downloadRankings() {
    const ImportStepFactory::ProductIds products = productIdsOfAccount(accountForDownload());
    // An empty group would stand for every product of every account.
    if (products.isEmpty()) return;
    behindTheGate([products](ImportManager& manager) { manager.downloadRankingsForProductGroup(products); });
}

void DocumentCommandRouter::downloadReviews() {
    const ImportStepFactory::ProductIds products = productIdsOfAccount(accountForDownload());
    // As for rankings, no products must mean no download, not a download of everything.
    if (products.isEmpty()) return;
    behindTheGate([products](ImportManager& manager) { manager.downloadReviewsForProductGroup(products); });
}

void DocumentCommandRouter::importDataFromFiles() {
    const ObjectId account = accountForDownload();
    if (account.isNull()) return;
    behindTheGate([account](ImportManager& manager) { manager.importFromFilesWithSelectedAccount(account, false); });
}

// Takes the account as an argument because a newly added one is downloaded this way too, whichever
// window is the main one at that moment.
void DocumentCommandRouter::importDataForAccount(const ObjectId& account) {
    behindTheGate([account](ImportManager& manager) { manager.importAllFromWebForConnectAccount(account); });
}

void DocumentCommandRouter::reloadReports() {
    // Taken before the call, to tell a run started here from one already going, whose end must not
    // be logged as a finished reload.
    const bool alreadyRunning = downloadInProgress();
    m_parts.importManager->reloadReports();
    // On most folders the rebuild passes quicker than its progress can be read: its
    // end is told in the message log too (a cancelled run is not told as done).
    ApplicationState* application = m_parts.services->application;
    // If nothing is running after the call, there is no end to wait for and no message is logged.
    if (alreadyRunning || !application || !downloadInProgress()) return;
    QPointer<DocumentCommandRouter> self(this);
    connect(
        application, &ApplicationState::downloadInProgressChanged, this,
        [self](bool downloading) {
            // The single-shot connection is spent on the first signal whatever its value, so a
            // later, unrelated download cannot log this message.
            if (!self || downloading || self->m_parts.importManager->importStopped()) return;
            if (const auto log = self->m_parts.document->messageLog())
                log->addSuccessMessageWithTitle(QStringLiteral("Reload Reports"),
                                                QStringLiteral("The figures were computed again from the stored reports."));
        },
        Qt::SingleShotConnection);
}

void DocumentCommandRouter::updateIconsAndCategories() { m_parts.importManager->updateProductIcons(); }

bool DocumentCommandRouter::needsReimport() { return m_parts.importManager->needsReimport(); }

void DocumentCommandRouter::reimportIfNecessary() { m_parts.importManager->reimportIfNecessary(); }

// The flag is up only while reloadReports is being called: it marks how the reload was started and
// comes down when that call returns, even if the run goes on.
void DocumentCommandRouter::currencyChanged() {
    ApplicationState* application = m_parts.services->application;
    if (application) application->setCurrencyReloadInProgress(true);
    reloadReports();
    if (application) application->setCurrencyReloadInProgress(false);
}

void DocumentCommandRouter::setEndDateToToday() {
    if (AccountWindow* main = m_parts.windows->mainWindowController()) main->setEndDateToToday();
}

void DocumentCommandRouter::setConnectAccountForWindow(const ObjectId& account, QWidget* window) {
    m_parts.windows->setConnectAccountForWindow(account, window);
}

void DocumentCommandRouter::showExportDialog() {
    // Made once, on its own main-queue child of the root, and shown at every command.
    auto* dialog = findChild<KXExportController*>(QString(), Qt::FindDirectChildrenOnly);
    // The router is the dialog's QObject parent, so findChild returns the one made earlier without
    // a member to hold it, and the dialog is deleted with the router.
    if (!dialog) {
        const ManagedObjectContextPtr root = m_parts.document->managedObjectContext();
        // Without a root context nothing is built, so the next command tries again.
        if (!root) return;
        const AppServices& services = *m_parts.services;
        // The account given here is the one in front when the dialog is first made; later exports
        // ask through the callback below.
        dialog = new KXExportController({services.showSheet, services.hideSheet}, tvk_mainThreadChildContext(root),
                                        m_parts.reportStore->basePath(), accountForDownload(),
                                        ExportPanels::standard(services.alerts), this);
        // The reviews are those of the account in front when "Export" is pressed.
        dialog->setExportAccount([this] { return accountForDownload(); });
    }
    dialog->show();
}

void DocumentCommandRouter::backupReports() {
    // No dialog is needed: the copier runs on the root's queue (it reads the accounts
    // there), and what it cannot copy is logged and kept for the retry step. The
    // person hears how it went: an alert when nothing or not everything was copied,
    // an entry in the message log when all was.
    const ManagedObjectContextPtr root = m_parts.document->managedObjectContext();
    if (!root) return;
    // A missing store and a store without a backup folder both give an empty path and end in the
    // same "Backups are off" error, before any work is queued.
    const QString folder = m_parts.reportStore ? m_parts.reportStore->backupPath() : QString();
    if (folder.isEmpty()) {
        if (m_parts.presentError)
            m_parts.presentError(platform::Error::make(
                QStringLiteral("TarvekDocument"), 2, QStringLiteral("The reports were not backed up."),
                QStringLiteral("Backups are off. Turn on \u201cCopy imported reports to the backup folder\u201d in "
                               "the preferences and choose a folder, then back up again.")));
        return;
    }
    // The router is only tested and used back on the main thread; the block on the root's queue
    // just carries the pointer through.
    QPointer<DocumentCommandRouter> self(this);
    std::weak_ptr<ReportStore> store = m_parts.reportStore;
    // The folder is captured by value, so the messages name the one set when the command was
    // given.
    root->perform([self, store, root, folder] {
        // Locking here keeps the store alive for the whole copy. If it is already gone, copied is
        // false and failure stays empty, which leads to the general error at the end.
        const auto s = store.lock();
        platform::Error failure;
        const bool copied = s && s->backupAllReportsWithContext(root, &failure);
        // Back to the main thread, where the router, its message log and its alerts are used.
        platform::DispatchQueue::main().async([self, copied, folder, failure] {
            if (!self) return;
            if (copied) {
                if (const auto log = self->m_parts.document->messageLog())
                    log->addSuccessMessageWithTitle(QStringLiteral("Back Up All Reports"),
                                                    QStringLiteral("The stored reports were copied to %1.").arg(folder));
                return;
            }
            qWarning("TarvekDocument: some reports could not be backed up; they are kept for a retry");
            if (!self->m_parts.presentError) return;
            // Both partial failures carry code 3 and differ in their text: a full disk asks for
            // room, anything else for a check of the folder. Code 2 above stands for backups being
            // off.
            if (platform::isDiskFull(failure)) {
                self->m_parts.presentError(platform::Error::make(
                    QStringLiteral("TarvekDocument"), 3,
                    QStringLiteral("The disk is full: some reports could not be copied to %1.").arg(folder),
                    QStringLiteral("Make room on the disk. The reports that were not copied are copied again after "
                                   "the next download.")));
                return;
            }
            self->m_parts.presentError(platform::Error::make(
                QStringLiteral("TarvekDocument"), 3, QStringLiteral("Some reports could not be copied to %1.").arg(folder),
                QStringLiteral("Check that the folder exists and can be written. The reports that were not "
                               "copied are copied again after the next download.")));
        });
    });
}

void DocumentCommandRouter::showAddAccountDialog() {
    // Made on first use and kept; shown on the main window.
    if (!m_addAccountSheets) {
        // The new account is shown in the account window the sheet was on, then downloaded.
        QPointer<DocumentCommandRouter> self(this);
        // The sheet may be answered long after the command, hence the weak pointer. The window is
        // switched first, then the download starts with the account passed on directly, so it does
        // not depend on the sheet's window being the main one.
        m_addAccountSheets = makeStandardPreferencesSheets(*m_parts.services, [self](const ObjectId& account, QWidget* window) {
            if (!self) return;
            self->setConnectAccountForWindow(account, window);
            self->importDataForAccount(account);
        });
    }
    // Looked up at each call, since the main window may have changed since the sheets were made;
    // without one the sheet gets a null window.
    AccountWindow* main = m_parts.windows->mainWindowController();
    m_addAccountSheets->showAddAccount(main ? main->window() : nullptr, {});
}

void DocumentCommandRouter::manageAccounts() {
    // Does nothing until the callback that opens the preferences has been set.
    if (m_showAccountPreferences) m_showAccountPreferences();
}

void DocumentCommandRouter::setVendorIds() {
    // Made once, on its own child of the root, and shown at every command.
    auto* dialog = findChild<KXVendorIdsDialogController*>(QString(), Qt::FindDirectChildrenOnly);
    // Found again as a direct child, like the export dialog. It is given no account, so unlike
    // that dialog it has nothing to refresh between showings.
    if (!dialog) {
        const ManagedObjectContextPtr root = m_parts.document->managedObjectContext();
        if (!root) return;
        dialog = new KXVendorIdsDialogController({m_parts.services->showSheet, m_parts.services->hideSheet},
                                                 tvk_mainThreadChildContext(root), m_parts.services->alerts, this);
    }
    dialog->show();
}

std::span<const DocumentCommandRouter::Row> DocumentCommandRouter::table() {
    using R = DocumentCommandRouter;
    // Every command waits for a running download, but the end date, which follows the main view.
    constexpr auto idle = [](const R& r) { return !r.downloadInProgress(); };
    // The rows are built at compile time and live as long as the program, so the returned span and
    // pointers to its rows stay valid. The lambdas capture nothing, which lets them become plain
    // function pointers. Entry values go by position: a row that wants a separator but no shortcut
    // has to write "" first, as "reloadReports:" does.
    static constexpr Row rows[] = {
        {{MenuId::File, "importDataFromFiles:", "Import Reports from Files…", "Ctrl+O", true},
         idle,
         [](R& r) { r.importDataFromFiles(); }},
        {{MenuId::File, "showExportDialog:", "Export…", "Ctrl+E"}, idle, [](R& r) { r.showExportDialog(); }},
        {{MenuId::File, "backupReports:", "Back Up All Reports"}, idle, [](R& r) { r.backupReports(); }},
        {{MenuId::Download, "downloadAll:", "Download All", "Ctrl+D"}, idle, [](R& r) { r.downloadAll(); }},
        {{MenuId::Download, "downloadReports:", "Download Reports", "Ctrl+Shift+D"}, idle, [](R& r) { r.downloadReports(); }},
        {{MenuId::Download, "downloadRankings:", "Download Rankings", "Ctrl+Alt+D"}, idle, [](R& r) { r.downloadRankings(); }},
        {{MenuId::Download, "downloadReviews:", "Download Reviews", "Ctrl+Meta+D"}, idle, [](R& r) { r.downloadReviews(); }},
        {{MenuId::Download, "reloadReports:", "Reload Reports", "", true}, idle, [](R& r) { r.reloadReports(); }},
        {{MenuId::Download, "updateIconsAndCategories:", "Update Icons and Categories"},
         idle,
         [](R& r) { r.updateIconsAndCategories(); }},
        {{MenuId::Accounts, "showAddAccountDialog:", "Add Account…"}, idle, [](R& r) { r.showAddAccountDialog(); }},
        {{MenuId::Accounts, "manageAccounts:", "Manage Accounts…"}, idle, [](R& r) { r.manageAccounts(); }},
        {{MenuId::Accounts, "setVendorIds:", "Vendor IDs…"}, idle, [](R& r) { r.setVendorIds(); }},
        {{MenuId::View, "setEndDateToToday:", "Set End Date to Today", "Ctrl+T"},
         [](const R& r) {
             // Ignores running downloads; the row is off when there is no main window or its view
             // cannot set an end date.
             const AccountWindow* main = r.m_parts.windows->mainWindowController();
             return main && main->canSetEndDate();
         },
         [](R& r) { r.setEndDateToToday(); }},
    };
    return rows;
}

bool DocumentCommandRouter::validateCommand(const QString& name) const {
    // A new window is the delegate's row, but the document never refuses one.
    if (name == QLatin1String("createAccountWindow:")) return true;
    // The whole name must match, colon included: "downloadAll:" finds its row, "downloadAll" does
    // not. A name without a row counts as disabled.
    const Row* row = findCommandRow(table(), name);
    return row && row->enabled(*this);
}
