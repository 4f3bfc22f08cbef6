#include "desktop/dialogs/first_launch/first_launch_upgrade_stage.h"

#include "desktop/shell/alerts.h"

#include "common/document/tvk_document.h"
#include "common/download_import/import_manager.h"
#include "common/migration/first_launch_upgrade.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QThread>

namespace {

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The upgrade reports from its worker and the copy's queue; the window hears it on
// the main thread, and not at all once it is gone.
void onMain(QPointer<TVKFirstLaunchWindowController> controller, std::function<void(TVKFirstLaunchWindowController&)> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [controller, work = std::move(work)] {
            if (controller) work(*controller);
        },
        Qt::QueuedConnection);
}

}  // namespace

TVKFirstLaunchUpgradeStage::TVKFirstLaunchUpgradeStage(Environment environment) : m_environment(std::move(environment)) {}

TVKFirstLaunchUpgradeStage::~TVKFirstLaunchUpgradeStage() = default;

std::shared_ptr<FirstLaunchUpgrade> TVKFirstLaunchUpgradeStage::make(TVKFirstLaunchWindowController& controller) {
    const AppServices& services = controller.services();
    const std::shared_ptr<ImportManager> manager = services.importManager;
    QPointer<TVKFirstLaunchWindowController> window(&controller);

    FirstLaunchUpgrade::Input input;
    input.dataFolder = m_environment.dataFolder;
    input.migrateFromPrevious = controller.migrateFromTarvek2();
    input.previousDataFolder = m_environment.previousDataFolder;
    input.previousConnectAccountCount = int(controller.previousConnectAccountCount());
    input.root = services.document ? services.document->managedObjectContext() : nullptr;
    // The services hold the document without owning it, so a weak link made from
    // theirs is dead from the start; the import manager's is a real one, which the
    // migrations' worker can follow.
    if (const std::shared_ptr<TVKDocument> document = manager ? manager->document() : nullptr) {
        std::weak_ptr<TVKDocument> weak = document;
        input.settings = [weak](const QString& key, const QVariant& value) {
            if (const auto doc = weak.lock()) doc->settings().setObject(value, key);
        };
    }
    input.userDefaults = m_environment.userDefaults;
    input.supportAddress = TVKDocument::kSupportAddress;
    // The import manager answers on the main thread only. Off it (after the copy) the
    // answer is "maybe": the reimport step below asks again on the main thread and
    // moves on when nothing is pending.
    input.needsReimport = [manager] { return !onMainThread() || (manager && manager->needsReimport()); };
    input.reimport = [window, manager](auto, auto done) {
        onMain(window, [manager, done](TVKFirstLaunchWindowController& controller) {
            if (manager && manager->reimportIfNecessary() && manager->downloadInProgress()) {
                // The window follows its own run and moves on when it ends.
                controller.awaitRun(manager->downloadProgress());
                return;
            }
            done();
        });
    };

    FirstLaunchUpgrade::Callbacks callbacks;
    callbacks.progressTitle = [window](const QString& title) {
        onMain(window, [title](TVKFirstLaunchWindowController& c) { c.setProgressTitle(title); });
    };
    callbacks.progressMessage = [window](const QString& message) {
        onMain(window, [message](TVKFirstLaunchWindowController& c) { c.setProgressMessage(message); });
    };
    callbacks.progressRatio = [window](std::optional<double> ratio) {
        onMain(window, [ratio](TVKFirstLaunchWindowController& c) { c.setBar(true, ratio); });
    };
    callbacks.progressBarVisible = [window](bool visible) {
        onMain(window, [visible](TVKFirstLaunchWindowController& c) { c.setBar(visible, std::nullopt); });
    };
    callbacks.finished = [window] {
        onMain(window, [](TVKFirstLaunchWindowController& c) {
            c.setNextVisible(true);
            c.nextStage();
        });
    };
    const Environment environment = m_environment;
    const bool fromPrevious = input.migrateFromPrevious;
    callbacks.failed = [window, environment, fromPrevious](const QString& message, const QString& informative, const QString&) {
        onMain(window, [window, environment, fromPrevious, message, informative](TVKFirstLaunchWindowController& c) {
            if (fromPrevious && environment.giveBackDataFolder) environment.giveBackDataFolder();
            // The stage's work is over: a quit asked for now (or kept from while it
            // ran) ends the application as the alert's answer does.
            c.setCanQuit(true);
            auto dismissed = [window] {
                if (window) quitAfterFailure(*window);
                else QCoreApplication::quit();
            };
            if (environment.showFailure) environment.showFailure(c.window(), message, informative, std::move(dismissed));
            else showFailureAlert(c.services().alerts, c.window(), message, informative, std::move(dismissed));
        });
    };
    return FirstLaunchUpgrade::create(std::move(input), std::move(callbacks));
}

bool TVKFirstLaunchUpgradeStage::setup(TVKFirstLaunchWindowController& controller) {
    if (m_ran) return false;  // at most once per onboarding
    m_upgrade = make(controller);
    if (!m_upgrade->shouldRun()) {
        m_upgrade.reset();
        return false;
    }
    controller.setNextVisible(false);
    controller.setProgressTitle(QString());
    controller.setProgressMessage(QString());
    return true;
}

void TVKFirstLaunchUpgradeStage::run(TVKFirstLaunchWindowController& controller) {
    if (!m_upgrade || m_ran) return;
    m_ran = true;
    Q_UNUSED(controller);
    m_upgrade->run();
}

void TVKFirstLaunchUpgradeStage::showFailureAlert(const std::shared_ptr<Alerts>& alerts, QWidget* window, const QString& message,
                                                  const QString& informative, std::function<void()> dismissed) {
    Alert alert;
    alert.name = QStringLiteral("UpgradeFailedAlert");
    alert.style = Alert::Style::Critical;
    alert.message = message;
    alert.information = informative;
    if (!alerts) {
        if (dismissed) dismissed();
        return;
    }
    alerts->show(window, alert, [dismissed = std::move(dismissed)](int) {
        if (dismissed) dismissed();
    });
}

void TVKFirstLaunchUpgradeStage::quitAfterFailure(TVKFirstLaunchWindowController& controller) {
    // Qt's own quit asks the windows to close, and this one refuses while the stage
    // forbids quitting: the quit would be lost and the window left on an empty page.
    controller.setCanQuit(true);
    if (const auto& quit = controller.environment().quit) quit();
    else QCoreApplication::quit();
}
