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
#include <QtDebug>

namespace {

TarvekAppDelegate* g_sharedDelegate = nullptr;

QUrl settingUrl(const QString& key, const QString& fallback) {
    const QString text = KXApplicationDelegate::propertyFromInfoDictionary(key).toString();
    return QUrl(text.isEmpty() ? fallback : text);
}

QString settingText(const QString& key, const QString& fallback) {
    const QString text = KXApplicationDelegate::propertyFromInfoDictionary(key).toString();
    return text.isEmpty() ? fallback : text;
}

bool isDocumentCommand(MenuCommand command) {
    switch (command) {
        case MenuCommand::ImportDataFromFiles:
        case MenuCommand::ShowExportDialog:
        case MenuCommand::DownloadAll:
        case MenuCommand::DownloadReports:
        case MenuCommand::DownloadRankings:
        case MenuCommand::DownloadReviews:
        case MenuCommand::ReloadReports:
        case MenuCommand::UpdateIconsAndCategories:
        case MenuCommand::BackupReports:
        case MenuCommand::ManageAccounts:
        case MenuCommand::ShowAddAccountDialog:
        case MenuCommand::SetVendorIds:
        case MenuCommand::SetEndDateToToday:
            return true;
        default:
            return false;
    }
}

TarvekDocument::Command documentCommand(MenuCommand command) {
    switch (command) {
        case MenuCommand::ImportDataFromFiles:
            return TarvekDocument::Command::ImportDataFromFiles;
        case MenuCommand::ShowExportDialog:
            return TarvekDocument::Command::ShowExportDialog;
        case MenuCommand::DownloadAll:
            return TarvekDocument::Command::DownloadAll;
        case MenuCommand::DownloadReports:
            return TarvekDocument::Command::DownloadReports;
        case MenuCommand::DownloadRankings:
            return TarvekDocument::Command::DownloadRankings;
        case MenuCommand::DownloadReviews:
            return TarvekDocument::Command::DownloadReviews;
        case MenuCommand::ReloadReports:
            return TarvekDocument::Command::ReloadReports;
        case MenuCommand::UpdateIconsAndCategories:
            return TarvekDocument::Command::UpdateIconsAndCategories;
        case MenuCommand::BackupReports:
            return TarvekDocument::Command::BackupReports;
        case MenuCommand::ManageAccounts:
            return TarvekDocument::Command::ManageAccounts;
        case MenuCommand::ShowAddAccountDialog:
            return TarvekDocument::Command::ShowAddAccountDialog;
        case MenuCommand::SetVendorIds:
            return TarvekDocument::Command::SetVendorIds;
        default:
            return TarvekDocument::Command::SetEndDateToToday;
    }
}

}  // namespace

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
      m_quit([this] { performMenuCommand(MenuCommand::Terminate); }) {
    m_defaults.registerDefaults({{kAutoDownloadReportsKey, true},
                                 {kAutoDownloadRankingsKey, true},
                                 {kAutoDownloadReviewsKey, false},
                                 {DownloadReviewsStep::kMaxReviewsPerRunKey, DownloadReviewsStep::kDefaultMaxReviewsPerRun}});
    m_menu = std::make_unique<MainMenu>([this](MenuCommand command) { return menuItemEnabled(command); },
                                        [this](MenuCommand command) { performMenuCommand(command); }, showBetaMenu());
    connect(&m_state, &ApplicationState::downloadInProgressChanged, this, [this](bool downloading) {
        // The reload after a change of currency leaves the preferences open.
        if (downloading && !m_state.currencyReloadInProgress()) hidePreferences();
        m_menu->refresh();
    });
    if (!g_sharedDelegate) g_sharedDelegate = this;
}

TarvekAppDelegate::~TarvekAppDelegate() {
    if (g_sharedDelegate == this) g_sharedDelegate = nullptr;
    delete m_firstLaunch;
}

TarvekAppDelegate* TarvekAppDelegate::sharedDelegate() { return g_sharedDelegate; }

void TarvekAppDelegate::awakeFromNib(const QString& dataFolder, bool previousVersionFound, DocumentMaker makeDocument) {
    KXApplicationDelegate::awakeFromNib(m_defaults);
    if (m_initialized) return;
    m_initialized = true;
    setCanQuit(true);
    m_previousVersionFound = previousVersionFound;
    QPointer<TarvekAppDelegate> self(this);
    if (makeDocument)
        makeDocument(dataFolder, [self](std::shared_ptr<TarvekDocument> document) {
            if (self) self->documentCreated(std::move(document));
        });
}

void TarvekAppDelegate::applicationDidFinishLaunching(const QString& crashReportFolder) {
    platform::Error error;
    if (!platform::CrashReporter::isStarted() &&
        !platform::CrashReporter::start(crashReportFolder, m_settings.crashReportIdentifier, m_settings.companyName, &error))
        qWarning().noquote() << "The crash-report hook is not running:" << error.debugString();
}

void TarvekAppDelegate::documentCreated(std::shared_ptr<TarvekDocument> document) {
    m_document = std::move(document);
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
    m_quit.setDocument(m_document);
}

void TarvekAppDelegate::showFirstLaunchThenLaunch(bool migrate) {
    QPointer<TarvekAppDelegate> self(this);
    showFirstLaunchDialogWithMigration(migrate, [self] {
        if (!self) return;
        self->setShowingFirstLaunch(false);
        self->setCanQuit(true);
        self->launchTarvek();
    });
}

bool TarvekAppDelegate::needsFirstLaunch() const {
    if (!m_document) return false;
    const ManagedObjectContextPtr context = m_document->mainQueueManagedObjectContext();
    if (!context) return true;
    const auto account = TVKTarvekAccount::sharedAccountForContext(context);
    return !account || !account->firstLaunchFinished();
}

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
        environment.upgrade = m_firstLaunchUpgrade;
        environment.slideDurationMs = m_firstLaunchSlideMs;
        environment.quit = [self] {
            if (self) self->performMenuCommand(MenuCommand::Terminate);
        };
        m_firstLaunch = new TVKFirstLaunchWindowController(std::move(environment), this);
        m_firstLaunch->setMigrateFromTarvek2(migrate);
        m_firstLaunch->window()->setMenuBar(m_menu->makeMenuBar());
        setWindow(m_firstLaunch->window());
        m_firstLaunch->setOnFinished([self](bool) {
            if (!self) return;
            // The controller is forgotten once its window closed.
            if (self->m_firstLaunch) self->m_firstLaunch->deleteLater();
            self->m_firstLaunch = nullptr;
            const auto done = std::exchange(self->m_firstLaunchFinished, nullptr);
            if (done) {
                done();
            } else {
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

void TarvekAppDelegate::setShowingFirstLaunch(bool value) {
    m_showingFirstLaunch = value;
    if (!value && m_firstLaunch) m_firstLaunch->closeWindow();
    m_menu->refresh();
}

void TarvekAppDelegate::setCanQuit(bool value) {
    m_canQuit = value;
    m_menu->refresh();
}

void TarvekAppDelegate::setDownloadInProgress(bool value) { m_state.setDownloadInProgress(value); }

void TarvekAppDelegate::suppressBouncingDockIcon(bool suppress) { TarvekApplication::setSuppressBouncingDockIcon(suppress); }

bool TarvekAppDelegate::shouldPostponeRelaunch(std::function<void()> relaunch) {
    if (!downloadInProgress()) return false;
    m_postponedRelaunch = std::move(relaunch);
    return true;
}

void TarvekAppDelegate::checkForUpdates() {
    if (m_postponedRelaunch) {
        const auto relaunch = std::exchange(m_postponedRelaunch, nullptr);
        relaunch();
        return;
    }
    if (!m_updater.automaticallyChecksForUpdates || !m_updater.automaticallyChecksForUpdates()) return;
    const platform::Date last = m_updater.lastUpdateCheckDate ? m_updater.lastUpdateCheckDate() : platform::Date();
    const platform::Date now = platform::Clock::current().now();
    if (last.isNull() || kxf_daysTo(last, now) > 6) {
        if (m_updater.checkForUpdatesInBackground) m_updater.checkForUpdatesInBackground();
    }
}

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

QWidget* TarvekAppDelegate::mainAccountWindow() const {
    if (!m_document) return nullptr;
    AccountWindow* main = m_document->mainWindowController();
    return main ? main->window() : nullptr;
}

bool TarvekAppDelegate::validateMenuCommand(MenuCommand command) const {
    if (m_showingFirstLaunch && (command == MenuCommand::CreateAccountWindow || command == MenuCommand::ShowPreferences))
        return false;
    switch (command) {
        case MenuCommand::Terminate:
            return m_canQuit;
        case MenuCommand::OpenSupportPage:
            return !propertyFromInfoDictionary(QStringLiteral("SupportPage")).toString().isEmpty();
        case MenuCommand::OpenTwitterPage:
            return m_settings.twitterPage.isValid() && !m_settings.twitterPage.isEmpty();
        case MenuCommand::OpenFacebookPage:
            return m_settings.facebookPage.isValid() && !m_settings.facebookPage.isEmpty();
        case MenuCommand::ShowAboutPanel:
            return true;
        default:
            break;
    }
    const bool hasMainWindow = mainAccountWindow() != nullptr;
    if (!hasMainWindow) return command == MenuCommand::CreateAccountWindow && m_document;
    return !downloadInProgress();
}

bool TarvekAppDelegate::menuItemEnabled(MenuCommand command) const {
    const bool documentAnswers = m_document && !m_showingFirstLaunch && mainAccountWindow() != nullptr;
    if (isDocumentCommand(command)) return documentAnswers && m_document->validateCommand(documentCommand(command));
    if (command == MenuCommand::CreateAccountWindow && documentAnswers)
        return m_document->validateCommand(TarvekDocument::Command::CreateAccountWindow);
    return validateMenuCommand(command);
}

void TarvekAppDelegate::performMenuCommand(MenuCommand command) {
    TarvekDocument* document = m_document.get();
    switch (command) {
        case MenuCommand::Terminate:
            if (applicationShouldTerminate()) closeApplication();
            return;
        case MenuCommand::CreateAccountWindow:
            if (document) document->createAccountWindow();
            return;
        case MenuCommand::OpenSupportPage:
            openSupportPage();
            return;
        case MenuCommand::OpenTwitterPage:
            openPage(m_settings.twitterPage);
            return;
        case MenuCommand::OpenFacebookPage:
            openPage(m_settings.facebookPage);
            return;
        case MenuCommand::ShowAboutPanel:
            // One about box, made on first use and shown again at every command.
            if (!m_aboutBox) m_aboutBox = std::make_unique<TVKAboutBoxWindowController>();
            m_aboutBox->showPanel();
            return;
        case MenuCommand::ShowPreferences:
            showPreferences();
            return;
        case MenuCommand::ShowFirstLaunch:
            showFirstLaunchDialogWithMigration(false, {});
            return;
        case MenuCommand::SetStylePath:
            // Without a nested event loop: the panel answers when it closes.
            kxf_browseFilesWithExtensions({QStringLiteral("plist")}, QString(), false, QString(),
                                          [](const std::optional<QStringList>& files) {
                                              if (!files || files->isEmpty()) return;
                                              TVKColorList::sharedColorList().setDebugStylePath(files->first());
                                              for (QWidget* window : QApplication::topLevelWidgets()) window->update();
                                          });
            return;
        case MenuCommand::ReloadTheme:
            TVKColorList::sharedColorList().reload();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                window->updateGeometry();
                window->update();
            }
            return;
        case MenuCommand::ServerEnvironmentDevelopment:
        case MenuCommand::ServerEnvironmentStaging:
        case MenuCommand::ServerEnvironmentProduction:
            setServerEnvironment(command);
            return;
        case MenuCommand::SendImportComplete:
            // As the document's import manager ends a run, so that its windows reload.
            platform::NotificationCenter::defaultCenter().post(
                KXProductDataUpdatedNotification, document ? tvk_importRunSender(document->importManager().get()) : this);
            return;
        default:
            break;
    }
    if (!document) return;
    switch (command) {
        case MenuCommand::ImportDataFromFiles:
            document->importDataFromFiles();
            break;
        case MenuCommand::DownloadAll:
            document->downloadAll();
            break;
        case MenuCommand::DownloadReports:
            document->downloadReports();
            break;
        case MenuCommand::DownloadRankings:
            document->downloadRankings();
            break;
        case MenuCommand::DownloadReviews:
            document->downloadReviews();
            break;
        case MenuCommand::ReloadReports:
            document->reloadReports();
            break;
        case MenuCommand::UpdateIconsAndCategories:
            document->updateIconsAndCategories();
            break;
        case MenuCommand::ManageAccounts:
            document->manageAccounts();
            break;
        case MenuCommand::ShowAddAccountDialog:
            document->showAddAccountDialog();
            break;
        case MenuCommand::SetEndDateToToday:
            document->setEndDateToToday();
            break;
        case MenuCommand::ShowExportDialog:
            document->showExportDialog();
            break;
        case MenuCommand::BackupReports:
            document->backupReports();
            break;
        case MenuCommand::SetVendorIds:
            document->setVendorIds();
            break;
        default:
            break;
    }
}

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

void TarvekAppDelegate::setServerEnvironment(MenuCommand item) {
    const QUrl address = item == MenuCommand::ServerEnvironmentDevelopment ? m_settings.developmentServer
                         : item == MenuCommand::ServerEnvironmentStaging   ? m_settings.stagingServer
                                                                           : m_settings.productionServer;
    QAction* action = m_menu->action(item);
    m_defaults.setValue(kServerUrlDebugKey, address.toString());
    m_defaults.setValue(kServerEnvironmentDebugKey, action ? action->text() : QString());
    m_defaults.synchronize();
    updateServerEnvironmentMenuItems();
}

void TarvekAppDelegate::updateServerEnvironmentMenuItems() {
    m_menu->setCheckedServerEnvironment(m_defaults.stringForKey(kServerEnvironmentDebugKey));
}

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
    if (needsFirstLaunch()) {
        showFirstLaunchThenLaunch(false);
        return true;
    }
    if (hasVisibleWindows) return true;
    if (m_document) m_document->createAccountWindow();
    return true;
}

bool TarvekAppDelegate::applicationShouldTerminate() {
    if (!m_quit.mayQuit()) return false;
    shouldTerminate();  // the temporary folder goes
    return true;
}
