#include "desktop/app/app_startup.h"

#include "desktop/app/data_folder_upgrade.h"
#include "desktop/app/document_alerts.h"
#include "desktop/app/import_presenters.h"
#include "desktop/app/migration_progress_window.h"
#include "desktop/app/reopen_channel.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_application.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/first_launch/first_launch_upgrade_stage.h"
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/stats/stats_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/services/remote/remote_services.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/network_reachability.h"
#include "platform/net/updater.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <thread>


namespace desktop {

namespace {

// The debug menu's server, in development builds, when the environment names none.
QProcessEnvironment environmentWithDebugServer(const platform::UserDefaults& defaults) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!TarvekAppDelegate::showBetaMenu() || environment.contains(RemoteConfig::kServiceUrlVariable)) return environment;
    const QString debugServer = defaults.stringForKey(TarvekAppDelegate::kServerUrlDebugKey);
    if (!debugServer.isEmpty()) environment.insert(RemoteConfig::kServiceUrlVariable, debugServer);
    return environment;
}

}  // namespace

void dismissStartupAlertAtQuit() { dismissStartupAlert(); }

std::optional<StartOptions> StartOptions::fromArguments(const QStringList& arguments, QString* error) {
    StartOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--data-folder")) {
            if (i + 1 >= arguments.size()) {
                if (error) *error = QStringLiteral("--data-folder needs a folder");
                return std::nullopt;
            }
            options.dataFolder = QDir(arguments.at(++i)).absolutePath();
        }
        // Anything else belongs to Qt (-platform, -style, …) and was taken by it.
    }
    return options;
}

// The take-over copy while it runs: its worker, the one window shown meanwhile, and
// the receiver that brings its end to the main thread (a start gone drops it).
struct RunningApplication::TakeOver {
    ~TakeOver() {
        if (!worker.joinable()) return;
        upgrade->stop();  // the next start takes over again
        worker.join();
    }
    std::shared_ptr<DataFolderUpgrade> upgrade;
    std::thread worker;
    QObject receiver;
    std::unique_ptr<TVKMigrationProgressWindowController> window;
};

RunningApplication::RunningApplication() = default;

std::unique_ptr<RunningApplication> RunningApplication::start(StartOptions options) {
    std::unique_ptr<RunningApplication> running(new RunningApplication);
    RunningApplication& self = *running;
    self.m_options = std::move(options);
    const StartOptions& given = self.m_options;

    // What earlier runs that were killed left in the temporary folder.
    sweepAbandonedTemporaryFolders(QCoreApplication::applicationName());

    // A second start asks this one for a window from the first moment on, also while
    // the previous version's folder is copied: it must not copy it again.
    if (given.listenForReopen) {
        const QString folder = given.dataFolder.isEmpty() ? DataFolderUpgrade().dataFolderPath() : given.dataFolder;
        self.m_reopen = std::make_unique<ReopenChannel>();
        if (!self.m_reopen->listen(ReopenChannel::channelName(folder), [app = &self] {
                bool visible = false;
                for (QWidget* window : QApplication::topLevelWidgets())
                    visible = visible || (window->isWindow() && window->isVisible());
                if (app->m_delegate) app->m_delegate->applicationShouldHandleReopen(visible);
            }))
            qWarning("Another start of Tarvek cannot ask this one for a window");
    }

    // The data folder, taken over from the previous major version on the first start.
    if (given.dataFolder.isEmpty()) {
        auto upgrade = std::make_shared<DataFolderUpgrade>();
        self.m_dataFolder = upgrade->dataFolderPath();
        // A copy of years of reports takes minutes: the window is up meanwhile.
        if (upgrade->needsFolderMigration() && !upgrade->pathToUpgradeFrom().isEmpty()) {
            self.takeOverInBackground(std::move(upgrade));
            return running;
        }
        bool previousVersionFound = false;
        platform::Error upgradeError;
        if (!upgrade->migrateDataFolderIfNecessary(&previousVersionFound, &upgradeError))
            presentCoreDataStartupError(upgradeError);  // ends the process
        self.finishStart(previousVersionFound, upgrade->tookOverPreviousFolder(),
                         previousVersionFound ? upgrade->locations().previousDataFolder : QString());
        return running;
    }
    self.m_dataFolder = given.dataFolder;
    platform::Error folderError;
    if (!DataFolderUpgrade::makePrivateDataFolder(self.m_dataFolder, &folderError))
        presentCoreDataStartupError(
            platform::Error(platform::kPosixErrorDomain, 2,
                            {{platform::Error::kLocalizedDescriptionKey,
                              QObject::tr("The data folder %1 cannot be created.").arg(self.m_dataFolder)},
                             {platform::Error::kLocalizedFailureReasonKey, folderError.localizedDescription()}}));
    self.finishStart(false, false, QString());
    return running;
}

void RunningApplication::takeOverInBackground(std::shared_ptr<DataFolderUpgrade> upgrade) {
    m_takeOver = std::make_unique<TakeOver>();
    TakeOver& takeOver = *m_takeOver;
    takeOver.upgrade = upgrade;
    // The window going is no last window closed: the start goes on after it.
    QApplication::setQuitOnLastWindowClosed(false);
    takeOver.window = std::make_unique<TVKMigrationProgressWindowController>();
    takeOver.window->setProgressMessage(QStringLiteral("Upgrading your data. This may take a few minutes."));
    // No menu yet: the Quit command's keys quit from this window.
    auto* quitKeys = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), takeOver.window->window());
    quitKeys->setContext(Qt::ApplicationShortcut);
    QObject::connect(quitKeys, &QShortcut::activated, quitKeys, [this] { quit(); });
    takeOver.window->show();

    struct Outcome {
        bool succeeded = false;
        bool previousVersionFound = false;
        platform::Error error;
    };
    // The worker only touches the upgrade, which the main thread reads again once it
    // has joined it.
    takeOver.worker = std::thread([this, upgrade, receiver = &takeOver.receiver] {
        Outcome outcome;
        outcome.succeeded = upgrade->migrateDataFolderIfNecessary(&outcome.previousVersionFound, &outcome.error);
        QMetaObject::invokeMethod(
            receiver,
            [this, upgrade, outcome] {
                m_takeOver->worker.join();  // posting this was its last step
                m_takeOver->window.reset();
                // A quit asked for meanwhile stopped the copy (the next start takes over
                // again) or came after its end (the folder is in place): nothing to show.
                if (m_quitAsked && (outcome.succeeded || KXFileUtils::isStopped(outcome.error))) {
                    QCoreApplication::exit(0);
                    return;
                }
                if (!outcome.succeeded) {
                    // A quit asked for meanwhile closes the alert as soon as it shows.
                    if (m_quitAsked) QTimer::singleShot(0, [] { dismissStartupAlertAtQuit(); });
                    presentCoreDataStartupError(outcome.error);  // ends the process
                }
                finishStart(outcome.previousVersionFound, upgrade->tookOverPreviousFolder(),
                            outcome.previousVersionFound ? upgrade->locations().previousDataFolder : QString());
            },
            Qt::QueuedConnection);
    });
}

void RunningApplication::quit() {
    if (m_delegate) {
        m_delegate->terminate();
        return;
    }
    m_quitAsked = true;  // taken up once the start ended
    // The take-over's copy stops at its next file: a log-out does not wait for minutes of it.
    if (m_takeOver) m_takeOver->upgrade->stop();
}

void RunningApplication::finishStart(bool previousVersionFound, bool tookOver, const QString& previousDataFolder) {
    StartOptions& options = m_options;
    platform::UserDefaults& defaults = options.defaults ? *options.defaults : platform::UserDefaults::standard();

    // The remote services, once, on the build's addresses or the environment's.
    std::optional<RemoteConfig> config = options.remotes;
    if (!config) {
        platform::Error configError;
        config = RemoteConfig::fromEnvironment(environmentWithDebugServer(defaults), &configError);
        if (!config) presentCoreDataStartupError(configError);  // ends the process
    }
    m_remotes = std::make_shared<const RemoteServices>(*config);
    m_reachability = options.reachability ? std::move(options.reachability) : platform::net::NetworkReachability::system();

    m_delegate = std::make_unique<TarvekAppDelegate>(defaults, TarvekAppDelegate::Settings::standard());
    TarvekAppDelegate* delegate = m_delegate.get();
    QApplication::setQuitOnLastWindowClosed(delegate->shouldTerminateAfterLastWindowClosed());

    // The update check: a found release is told to the user (the package manager
    // installs it), held back while a download runs.
    m_updater = std::make_unique<platform::net::Updater>(delegate->settings().updateFeed, defaults);
    platform::net::Updater* updater = m_updater.get();
    updater->setShouldPostponeRelaunch(
        [delegate](std::function<void()> relaunch) { return delegate->shouldPostponeRelaunch(std::move(relaunch)); });
    updater->setUpdateFound([](const QString& version, const QString& notes, const QUrl& url) {
        auto* box = new QMessageBox(QMessageBox::Information, QObject::tr("A New Version of Tarvek"),
                                    QObject::tr("Tarvek %1 is available. Your package manager installs it.").arg(version),
                                    QMessageBox::Ok);
        box->setInformativeText(url.isEmpty() ? notes : notes + QStringLiteral("\n\n") + url.toString());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    delegate->setUpdater({[updater] { return updater->automaticallyChecksForUpdates(); },
                          [updater] { return updater->lastUpdateCheckDate(); },
                          [updater] { updater->checkForUpdatesInBackground(); },
                          [updater](bool on) { updater->setAutomaticallyChecksForUpdates(on); }});

    TarvekDocument::Environment environment;
    environment.remotes = m_remotes;
    environment.defaults = &defaults;
    environment.reachability = m_reachability.get();
    environment.application = &delegate->state();
    environment.preferencesWindowVisible = [delegate] { return delegate->preferencesWindowVisible(); };
    environment.suppressBouncingDockIcon = [delegate](bool suppress) { delegate->suppressBouncingDockIcon(suppress); };
    environment.checkForUpdates = [delegate] { delegate->checkForUpdates(); };
    environment.requestUserAttention = [delegate] {
        if (TarvekDocument* document = delegate->tarvekDocument())
            if (AccountWindow* main = document->mainWindowController()) TarvekApplication::requestUserAttention(main->window());
    };
    // After a change of service account: the delegate's first-launch flag is cleared
    // before the document loads the windows.
    environment.showFirstLaunch = [delegate](std::function<void()> done) {
        QPointer<TarvekAppDelegate> weak(delegate);
        delegate->showFirstLaunchDialogWithMigration(false, [weak, done] {
            if (weak) {
                weak->setShowingFirstLaunch(false);
                weak->setCanQuit(true);
            }
            if (done) done();
        });
    };
    // A command while signed out asks for the sign-in on a sheet of the main window.
    environment.showLogIn = [delegate, remotes = m_remotes](QWidget* window, auto done) {
        TarvekDocument* document = delegate->tarvekDocument();
        login_sheet::showForCommand(DialogPresenter{[delegate](QDialog* sheet) { delegate->showSheet(sheet); },
                                                    [delegate](QDialog* sheet) { delegate->hideSheet(sheet); }},
                                    document ? document->managedObjectContext() : nullptr, remotes ? remotes->service() : nullptr,
                                    delegate->alerts(), window, std::move(done));
    };
    environment.presentError = [delegate](const platform::Error& error) { delegate->presentError(error); };
    environment.migrationProgress = MigrationProgressWindow::hooks();
    environment.quit = [delegate] { delegate->terminate(); };
    environment.watchSleep = true;
    // The import from files asks for its account on a sheet of the main window.
    environment.stepFactory =
        ImportStepFactory::standard(importPresenters(DialogPresenter{[delegate](QDialog* sheet) { delegate->showSheet(sheet); },
                                                                     [delegate](QDialog* sheet) { delegate->hideSheet(sheet); }}),
                                    m_remotes);

    TVKFirstLaunchUpgradeStage::Environment upgrade;
    upgrade.dataFolder = m_dataFolder;
    upgrade.previousDataFolder = previousDataFolder;
    // Only a folder taken over at this start goes back; one used before (a service
    // account without store accounts, a copy left half-made) holds the person's data.
    if (tookOver) upgrade.giveBackDataFolder = [app = this] { app->m_giveBackDataFolder = true; };
    delegate->setFirstLaunchUpgradeStage(std::make_shared<TVKFirstLaunchUpgradeStage>(upgrade));

    QPointer<TarvekAppDelegate> weakDelegate(delegate);
    const auto setup = [](TarvekDocument& document) { installDocumentAlerts(document); };
    delegate->awakeFromNib(m_dataFolder, previousVersionFound,
                           [environment, setup, weakDelegate](const QString& folder, auto done) {
                               TarvekDocument::asyncCreate(folder, environment, setup,
                                                           [done, weakDelegate](std::shared_ptr<TarvekDocument> document) {
                                                               if (!weakDelegate) return;
                                                               wireDocument(*document, *weakDelegate);
                                                               done(std::move(document));
                                                           });
                           });
    delegate->applicationDidFinishLaunching(delegate->applicationSupportFolder() + QStringLiteral("/Crash Reports"));
}

void wireDocument(TarvekDocument& document, TarvekAppDelegate& delegate) {
    AppServices& services = document.services();
    services.modules[ModuleType::Dashboard] = makeDashboardModule;
    services.modules[ModuleType::Stats] = makeStatsModule;
    services.modules[ModuleType::Details] = makeDetailsModule;
    services.modules[ModuleType::Finances] = makeFinancesModule;
    services.makeMenuBar = [&delegate] { return delegate.mainMenu().makeMenuBar(); };
    services.showSheet = [&delegate](QDialog* sheet) { delegate.showSheet(sheet); };
    services.hideSheet = [&delegate](QDialog* sheet) { delegate.hideSheet(sheet); };
    // One road for errors: the screens' alerts and the delegate's posted errors are one.
    services.alerts = delegate.alerts();
    document.commands().setShowAccountPreferences([&delegate] { delegate.showAccountPreferences(); });
    MainMenu* menu = &delegate.mainMenu();
    TarvekDocument* owner = &document;
    document.windows().setWindowFactory(
        [owner, menu](const platform::store::ObjectId& account) -> std::unique_ptr<AccountWindow> {
            auto window = std::make_unique<TVKAccountWindowController>(account, owner->services());
            QObject::connect(window.get(), &AccountWindow::menuStateChanged, menu, &MainMenu::refresh);
            return window;
        });
}

RunningApplication::~RunningApplication() {
    // A copy still running ends first: the data folder is then whole or not there.
    m_takeOver.reset();
    // The process ends right after: the store closes now, after the windows that
    // show it, so its file alone holds everything (the document closes it when it
    // goes; when something still holds the document, here).
    std::weak_ptr<TarvekDocument> document = m_delegate ? m_delegate->document() : nullptr;
    m_updater.reset();
    m_reopen.reset();
    m_delegate.reset();
    if (const auto held = document.lock()) held->closeStore();
    if (!m_giveBackDataFolder) return;
    platform::Error error;
    if (!DataFolderUpgrade::giveBackDataFolder(DataFolderUpgrade::Locations::standard(), &error))
        qWarning().noquote() << "The data folder of the failed upgrade stays:" << error.localizedDescription();
}

TarvekDocument* RunningApplication::document() const { return m_delegate ? m_delegate->tarvekDocument() : nullptr; }

bool RunningApplication::reopenRunningInstance(const QString& dataFolder) {
    return ReopenChannel::askRunningInstanceToReopen(ReopenChannel::channelName(dataFolder));
}

}  // namespace desktop
