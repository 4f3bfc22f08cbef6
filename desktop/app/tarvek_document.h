#pragma once
// The application's one document: the data folder and everything that works on it.
// Built once off the main thread (asyncCreate), it owns the report store, the import
// manager, the screens' data model, the automatic-download schedule and the three
// rooms that work for it: the account windows (AccountWindowRegistry), the sign-in
// check before every download (SignInGate) and the commands (DocumentCommandRouter).
// It starts them, wires them to the store's changes, and answers the quit. The
// window, sign-in and command methods below are the operations other parts know the
// document by, and hand over to those rooms; anything else is asked of the room
// itself (windows(), signInGate(), commands()). Main thread unless said.

#include "desktop/app/account_window_registry.h"
#include "desktop/app/document_command_router.h"
#include "desktop/app/sign_in_gate.h"

#include "common/document/tvk_document.h"
#include "common/download_import/import_step_factory.h"
#include "desktop/shell/account_window.h"
#include "desktop/shell/app_services.h"

#include "platform/foundation/notification_center.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AutoDownloadSchedule;
class SleepWatcher;
class ImportManager;
class RemoteServices;
class ReportStore;
class TVKDataModel;

namespace platform {
class UserDefaults;
namespace net {
class NetworkReachability;
}
}  // namespace platform

class TarvekDocument : public QObject, public TVKDocument, public std::enable_shared_from_this<TarvekDocument> {
    Q_OBJECT
public:
    // The user default that keeps the open account windows.
    static inline const QString& kOpenWindowPref = AccountWindowRegistry::kOpenWindowPref;

    // What the document is given by the application (each may be left empty in tests).
    struct Environment {
        std::shared_ptr<const RemoteServices> remotes;  // null: no service (galleries)
        platform::UserDefaults* defaults = nullptr;  // null: the standard defaults
        platform::net::NetworkReachability* reachability = nullptr;  // null: always reachable
        ApplicationState* application = nullptr;  // the download and currency-reload flags
        std::function<bool()> preferencesWindowVisible;  // the schedule waits while YES
        // The import manager's application hooks (dock bounce, update check, attention).
        std::function<void(bool)> suppressBouncingDockIcon;
        std::function<void()> checkForUpdates;
        std::function<void()> requestUserAttention;
        // The sign-in sheet on the main window's window (may be null). done: signed
        // in (NO: cancelled, the command is dropped), and as the account active
        // before. Without it a signed-out command is dropped with a log line and a
        // notice on the service account.
        std::function<void(QWidget* window, std::function<void(bool signedIn, bool sameAccount)> done)> showLogIn;
        // The first-launch window after a change of service account; the delegate
        // clears its first-launch flag, then calls done (the windows are loaded).
        std::function<void(std::function<void()> done)> showFirstLaunch;
        // A modal alert made from an error (the sign-in check could not reach the service).
        std::function<void(const platform::Error& error)> presentError;
        // The store-upgrade progress window; each is called on the main thread.
        TVKDocument::MigrationProgress migrationProgress;
        // Asks the application to quit again: a quit that had to end a download
        // first is asked for once the download's work is written, and a quit whose
        // save failed once the person answered "Quit anyway".
        std::function<void()> quit;
        // The steps of the import manager; by default every step of this build
        // (ImportStepFactory::standard with the windows' presenters and the remotes).
        std::optional<ImportStepFactory> stepFactory;
        // Pause the schedule while the machine sleeps, as the session manager tells.
        bool watchSleep = false;
    };

    // Builds the document on the global queue (store opened there, migration included)
    // and calls the completion on the main queue. The application's alerts are
    // installed by the caller's setup block, run on the global queue before the store
    // opens. A store that cannot be opened goes to the start-up alert (which ends the
    // process) and the completion is not called.
    static void asyncCreate(const QString& dataFolder, Environment environment, std::function<void(TarvekDocument&)> setup,
                            std::function<void(std::shared_ptr<TarvekDocument>)> completion);
    // The same on the calling thread (tests, tools); null when the store cannot be
    // opened. The schedule is armed on the main queue.
    static std::shared_ptr<TarvekDocument> create(const QString& dataFolder, Environment environment,
                                                  const std::function<void(TarvekDocument&)>& setup = {});
    ~TarvekDocument() override;

    ReportStore& reportStore() { return *m_reportStore; }
    const Environment& environment() const { return m_environment; }
    const std::shared_ptr<ImportManager>& importManager() const { return m_importManager; }
    const std::shared_ptr<TVKDataModel>& dataModel() const { return m_dataModel; }
    AutoDownloadSchedule& schedule() { return *m_schedule; }

    // The value every window is given; the module factories and the window factory
    // are set by the application before the first window opens. Its document does
    // not own the document: the windows it is given to are owned by the document.
    AppServices& services() { return m_services; }

    // The rooms the document owns.
    AccountWindowRegistry& windows() { return *m_windows; }
    SignInGate& signInGate() { return *m_gate; }
    DocumentCommandRouter& commands() { return *m_commands; }

    // --- Windows (the registry's) ---
    AccountWindow* mainWindowController() const { return m_windows->mainWindowController(); }
    const std::vector<std::unique_ptr<AccountWindow>>& windowControllers() const { return m_windows->windowControllers(); }
    const QStringList& windowIds() const { return m_windows->windowIds(); }
    QList<AccountWindow*> windowControllersForAccountID(const platform::store::ObjectId& account) const {
        return m_windows->windowControllersForAccountID(account);
    }
    void loadAccountWindows() { m_windows->restoreOpenWindows(); }
    void restoreOpenWindows() { m_windows->restoreOpenWindows(); }
    void saveOpenWindows() { m_windows->saveOpenWindows(); }
    void reloadAllWindows() { m_windows->reloadAllWindows(); }
    void createAccountWindow() { m_windows->createAccountWindow(); }
    void findAccountToLoad(std::function<void(const platform::store::ObjectId&)> block) {
        m_windows->findAccountToLoad(std::move(block));
    }
    AccountWindow* createWindowForAccountId(const platform::store::ObjectId& account, const QString& persistentId) {
        return m_windows->createWindowForAccountId(account, persistentId);
    }
    void updateForDeletedAccountIds(const ObjectIdList& deleted, const ObjectIdList& inserted) {
        m_windows->updateForDeletedAccountIds(deleted, inserted);
    }
    void loadWindowsForActiveTarvekAccount() { m_windows->loadWindowsForActiveTarvekAccount(); }
    void closeAllWindowsAndShowFirstLaunchIfNecessary() { m_windows->closeAllWindowsAndShowFirstLaunchIfNecessary(); }

    // --- The sign-in gate's ---
    void checkAuthorizationAndCall(std::function<void()> command) { m_gate->checkAuthorizationAndCall(std::move(command)); }

    // --- Commands (the router's) ---
    void downloadAll() { m_commands->downloadAll(); }
    void downloadReports() { m_commands->downloadReports(); }
    void downloadRankings() { m_commands->downloadRankings(); }
    void downloadReviews() { m_commands->downloadReviews(); }
    void setConnectAccountForWindow(const platform::store::ObjectId& account, QWidget* window) {
        m_commands->setConnectAccountForWindow(account, window);
    }
    void showAddAccountDialog() { m_commands->showAddAccountDialog(); }
    void manageAccounts() { m_commands->manageAccounts(); }
    void importDataFromFiles() { m_commands->importDataFromFiles(); }
    void showExportDialog() { m_commands->showExportDialog(); }
    void backupReports() { m_commands->backupReports(); }
    void setVendorIds() { m_commands->setVendorIds(); }
    void importDataForAccount(const platform::store::ObjectId& account) { m_commands->importDataForAccount(account); }
    void reloadReports() { m_commands->reloadReports(); }
    void updateIconsAndCategories() { m_commands->updateIconsAndCategories(); }
    bool needsReimport() { return m_commands->needsReimport(); }
    void reimportIfNecessary() { m_commands->reimportIfNecessary(); }
    void currencyChanged() { m_commands->currencyChanged(); }
    void setEndDateToToday() { m_commands->setEndDateToToday(); }
    // Whether the menu command of that name can run now.
    bool validateCommand(const QString& name) const { return m_commands->validateCommand(name); }

    // The partner-split step and the currency fix-up, whose reimport is the import layer's.
    void registerMigrationStepsWithManager(platform::store::MigrationManager& manager) override;
    // The currency fix-up's rebuild of one account: its reports imported again from
    // their stored files, then its products' totals rebuilt in full.
    static void rebuildAccountAfterRateFix(const platform::store::ObjectId& accountId, const ManagedObjectList& reports,
                                           const ManagedObjectContextPtr& context, const QString& basePath);

    // --- Quit ---
    // The window list is saved, then the store. YES to quit now. NO while the quit
    // waits: a running download is ended first (once what its steps committed is
    // written, Environment::quit asks again); a failed save shows its error and asks
    // "Quit anyway?" through the alerts, without waiting for the answer: "Quit
    // anyway" asks Environment::quit again (and this then answers YES without a
    // second save), "Cancel" leaves the application running.
    bool applicationWillTerminate();
    // YES from a quit that ends a download until its work is written.
    bool endingDownloadForQuit() const { return m_endingDownloadForQuit; }
    // YES from a failed quit save until "Quit anyway?" is answered.
    bool askingWhetherToQuit() const { return m_askingWhetherToQuit; }

signals:
    // The windows, the main window or the menu state changed.
    void windowsChanged();

private:
    TarvekDocument(const QString& dataFolder, Environment environment);
    // Construction after the shared pointer exists: the import manager (the store
    // opens here), the data model, the command router, the observers; the schedule
    // armed on the main queue.
    bool finishConstruction();
    void makeSchedule();
    void installNewDataCheck();
    void startSchedule();
    void quitSaveFailed(const platform::Error& error);
    void endDownloadThenQuit();
    void whenDownloadWorkIsWritten(const ManagedObjectContextPtr& stepContext, std::function<void()> then);

    Environment m_environment;
    std::shared_ptr<ReportStore> m_reportStore;
    std::shared_ptr<ImportManager> m_importManager;
    std::shared_ptr<TVKDataModel> m_dataModel;
    AppServices m_services;
    // Declared in the order they are made: each may use the ones above it.
    std::unique_ptr<AccountWindowRegistry> m_windows;
    std::unique_ptr<SignInGate> m_gate;
    std::unique_ptr<DocumentCommandRouter> m_commands;
    std::unique_ptr<AutoDownloadSchedule> m_schedule;
    SleepWatcher* m_sleepWatcher = nullptr;
    platform::NotificationCenter::Token m_currencyObserver;
    bool m_endingDownloadForQuit = false;
    bool m_askingWhetherToQuit = false;
    bool m_quitAnyway = false;
    std::optional<QDeadlineTimer> m_quitDeadline;
};
