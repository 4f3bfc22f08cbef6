#pragma once
// The application's delegate: drives the start-up from the data folder to the document
// and the first window, holds the one document, the download flag and the quit
// permission, owns the main menu and its own menu commands, lets a found update wait
// while a download runs, starts the crash-report hook, and answers the reopen and
// quit questions. Main thread.

#include "desktop/app/application.h"
#include "desktop/app/application_delegate.h"
#include "desktop/app/main_menu.h"
#include "desktop/shell/app_services.h"

#include "platform/foundation/date.h"

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class KXPreferencesController;
class TVKAboutBoxWindowController;
class TarvekDocument;
class TVKConnectAccount;
class FirstLaunchUpgradeStage;
class TVKFirstLaunchWindowController;


namespace platform {
class UserDefaults;
}

class TarvekAppDelegate : public KXApplicationDelegate {
    Q_OBJECT
public:
    // The defaults of the automatic-download switches, registered at construction.
    static inline const QString kAutoDownloadReportsKey = QStringLiteral("TVKAutoDownloadReports");
    static inline const QString kAutoDownloadRankingsKey = QStringLiteral("TVKAutoDownloadRankings");
    static inline const QString kAutoDownloadReviewsKey = QStringLiteral("TVKAutoDownloadReviews");
    // The debug menu's server choice and the web-portal driver's debug switches.
    static inline const QString kServerUrlDebugKey = QStringLiteral("TarvekServerUrlDebug");
    static inline const QString kServerEnvironmentDebugKey = QStringLiteral("TVKServerEnvironmentDebugDefaults");

    // The application's settings (the information dictionary's, with these defaults).
    struct Settings {
        QString crashReportIdentifier;  // 32 lower-case hexadecimal digits
        QString companyName;
        QUrl twitterPage;
        QUrl facebookPage;
        QUrl developmentServer;
        QUrl stagingServer;
        QUrl productionServer;
        QUrl updateFeed;  // the newest release, as a small JSON feed
        static Settings standard();
    };

    // How the document comes into being; start-up calls it once with the data folder
    // and hands the finished document to documentCreated on the main queue.
    using DocumentMaker =
        std::function<void(const QString& dataFolder, std::function<void(std::shared_ptr<TarvekDocument>)> done)>;

    TarvekAppDelegate(platform::UserDefaults& defaults, Settings settings, QObject* parent = nullptr);
    ~TarvekAppDelegate() override;

    // The delegate the application object was given; null before.
    static TarvekAppDelegate* sharedDelegate();

    // --- Start-up ---
    // Once: the quit is allowed, the data folder upgraded (its answer kept), the
    // document's creation started. Later calls only read the logging switch.
    void awakeFromNib(const QString& dataFolder, bool previousVersionFound, DocumentMaker makeDocument);
    // The crash-report hook, started with the application's identifier.
    void applicationDidFinishLaunching(const QString& crashReportFolder);
    // On the main queue once the document is built.
    void documentCreated(std::shared_ptr<TarvekDocument> document);
    // Observes service-account changes and opens the saved windows (or one).
    void launchTarvek();
    // The first-launch window over the document; `finished` runs when it ends (the
    // window is then forgotten). Shown again when it already exists; nothing before
    // the document exists.
    void showFirstLaunchDialogWithMigration(bool migrate, std::function<void()> finished);
    // The upgrade stage of the first launch (none: nothing to upgrade), and how long
    // its slides last; both for windows made after the call.
    void setFirstLaunchUpgradeStage(std::shared_ptr<FirstLaunchUpgradeStage> upgrade);
    void setFirstLaunchSlideDurationMs(int ms) { m_firstLaunchSlideMs = ms; }
    // YES when the active service account has not finished the first launch.
    bool needsFirstLaunch() const;

    const Settings& settings() const { return m_settings; }
    TarvekDocument* tarvekDocument() const { return m_document.get(); }
    const std::shared_ptr<TarvekDocument>& document() const { return m_document; }
    ApplicationState& state() { return m_state; }

    bool downloadInProgress() const { return m_state.downloadInProgress(); }
    void setDownloadInProgress(bool value);
    bool showingFirstLaunch() const { return m_showingFirstLaunch; }
    void setShowingFirstLaunch(bool value);
    bool canQuit() const { return m_canQuit; }
    void setCanQuit(bool value);
    void suppressBouncingDockIcon(bool suppress);

    // --- Software update ---
    // The update component asks whether to hold back the action that installs a found
    // update: held (YES) while a download runs.
    bool shouldPostponeRelaunch(std::function<void()> relaunch);
    // When a download ends: a held action runs now; else a background check when the
    // last one is 7 days old or more (and automatic checks are on).
    void checkForUpdates();
    // What the update component is, for checkForUpdates.
    struct Updater {
        std::function<bool()> automaticallyChecksForUpdates;
        std::function<platform::Date()> lastUpdateCheckDate;  // invalid: never
        std::function<void()> checkForUpdatesInBackground;
        std::function<void(bool)> setAutomaticallyChecksForUpdates;  // the preferences' choice
    };
    void setUpdater(Updater updater) { m_updater = std::move(updater); }

    // --- Preferences: one window, made on first use for the document ---
    void loadPreferencesController();
    bool preferencesWindowVisible() const;
    void showPreferences();
    // At the Accounts tab; with an account, that one selected.
    void showAccountPreferences();
    void showAccountPreferences(const std::shared_ptr<TVKConnectAccount>& account);
    void hidePreferences();
    KXPreferencesController* preferencesController() const { return m_preferences.get(); }

    // --- Menus ---
    // Built from the delegate's command rows and the document's (DocumentCommandRouter).
    MainMenu& mainMenu() { return *m_menu; }
    // What the menu item of that name does, without asking whether it is on (nothing for
    // a name of no item, or a document command before the document exists).
    void performMenuCommand(const QString& name);
    // The quit command: the application closes when applicationShouldTerminate agrees.
    // While quitting is forbidden (canQuit NO) the quit is kept and asked for again as
    // soon as quitting is allowed; but the Quit command is off then, so a quit that
    // comes during the first launch's sync or first download is the system's (a
    // log-out, a shutdown): it ends that work and quits (the store closed whole, the
    // first launch walked again at the next start). The upgrade keeps it.
    void terminate();
    // The debug menu (development builds only).
    static bool showBetaMenu();
    // The web debug switches, read at every call.
    bool showWebConsole() const;
    bool bypassSalesAndTrendDownload() const;
    bool logWebRequests() const;

    // --- Reopen and quit ---
    // A second start: the first-launch window while onboarding is not finished (in
    // front), else an account window when none is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // YES to quit now; NO while the document does not exist yet (asked again once it does).
    bool applicationShouldTerminate();

    // The first-launch window and its controller while onboarding runs; null otherwise.
    QMainWindow* firstLaunchWindow() const;
    TVKFirstLaunchWindowController* firstLaunchController() const;

signals:
    void documentReady();

private:
    // The first-launch window; when it ends, the account windows open.
    void showFirstLaunchThenLaunch(bool migrate);
    using Row = CommandRow<TarvekAppDelegate>;
    // The delegate's menu commands, in menu order.
    static std::span<const Row> table();
    // The menu's items: the delegate's rows (the debug menu's only when shown) and the document's.
    std::vector<MainMenu::Item> menuItems();
    // While one of its account windows is main (and no first launch shows) the
    // document answers for its commands; otherwise they are off.
    bool documentAnswers() const;
    // The rule of every delegate command that needs a window: an account window is
    // main and no download runs.
    bool accountWindowIdle() const;
    void setServerEnvironment(const QString& itemName, const QUrl& address);
    void updateServerEnvironmentMenuItems();
    void openPage(const QUrl& page);
    QWidget* mainAccountWindow() const;

    platform::UserDefaults& m_defaults;
    Settings m_settings;
    ApplicationState m_state;
    std::unique_ptr<MainMenu> m_menu;
    std::shared_ptr<TarvekDocument> m_document;
    bool m_initialized = false;
    bool m_previousVersionFound = false;
    bool m_showingFirstLaunch = false;
    bool m_canQuit = false;
    bool m_quitWhenAllowed = false;  // a quit asked for while quitting was forbidden
    desktop::QuitPermission m_quit;
    std::function<void()> m_postponedRelaunch;
    Updater m_updater;
    std::unique_ptr<KXPreferencesController> m_preferences;
    std::unique_ptr<TVKAboutBoxWindowController> m_aboutBox;
    QPointer<TVKFirstLaunchWindowController> m_firstLaunch;
    std::function<void()> m_firstLaunchFinished;
    std::shared_ptr<FirstLaunchUpgradeStage> m_firstLaunchUpgrade;
    int m_firstLaunchSlideMs = 300;
    platform::NotificationCenter::Token m_accountObserver;
};
