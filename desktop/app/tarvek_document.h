#pragma once
// The application's one document: the data folder and everything that works on it.
// Built once off the main thread (asyncCreate), it owns the report store, the import
// manager, the screens' data model and the automatic-download schedule; it keeps one
// account window per open window (which account a new one shows, their saved list,
// re-pointing them when accounts come and go), guards every download command behind
// the service sign-in check, and answers the quit. Main thread unless said.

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
class PreferencesSheets;
class KXAuthenticationDialogController;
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

class TarvekDocument : public QObject,
                       public TVKDocument,
                       public DocumentCommands,
                       public std::enable_shared_from_this<TarvekDocument> {
    Q_OBJECT
public:
    // The user default that keeps the open account windows: a list of maps
    // {"account": the connect account's id as URI text, or a null value;
    //  "persistentId": text}.
    static inline const QString kOpenWindowPref = QStringLiteral("TarvekOpenWindowPref");

    // What the document is given by the application (each may be left empty in tests).
    struct Environment {
        std::shared_ptr<const RemoteServices> remotes;        // null: no service (galleries)
        platform::UserDefaults* defaults = nullptr;           // null: the standard defaults
        platform::net::NetworkReachability* reachability = nullptr;  // null: always reachable
        ApplicationState* application = nullptr;             // the download flag
        std::function<bool()> preferencesWindowVisible;       // the schedule waits while YES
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
        // first is asked for once the download's work is written.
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
    static void asyncCreate(const QString& dataFolder, Environment environment,
                            std::function<void(TarvekDocument&)> setup,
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
    void setWindowFactory(AccountWindowFactory factory) { m_windowFactory = std::move(factory); }

    // --- Windows ---
    // The main window: the account window last activated, else the last opened.
    AccountWindow* mainWindowController() const;
    const std::vector<std::unique_ptr<AccountWindow>>& windowControllers() const { return m_windows; }
    const QStringList& windowIds() const { return m_windowIds; }
    QList<AccountWindow*> windowControllersForAccountID(const platform::store::ObjectId& account) const;
    void loadAccountWindows() { restoreOpenWindows(); }
    void restoreOpenWindows();
    void saveOpenWindows();
    void reloadAllWindows();
    void createAccountWindow();
    // The connect account with the fewest windows (first in the account order among
    // equals), or a null id; the block runs on the main queue.
    void findAccountToLoad(std::function<void(const platform::store::ObjectId&)> block);
    AccountWindow* createWindowForAccountId(const platform::store::ObjectId& account, const QString& persistentId);
    void updateForDeletedAccountIds(const ObjectIdList& deleted, const ObjectIdList& inserted);
    void loadWindowsForActiveTarvekAccount();
    void closeAllWindowsAndShowFirstLaunchIfNecessary();

    // --- The sign-in gate ---
    void checkAuthorizationAndCall(std::function<void()> command);
    void checkAuthorizationWithoutUI(std::function<void(bool success, const QVariantList& connectAccounts,
                                                        const platform::Error& error)> callback);
    void verifyConnectAccounts(const QVariantList& accounts, std::function<void()> command);
    void loginToTarvekServiceWithCallback(std::function<void()> command);

    // --- Commands (DocumentCommands and the menus) ---
    // The partner-split step and the currency fix-up, whose reimport is the import layer's.
    void registerMigrationStepsWithManager(platform::store::MigrationManager& manager) override;
    // The currency fix-up's rebuild of one account: its reports imported again from
    // their stored files, then its products' totals rebuilt in full.
    static void rebuildAccountAfterRateFix(const platform::store::ObjectId& accountId, const ManagedObjectList& reports,
                                           const ManagedObjectContextPtr& context, const QString& basePath);
    void downloadAll() override;
    void downloadReports() override;
    void downloadRankings() override;
    void downloadReviews() override;
    void setConnectAccountForWindow(const platform::store::ObjectId& account, QWidget* window) override;
    void showAddAccountDialog() override;
    void manageAccounts() override;
    bool canShowAddAccountDialog() const override;
    bool canManageAccounts() const override;
    // What manageAccounts opens: the preferences at the Accounts tab (the delegate's).
    void setShowAccountPreferences(std::function<void()> show) { m_showAccountPreferences = std::move(show); }
    void importDataFromFiles();
    // The export sheet, made on first use (on a main-queue child of the root) and kept.
    void showExportDialog();
    // Copies every stored report into the backup folder of the preferences, off the
    // main thread; failed copies are recorded for the retry step.
    void backupReports();
    // The vendor-ids dialog, made on first use and kept.
    void setVendorIds();
    void importDataForAccount(const platform::store::ObjectId& account);
    void reloadReports();
    void updateIconsAndCategories();
    bool needsReimport();
    void reimportIfNecessary();
    void currencyChanged();
    void setEndDateToToday();

    // The menu commands the document answers.
    enum class Command {
        DownloadAll, DownloadReports, DownloadRankings, DownloadReviews, ImportDataFromFiles,
        ReloadReports, UpdateIconsAndCategories, ShowExportDialog, BackupReports, ManageAccounts,
        SetVendorIds, ShowAddAccountDialog, SetEndDateToToday, CreateAccountWindow,
    };
    bool validateCommand(Command command) const;

    // Quit: the window list is saved, then the store (the quit alert on failure).
    // YES to quit now. While a download runs, the run is ended first: NO now, and
    // once what its steps committed is written, Environment::quit asks again.
    bool applicationWillTerminate();
    // YES from a quit that ends a download until its work is written.
    bool endingDownloadForQuit() const { return m_endingDownloadForQuit; }

    // Process-wide: YES while the reports reload after a change of display currency.
    static bool currencyReloadInProgress();

signals:
    // The windows, the main window or the menu state changed.
    void windowsChanged();

private:
    TarvekDocument(const QString& dataFolder, Environment environment);
    // Construction after the shared pointer exists: the import manager (the store
    // opens here), the data model, the observers; the schedule armed on the main queue.
    bool finishConstruction();
    void installNewDataCheck();
    void startSchedule();
    void windowClosed(AccountWindow* window);
    void windowActivated(AccountWindow* window);
    AccountWindow* windowFor(QWidget* window) const;
    void closeWindow(AccountWindow* window);
    platform::store::ObjectId accountForDownload() const;
    ImportStepFactory::ProductIds productIdsOfAccount(const platform::store::ObjectId& account);
    bool downloadInProgress() const;
    void noteOnServiceAccount(const platform::Error& error);
    void endDownloadThenQuit();
    void whenDownloadWorkIsWritten(const ManagedObjectContextPtr& stepContext, std::function<void()> then);

    Environment m_environment;
    std::shared_ptr<ReportStore> m_reportStore;
    std::shared_ptr<ImportManager> m_importManager;
    std::shared_ptr<TVKDataModel> m_dataModel;
    std::unique_ptr<AutoDownloadSchedule> m_schedule;
    SleepWatcher* m_sleepWatcher = nullptr;
    AppServices m_services;
    AccountWindowFactory m_windowFactory;
    std::vector<std::unique_ptr<AccountWindow>> m_windows;
    QPointer<AccountWindow> m_mainWindow;
    QStringList m_windowIds;
    ManagedObjectContextPtr m_dialogContext;
    std::function<void()> m_showAccountPreferences;
    std::shared_ptr<PreferencesSheets> m_addAccountSheets;
    // The credentials sheets of the sign-in gate, made on first use and kept.
    std::shared_ptr<KXAuthenticationDialogController> m_authenticationController;
    platform::NotificationCenter::Token m_currencyObserver;
    // Whether the active service account is signed in, as the schedule asks it at every
    // arming: read at construction, then told by the root whenever a service account
    // changes (a fetch on the main thread waits for the root, which may be writing a
    // group of reports).
    std::optional<bool> m_signedIn;
    bool signedInForSchedule();
    bool m_endingDownloadForQuit = false;
    std::optional<QDeadlineTimer> m_quitDeadline;
};
