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
        platform::UserDefaults* userDefaults = nullptr;  // the standard ones when null
        // Shows the failure alert; null: showFailureAlert, which quits once it is dismissed.
        std::function<void(QWidget* window, const QString& message, const QString& informative)> showFailure;
        // The upgrade of the previous version's data failed: the data folder is to be
        // given back once the store is closed, so that the next start tries again.
        std::function<void()> giveBackDataFolder;
    };

    explicit TVKFirstLaunchUpgradeStage(Environment environment);
    ~TVKFirstLaunchUpgradeStage() override;

    bool setup(TVKFirstLaunchWindowController& controller) override;
    void run(TVKFirstLaunchWindowController& controller) override;

    // The alert and the quit that end a failed upgrade.
    static void showFailureAlert(const std::shared_ptr<Alerts>& alerts, QWidget* window, const QString& message,
                                 const QString& informative);

private:
    std::shared_ptr<FirstLaunchUpgrade> make(TVKFirstLaunchWindowController& controller);

    Environment m_environment;
    std::shared_ptr<FirstLaunchUpgrade> m_upgrade;
    bool m_ran = false;
};
