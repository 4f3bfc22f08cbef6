#pragma once
// The application's one document: the data folder and everything that works on it.
// Built once off the main thread (asyncCreate), it owns the report store, the import
// manager, the screens' data model and the automatic-download schedule; it keeps one
// account window per open window (which account a new one shows, their saved list,
// re-pointing them when accounts come and go), guards every download command behind
// the service sign-in check, and answers the quit. Main thread unless said.

#include "common/document/tvk_document.h"
#include "desktop/shell/account_window.h"
#include "desktop/shell/app_services.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AutoDownloadSchedule;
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

class TarvekDocument : public QObject, public TVKDocument, public DocumentCommands {
    Q_OBJECT
public:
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
        // Sheets shown on the main window; null keeps the command waiting for nothing
        // (signed out: the command is dropped with a log line).
        std::function<void(QWidget* window, std::function<void(bool signedIn, bool sameAccount)> done)> showLogIn;
        // The first-launch window after a change of service account (done clears the flag).
        std::function<void(std::function<void()> done)> showFirstLaunch;
        // A modal alert made from an error (the sign-in check could not reach the service).
        std::function<void(const platform::Error& error)> presentError;
    };

    // Builds the document on the global queue (store opened there, migration included)
    // and calls the completion on the main queue. The application's alerts are
    // installed by the caller's setup block, run on the global queue before the store opens.
    static void asyncCreate(const QString& dataFolder, Environment environment,
                            std::function<void(TarvekDocument&)> setup,
                            std::function<void(std::shared_ptr<TarvekDocument>)> completion);

    TarvekDocument(const QString& dataFolder, Environment environment);
    ~TarvekDocument() override;

    ReportStore& reportStore() { return *m_reportStore; }
    const std::shared_ptr<ImportManager>& importManager() const { return m_importManager; }
    const std::shared_ptr<TVKDataModel>& dataModel() const { return m_dataModel; }
    AutoDownloadSchedule& schedule() { return *m_schedule; }

    // The value every window is given; the module factories and the window factory
    // are set by the application before the first window opens.
    AppServices& services() { return m_services; }
    void setWindowFactory(AccountWindowFactory factory) { m_windowFactory = std::move(factory); }

    // --- Windows ---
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
    void downloadAll() override;
    void downloadReports() override;
    void downloadRankings() override;
    void downloadReviews() override;
    void setConnectAccountForWindow(const platform::store::ObjectId& account, QWidget* window) override;
    void showAddAccountDialog() override;
    void manageAccounts() override;
    bool canShowAddAccountDialog() const override;
    bool canManageAccounts() const override;
    void importDataFromFiles();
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
    // YES to quit now.
    bool applicationWillTerminate();

    // Process-wide: YES while the reports reload after a change of display currency.
    static bool currencyReloadInProgress();

signals:
    // The windows, the main window or the menu state changed.
    void windowsChanged();

private:
    class Gate;
    void windowClosed(AccountWindow* window);
    void windowActivated(AccountWindow* window);
    platform::store::ObjectId accountForDownload() const;

    Environment m_environment;
    std::shared_ptr<ReportStore> m_reportStore;
    std::shared_ptr<ImportManager> m_importManager;
    std::shared_ptr<TVKDataModel> m_dataModel;
    std::unique_ptr<AutoDownloadSchedule> m_schedule;
    AppServices m_services;
    AccountWindowFactory m_windowFactory;
    std::vector<std::unique_ptr<AccountWindow>> m_windows;
    QPointer<AccountWindow> m_mainWindow;
    QStringList m_windowIds;
};
