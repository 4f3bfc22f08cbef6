#pragma once
// Stage 1 of the first-launch window: the previous version's data upgraded and copied
// into the store, then the stored reports imported again, or only a pending reimport.
// The work is FirstLaunchUpgrade's; this shows it on the window's progress page and
// ends the application after the failure alert. Main thread.

#include "desktop/dialogs/first_launch/first_launch_window_controller.h"

#include <functional>
#include <memory>

class FirstLaunchUpgrade;
class QWidget;

namespace platform {
class UserDefaults;
}

class TVKFirstLaunchUpgradeStage : public FirstLaunchUpgradeStage {
public:
    struct Environment {
        QString dataFolder;
        // The previous major version's data folder the upgrade takes its database
        // from afresh; empty: the data folder's copy as it is.
        QString previousDataFolder;
        platform::UserDefaults* userDefaults = nullptr;  // the standard ones when null
        // Shows the failure alert and calls `dismissed` once it is; null: showFailureAlert.
        // The stage then ends the application.
        std::function<void(QWidget* window, const QString& message, const QString& informative, std::function<void()> dismissed)>
            showFailure;
        // The upgrade of the previous version's data failed: the data folder is to be
        // given back once the store is closed, so that the next start tries again.
        std::function<void()> giveBackDataFolder;
    };

    explicit TVKFirstLaunchUpgradeStage(Environment environment);
    ~TVKFirstLaunchUpgradeStage() override;

    bool setup(TVKFirstLaunchWindowController& controller) override;
    void run(TVKFirstLaunchWindowController& controller) override;

    // The alert that ends a failed upgrade; `dismissed` runs once the person answered it.
    static void showFailureAlert(const std::shared_ptr<Alerts>& alerts, QWidget* window, const QString& message,
                                 const QString& informative, std::function<void()> dismissed);
    // The end of a failed upgrade: the stage is over, so quitting is allowed again, and
    // the application quits through its own road (the quit save, the store closed).
    static void quitAfterFailure(TVKFirstLaunchWindowController& controller);

private:
    std::shared_ptr<FirstLaunchUpgrade> make(TVKFirstLaunchWindowController& controller);

    Environment m_environment;
    std::shared_ptr<FirstLaunchUpgrade> m_upgrade;
    bool m_ran = false;
};
