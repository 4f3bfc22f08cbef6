/*
 * Carries the application from start to quit: awakeFromNib() asks for the document,
 * documentCreated() then shows the first launch or loads the account windows, and terminate() ends
 * the run. The main menu is built from the table here and from the document's command router; its
 * rows are enabled by the delegate's state, so the setters of that state refresh the menu. A quit
 * passes two gates, first m_canQuit and then m_quit.mayQuit(). The preferences, the about box and
 * the first-launch window are made when first needed.
 */
#include "desktop/app/tarvek_app_delegate.h"

#include "desktop/app/tarvek_application.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/preferences/preferences_controller.h"
#include "desktop/dialogs/preferences/preferences_sheets.h"
#include "desktop/dialogs/about/about_box.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/support/file_panels.h"

#include "common/download_import/import_manager.h"
#include "common/download_import/steps_store/download_reviews_step.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crash_reports.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QtDebug>

namespace {

// The first delegate constructed; a later one does not replace it, and only the destructor of the
// registered one clears it.
TarvekAppDelegate* g_sharedDelegate = nullptr;

QUrl settingUrl(const QString& key, const QString& fallback) {
    // A missing key and an empty value both give empty text here, so both take the fallback. The
    // text is not checked: a malformed address becomes an invalid QUrl, which openPage() and the
    // Help menu rows test for.
    const QString text = KXApplicationDelegate::propertyFromInfoDictionary(key).toString();
    return QUrl(text.isEmpty() ? fallback : text);
}

QString settingText(const QString& key, const QString& fallback) {
    const QString text = KXApplicationDelegate::propertyFromInfoDictionary(key).toString();
    return text.isEmpty() ? fallback : text;
}

// After the theme changed.
void redrawEveryWindow(bool layOut) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (layOut) window->updateGeometry();
        window->update();
    }
}

}  // namespace

// Each value comes from the application's info dictionary when the key is set there, and from the
// text beside it otherwise.
TarvekAppDelegate::Settings TarvekAppDelegate::Settings::standard() {
    Settings settings;
    settings.crashReportIdentifier =
        settingText(QStringLiteral("TVKCrashReportIdentifier"), QStringLiteral("5f0c6d1e8a9b4c2d9e7f3a1b2c4d6e8f"));
    settings.companyName = settingText(QStringLiteral("TVKCompanyName"), QStringLiteral("Tarvek"));
    settings.twitterPage = settingUrl(QStringLiteral("TVKTwitterPage"), QStringLiteral("https://twitter.com/tarvekapp"));
    settings.facebookPage = settingUrl(QStringLiteral("TVKFacebookPage"), QStringLiteral("https://www.facebook.com/tarvekapp"));
    settings.developmentServer = settingUrl(QStringLiteral("TVKDevelopmentServer"), QStringLiteral("http://localhost:3000/"));
    settings.stagingServer = settingUrl(QStringLiteral("TVKStagingServer"), QStringLiteral("https://staging.tarvek.app/"));
    settings.productionServer = settingUrl(QStringLiteral("TVKProductionServer"), QStringLiteral("https://api.tarvek.app/"));
    settings.updateFeed = settingUrl(QStringLiteral("TVKUpdateFeed"), QStringLiteral("https://tarvek.app/updates/linux.json"));
    return settings;
}

TarvekAppDelegate::TarvekAppDelegate(platform::UserDefaults& defaults, Settings settings, QObject* parent)
    : KXApplicationDelegate(parent),
      m_defaults(defaults),
      m_settings(std::move(settings)),
      // A quit asked for while the document was being built is asked for again then.
      m_quit([this] { terminate(); }) {
    m_defaults.registerDefaults({{kAutoDownloadReportsKey, true},
                                 {kAutoDownloadRankingsKey, true},
                                 {kAutoDownloadReviewsKey, false},
                                 {DownloadReviewsStep::kMaxReviewsPerRunKey, DownloadReviewsStep::kDefaultMaxReviewsPerRun}});
    // Made before the connection below, whose handler refreshes it. The items capture this
    // delegate and are asked again at each refresh.
    m_menu = std::make_unique<MainMenu>(menuItems());
    connect(&m_state, &ApplicationState::downloadInProgressChanged, this, [this](bool downloading) {
        // The reload after a change of currency leaves the preferences open.
        if (downloading && !m_state.currencyReloadInProgress()) hidePreferences();
        m_menu->refresh();
    });
    if (!g_sharedDelegate) g_sharedDelegate = this;
}

TarvekAppDelegate::~TarvekAppDelegate() {
    if (g_sharedDelegate == this) g_sharedDelegate = nullptr;
    // Deleted here although it also has this object as its parent: the parent would delete it only
    // after the delegate's members, among them the menu that made its menu bar, are gone.
    delete m_firstLaunch;
}

TarvekAppDelegate* TarvekAppDelegate::sharedDelegate() { return g_sharedDelegate; }

void TarvekAppDelegate::awakeFromNib(const QString& dataFolder, bool previousVersionFound, DocumentMaker makeDocument) {
    KXApplicationDelegate::awakeFromNib(m_defaults);
    // The base class is called each time, but the document is asked for once; a second call stops
    // here.
    if (m_initialized) return;
    m_initialized = true;
    setCanQuit(true);
    m_previousVersionFound = previousVersionFound;
    QPointer<TarvekAppDelegate> self(this);
    // The document arrives through a callback, possibly after this method returned, so the
    // delegate is held by QPointer. Without a maker the delegate stays without a document, and the
    // commands that need one do nothing.
    if (makeDocument)
        makeDocument(dataFolder, [self](std::shared_ptr<TarvekDocument> document) {
            if (self) self->documentCreated(std::move(document));
        });
}

void TarvekAppDelegate::applicationDidFinishLaunching(const QString& crashReportFolder) {
    platform::Error error;
    // A reporter that already runs is left as it is. A failed start is only logged, and the
    // application goes on without crash reports.
    if (!platform::CrashReporter::isStarted() &&
        !platform::CrashReporter::start(crashReportFolder, m_settings.crashReportIdentifier, m_settings.companyName, &error))
        qWarning().noquote() << "The crash-report hook is not running:" << error.debugString();
}

void TarvekAppDelegate::documentCreated(std::shared_ptr<TarvekDocument> document) {
    m_document = std::move(document);
    // After a null document nothing is launched and documentReady is not emitted.
    if (!m_document) return;
    connect(m_document.get(), &TarvekDocument::windowsChanged, m_menu.get(), &MainMenu::refresh);
    if (needsFirstLaunch()) {
        showFirstLaunchThenLaunch(m_previousVersionFound);
    } else {
        m_document->reimportIfNecessary();
        launchTarvek();
    }
    if (showBetaMenu()) updateServerEnvironmentMenuItems();
    emit documentReady();
    // Comes last because a quit kept back while the document was built can be asked for again from
    // here; by now the windows are set up and documentReady has gone out.
    m_quit.setDocument(m_document);
}

void TarvekAppDelegate::showFirstLaunchThenLaunch(bool migrate) {
    QPointer<TarvekAppDelegate> self(this);
    showFirstLaunchDialogWithMigration(migrate, [self] {
        if (!self) return;
        // The flag is cleared before the account windows load, because documentAnswers() keeps the
        // document's menu commands off while it is set.
        self->setShowingFirstLaunch(false);
        self->setCanQuit(true);
        self->launchTarvek();
    });
}

bool TarvekAppDelegate::needsFirstLaunch() const {
    if (!m_document) return false;
    return TVKFirstLaunchWindowController::needsFirstLaunch(m_document->mainQueueManagedObjectContext());
}

// The observer holds the document weakly, so it does not keep it alive, and an account change
// after the document is gone does nothing. It is registered before the windows load, so a change
// during the loading is already heard.
void TarvekAppDelegate::launchTarvek() {
    if (!m_document) return;
    std::weak_ptr<TarvekDocument> weak = m_document;
    m_accountObserver = platform::NotificationCenter::defaultCenter().addObserver(TVKActiveAccountChangedNotification,
                                                                                  [weak](const platform::Notification&) {
                                                                                      if (const auto document = weak.lock())
                                                                                          document->reloadAllWindows();
                                                                                  });
    m_document->loadAccountWindows();
}

// Makes the controller on the first call; while it exists, a further call only runs its experience
// again. `migrate` is therefore read only when the controller is made, and is ignored for a window
// that is already there.
void TarvekAppDelegate::showFirstLaunchDialogWithMigration(bool migrate, std::function<void()> finished) {
    if (!m_document) return;
    // Shown again from the menu: the caller that is waiting keeps waiting.
    if (finished || !m_firstLaunch) m_firstLaunchFinished = std::move(finished);
    setShowingFirstLaunch(true);
    if (!m_firstLaunch) {
        TVKFirstLaunchWindowController::Environment environment;
        environment.services = m_document->services();
        QPointer<TarvekAppDelegate> self(this);
        environment.setCanQuit = [self](bool value) {
            if (self) self->setCanQuit(value);
        };
        // Taken over when the controller is made: a stage set by setFirstLaunchUpgradeStage()
        // after that reaches only the next controller.
        environment.upgrade = m_firstLaunchUpgrade;
        environment.slideDurationMs = m_firstLaunchSlideMs;
        environment.quit = [self] {
            if (self) self->terminate();
        };
        m_firstLaunch = new TVKFirstLaunchWindowController(std::move(environment), this);
        m_firstLaunch->setMigrateFromTarvek2(migrate);
        m_firstLaunch->window()->setMenuBar(m_menu->makeMenuBar());
        setWindow(m_firstLaunch->window());
        m_firstLaunch->setOnFinished([self](bool) {
            // This runs from inside the controller, so it is deleted later and not on the spot.
            // The pointer is cleared at once, so that setShowingFirstLaunch(false) below does not
            // close the window a second time.
            if (!self) return;
            // The controller is forgotten once its window closed.
            if (self->m_firstLaunch) self->m_firstLaunch->deleteLater();
            self->m_firstLaunch = nullptr;
            // Emptied before the call, so the callback runs once, and one that shows the first
            // launch again can store its own successor.
            const auto done = std::exchange(self->m_firstLaunchFinished, nullptr);
            if (done) {
                done();
            } else {
                // Nobody was waiting, as after the Debug menu's command: the account windows are
                // not loaded again, only the menu and the quit come back.
                self->setShowingFirstLaunch(false);
                self->setCanQuit(true);
            }
        });
    }
    m_firstLaunch->runFirstLaunchExperience();
}

void TarvekAppDelegate::setFirstLaunchUpgradeStage(std::shared_ptr<FirstLaunchUpgradeStage> upgrade) {
    m_firstLaunchUpgrade = std::move(upgrade);
}

TVKFirstLaunchWindowController* TarvekAppDelegate::firstLaunchController() const { return m_firstLaunch.data(); }

QMainWindow* TarvekAppDelegate::firstLaunchWindow() const { return m_firstLaunch ? m_firstLaunch->window() : nullptr; }

// Clearing the flag also closes a first-launch window that is still held. The menu is refreshed in
// both directions, since New Window, Preferences and the document's commands depend on the flag.
void TarvekAppDelegate::setShowingFirstLaunch(bool value) {
    m_showingFirstLaunch = value;
    if (!value && m_firstLaunch) m_firstLaunch->closeWindow();
    m_menu->refresh();
}

// Besides enabling the Quit command, allowing quits carries out one that terminate() had to put
// aside.
void TarvekAppDelegate::setCanQuit(bool value) {
    m_canQuit = value;
    m_menu->refresh();
    if (!value || !m_quitWhenAllowed) return;
    // After the current event: a stage change allows quitting before the next stage's
    // setup may forbid it again.
    QPointer<TarvekAppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        // m_canQuit is read again when the timer fires. If the next stage has forbidden quitting
        // meanwhile, the test stops before the exchange and the kept quit waits for the next
        // permission; otherwise the exchange clears it, so it runs once.
        if (self && self->m_canQuit && std::exchange(self->m_quitWhenAllowed, false)) self->terminate();
    });
}

// The work hangs on the signal: the handler connected in the constructor hides the preferences and
// refreshes the menu.
void TarvekAppDelegate::setDownloadInProgress(bool value) { m_state.setDownloadInProgress(value); }

void TarvekAppDelegate::suppressBouncingDockIcon(bool suppress) { TarvekApplication::setSuppressBouncingDockIcon(suppress); }

// True means the relaunch was taken over and runs at the next checkForUpdates(); false leaves it
// to the caller. A second relaunch during the same download replaces the first.
bool TarvekAppDelegate::shouldPostponeRelaunch(std::function<void()> relaunch) {
    if (!downloadInProgress()) return false;
    m_postponedRelaunch = std::move(relaunch);
    return true;
}

void TarvekAppDelegate::checkForUpdates() {
    // A relaunch put off during a download goes before any new check and replaces it. It is moved
    // out of the member first, so a later call does not run it again.
    if (m_postponedRelaunch) {
        const auto relaunch = std::exchange(m_postponedRelaunch, nullptr);
        relaunch();
        return;
    }
    // The updater's functions are optional; without this one, automatic checks count as switched
    // off.
    if (!m_updater.automaticallyChecksForUpdates || !m_updater.automaticallyChecksForUpdates()) return;
    const platform::Date last = m_updater.lastUpdateCheckDate ? m_updater.lastUpdateCheckDate() : platform::Date();
    const platform::Date now = platform::Clock::current().now();
    // A null date, for no recorded check or no function to ask, leads to a check at once.
    // Otherwise a distance of 6 days still waits and 7 checks.
    if (last.isNull() || kxf_daysTo(last, now) > 6) {
        if (m_updater.checkForUpdatesInBackground) m_updater.checkForUpdatesInBackground();
    }
}

// Builds the controller once and needs the document for it; without one m_preferences stays null,
// which is why the callers test it again. The callbacks capture `this` directly, as the delegate
// owns the controller, but hold the document weakly, so open preferences do not keep it alive.
void TarvekAppDelegate::loadPreferencesController() {
    if (m_preferences || !m_document) return;
    PreferencesEnvironment environment;
    environment.readUpdateSwitches = [this] {
        preferences::UpdateSwitches switches;
        switches.automaticChecks = m_updater.automaticallyChecksForUpdates && m_updater.automaticallyChecksForUpdates();
        switches.automaticDownloads = m_defaults.boolForKey(preferences::kAutomaticDownloadsKey);
        return switches;
    };
    environment.writeUpdateSwitches = [this](const preferences::UpdateSwitches& switches) {
        if (m_updater.setAutomaticallyChecksForUpdates) m_updater.setAutomaticallyChecksForUpdates(switches.automaticChecks);
    };
    std::weak_ptr<TarvekDocument> document = m_document;
    environment.serviceAccountChanged = [document] {
        if (const auto d = document.lock()) d->closeAllWindowsAndShowFirstLaunchIfNecessary();
    };
    environment.backupReports = [document] {
        if (const auto d = document.lock()) d->backupReports();
    };
    // The window's sheets go on the window itself, not through the main window's queue.
    AppServices services = m_document->services();
    services.showSheet = nullptr;
    services.hideSheet = nullptr;
    // An account added here is downloaded; no account window changes (the sheet is not on one).
    const auto accountAdded = [document](const platform::store::ObjectId& account, QWidget*) {
        if (const auto d = document.lock()) d->importDataForAccount(account);
    };
    m_preferences = std::make_unique<KXPreferencesController>(services, std::move(environment),
                                                              makeStandardPreferencesSheets(services, accountAdded));
}

bool TarvekAppDelegate::preferencesWindowVisible() const { return m_preferences && m_preferences->isVisible(); }

void TarvekAppDelegate::showPreferences() {
    loadPreferencesController();
    if (m_preferences) m_preferences->showWindow();
}

void TarvekAppDelegate::showAccountPreferences() {
    showPreferences();
    if (m_preferences) m_preferences->selectAccountsTab();
}

void TarvekAppDelegate::showAccountPreferences(const std::shared_ptr<TVKConnectAccount>& account) {
    showAccountPreferences();
    if (m_preferences) m_preferences->selectAccount(account);
}

void TarvekAppDelegate::hidePreferences() {
    if (m_preferences) m_preferences->hideWindow();
}

// Null without a document or without a main account window. accountWindowIdle() and
// documentAnswers() rest on this, so the menu rows using them go off when the last such window is
// gone.
QWidget* TarvekAppDelegate::mainAccountWindow() const {
    if (!m_document) return nullptr;
    AccountWindow* main = m_document->mainWindowController();
    return main ? main->window() : nullptr;
}

// The rows belong to no delegate: their lambdas capture nothing and are handed the delegate to
// test or act on, so one static table can serve them all. The second text of a row is the name by
// which performMenuCommand() and setServerEnvironment() find it, so a renamed row must be changed
// in those callers too.
std::span<const TarvekAppDelegate::Row> TarvekAppDelegate::table() {
    using D = TarvekAppDelegate;
    constexpr auto always = [](const D&) { return true; };
    constexpr auto windowIdle = [](const D& d) { return d.accountWindowIdle(); };
    static constexpr Row rows[] = {
        {{MenuId::App, "showAboutPanel:", "About Tarvek"},
         always,
         [](D& d) {
             // One about box, made on first use and shown again at every command.
             if (!d.m_aboutBox) d.m_aboutBox = std::make_unique<TVKAboutBoxWindowController>();
             d.m_aboutBox->showPanel();
         }},
        {{MenuId::App, "showPreferences:", "Preferences…", "Ctrl+,", true},
         [](const D& d) { return !d.m_showingFirstLaunch && d.accountWindowIdle(); },
         [](D& d) { d.showPreferences(); }},
        {{MenuId::App, "terminate:", "Quit Tarvek", "Ctrl+Q", true},
         [](const D& d) { return d.m_canQuit; },
         [](D& d) { d.terminate(); }},
        // Off during the first launch; on with the document, whether an account window is main or none is.
        {{MenuId::File, "createAccountWindow:", "New Window", "Ctrl+N"},
         [](const D& d) { return d.m_document && !d.m_showingFirstLaunch; },
         [](D& d) {
             if (d.m_document) d.m_document->createAccountWindow();
         }},
        {{MenuId::Help, "openSupportPage:", "Tarvek Support"},
         [](const D&) { return !propertyFromInfoDictionary(QStringLiteral("SupportPage")).toString().isEmpty(); },
         [](D& d) { d.openSupportPage(); }},
        {{MenuId::Help, "openTwitterPage:", "Tarvek on Twitter"},
         [](const D& d) { return d.m_settings.twitterPage.isValid() && !d.m_settings.twitterPage.isEmpty(); },
         [](D& d) { d.openPage(d.m_settings.twitterPage); }},
        {{MenuId::Help, "openFacebookPage:", "Tarvek on Facebook"},
         [](const D& d) { return d.m_settings.facebookPage.isValid() && !d.m_settings.facebookPage.isEmpty(); },
         [](D& d) { d.openPage(d.m_settings.facebookPage); }},
        {{MenuId::Debug, "showFirstLaunch:", "Show First Launch"},
         windowIdle,
         [](D& d) { d.showFirstLaunchDialogWithMigration(false, {}); }},
        {{MenuId::Debug, "setStylePath:", "Set Style Path…"},
         windowIdle,
         [](D&) {
             // Without a nested event loop: the panel answers when it closes.
             kxf_browseFilesWithExtensions({QStringLiteral("plist")}, QString(), false, QString(),
                                           [](const std::optional<QStringList>& files) {
                                               // Without a chosen file the current style stays and
                                               // nothing is redrawn.
                                               if (!files || files->isEmpty()) return;
                                               TVKColorList::sharedColorList().setDebugStylePath(files->first());
                                               redrawEveryWindow(false);
                                           });
         }},
        {{MenuId::Debug, "reloadTheme:", "Reload Theme"},
         windowIdle,
         [](D&) {
             TVKColorList::sharedColorList().reload();
             redrawEveryWindow(true);
         }},
        {{MenuId::Debug, "sendImportComplete:", "Send Import Complete"},
         windowIdle,
         [](D& d) {
             // As the document's import manager ends a run, so that its windows reload.
             TarvekDocument* document = d.m_document.get();
             // With no document the delegate's own address stands in as the sender, so the
             // notification is still posted.
             platform::NotificationCenter::defaultCenter().post(
                 KXProductDataUpdatedNotification,
                 document ? tvk_importRunSender(document->importManager().get()) : static_cast<const void*>(&d));
         }},
        {{MenuId::ServerEnvironment, "setServerEnvironment:development", "Development", "", false, true},
         windowIdle,
         [](D& d) {
             // The name must be the one of this row: setServerEnvironment() looks the menu action
             // up by it to store its title.
             d.setServerEnvironment(QStringLiteral("setServerEnvironment:development"), d.m_settings.developmentServer);
         }},
        {{MenuId::ServerEnvironment, "setServerEnvironment:staging", "Staging", "", false, true},
         windowIdle,
         [](D& d) { d.setServerEnvironment(QStringLiteral("setServerEnvironment:staging"), d.m_settings.stagingServer); }},
        {{MenuId::ServerEnvironment, "setServerEnvironment:production", "Production", "", false, true},
         windowIdle,
         [](D& d) { d.setServerEnvironment(QStringLiteral("setServerEnvironment:production"), d.m_settings.productionServer); }},
    };
    return rows;
}

std::vector<MainMenu::Item> TarvekAppDelegate::menuItems() {
    std::vector<MainMenu::Item> items;
    const bool withDebugMenu = showBetaMenu();
    // Debug and Server Environment rows are left out altogether when showBetaMenu() is false,
    // rather than being shown disabled.
    for (const Row& row : table())
        if (withDebugMenu || (row.entry.menu != MenuId::Debug && row.entry.menu != MenuId::ServerEnvironment))
            items.push_back(MainMenu::item(row, *this));
    for (const DocumentCommandRouter::Row& row : DocumentCommandRouter::table())
        items.push_back({row.entry, [this, &row] { return documentAnswers() && row.enabled(m_document->commands()); },
                         [this, &row] {
                             if (m_document) row.perform(m_document->commands());
                         }});
    return items;
}

bool TarvekAppDelegate::documentAnswers() const { return m_document && !m_showingFirstLaunch && mainAccountWindow() != nullptr; }

bool TarvekAppDelegate::accountWindowIdle() const { return mainAccountWindow() != nullptr && !downloadInProgress(); }

// Searches the delegate's rows first and then the document's, and does nothing for an unknown
// name. The row's enabled test is not consulted, so an action must cope by itself with a state in
// which its menu item would be off, such as having no document.
void TarvekAppDelegate::performMenuCommand(const QString& name) {
    if (const Row* row = findCommandRow(table(), name)) {
        row->perform(*this);
        return;
    }
    const DocumentCommandRouter::Row* row = findCommandRow(DocumentCommandRouter::table(), name);
    if (row && m_document) row->perform(m_document->commands());
}

// Every way to quit ends up here: the menu, the first-launch window, m_quit and a kept quit from
// setCanQuit(). m_canQuit is read a second time after the controller was asked, because the
// controller holds the delegate's setCanQuit() in its environment and can change the flag through
// it.
void TarvekAppDelegate::terminate() {
    // The sync and the first download wait for nothing the next start cannot do
    // again: the quit ends them (the document ends the download and writes what it
    // holds) rather than waiting minutes for them.
    if (!m_canQuit && m_firstLaunch &&
        (m_firstLaunch->stage() == first_launch::kSyncStage || m_firstLaunch->stage() == first_launch::kDownloadStage))
        m_firstLaunch->setCanQuit(true);
    // A stage that must not be left (an upgrade) keeps the quit until it allows
    // quitting again; the windows would refuse it now.
    if (!m_canQuit) {
        // Only remembered: setCanQuit(true) calls terminate() again from the event loop.
        m_quitWhenAllowed = true;
        return;
    }
    if (applicationShouldTerminate()) closeApplication();
}

// Decided when compiling: a build with NDEBUG has no Debug and Server Environment menus, any other
// build has both.
bool TarvekAppDelegate::showBetaMenu() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

bool TarvekAppDelegate::showWebConsole() const { return m_defaults.boolForKey(QStringLiteral("showWebConsole")); }
bool TarvekAppDelegate::bypassSalesAndTrendDownload() const {
    return m_defaults.boolForKey(QStringLiteral("bypassSalesAndTrendDownload"));
}
bool TarvekAppDelegate::logWebRequests() const { return m_defaults.boolForKey(QStringLiteral("logWebRequests")); }

void TarvekAppDelegate::setServerEnvironment(const QString& itemName, const QUrl& address) {
    QAction* action = m_menu->action(itemName);
    m_defaults.setValue(kServerUrlDebugKey, address.toString());
    // The title is stored, not the name: choosing staging saves the text of the Staging item, and
    // updateServerEnvironmentMenuItems() checks the item by that text. When the menu has no such
    // action, an empty title is saved with the address.
    m_defaults.setValue(kServerEnvironmentDebugKey, action ? action->text() : QString());
    m_defaults.synchronize();
    updateServerEnvironmentMenuItems();
}

void TarvekAppDelegate::updateServerEnvironmentMenuItems() {
    m_menu->setCheckedItem(MenuId::ServerEnvironment, m_defaults.stringForKey(kServerEnvironmentDebugKey));
}

// Tested here as well as in the menu rows, since performMenuCommand() reaches this without asking
// whether the row is enabled.
void TarvekAppDelegate::openPage(const QUrl& page) {
    if (page.isValid() && !page.isEmpty()) openUrl(page);
}

bool TarvekAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // While onboarding is not finished its window is the one to come back, in front;
    // an account window then would offer commands that cannot work yet.
    if (m_firstLaunch) {
        m_firstLaunch->runFirstLaunchExperience();
        return true;
    }
    // The first launch is still needed but its window is gone: a new one is made, without
    // migration, and the account windows load once it has finished.
    if (needsFirstLaunch()) {
        showFirstLaunchThenLaunch(false);
        return true;
    }
    // A visible window is enough; a new account window is made only when there is none, and only
    // with a document.
    if (hasVisibleWindows) return true;
    if (m_document) m_document->createAccountWindow();
    return true;
}

bool TarvekAppDelegate::applicationShouldTerminate() {
    // Asked before anything is cleaned up: after a refusal the application keeps running and still
    // needs its temporary folder.
    if (!m_quit.mayQuit()) return false;
    shouldTerminate();  // the temporary folder goes
    return true;
}
