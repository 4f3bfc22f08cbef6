#pragma once
// What the process entry builds, in one place, so that tests start the application
// in-process exactly as main does: the delegate with its menu, the data folder (taken
// over from the previous major version on the first start), the remote services, the
// document built off the main thread, the module and window factories, and the reopen
// channel. Main thread.

#include "common/services/remote/remote_config.h"
#include "platform/net/network_reachability.h"
#include "platform/net/updater.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ReopenChannel;
class RemoteServices;
class TarvekAppDelegate;
class TarvekDocument;

namespace platform {
class UserDefaults;
namespace net {
class NetworkReachability;
class Updater;
}
}  // namespace platform

namespace desktop {

struct StartOptions {
    // Empty: the standard data folder (upgraded from the previous version when due).
    QString dataFolder;
    // Empty: the build's addresses with the environment's over them.
    std::optional<RemoteConfig> remotes;
    // Null: the standard user defaults.
    platform::UserDefaults* defaults = nullptr;
    // Null: the system's.
    std::unique_ptr<platform::net::NetworkReachability> reachability;
    // Listen for a second start that asks for a window.
    bool listenForReopen = true;

    // "--data-folder DIR" from the command line; a usage error in *error.
    static std::optional<StartOptions> fromArguments(const QStringList& arguments, QString* error);
};

class RunningApplication {
public:
    // Builds everything and starts the document's creation; the delegate opens the
    // windows once it is built. Ends the process (in the start-up alert) when the data
    // folder or the addresses cannot be had.
    static std::unique_ptr<RunningApplication> start(StartOptions options);
    ~RunningApplication();

    TarvekAppDelegate& delegate() { return *m_delegate; }
    // Null until the document is built.
    TarvekDocument* document() const;
    const QString& dataFolder() const { return m_dataFolder; }

    // Asks a running application of the data folder for a window; YES when one answered
    // (this process should then end).
    static bool reopenRunningInstance(const QString& dataFolder);

private:
    RunningApplication() = default;

    StartOptions m_options;
    QString m_dataFolder;
    std::shared_ptr<const RemoteServices> m_remotes;
    std::unique_ptr<platform::net::NetworkReachability> m_reachability;
    std::unique_ptr<TarvekAppDelegate> m_delegate;
    std::unique_ptr<ReopenChannel> m_reopen;
    std::unique_ptr<platform::net::Updater> m_updater;
    // The standard data folder, taken over from the previous major version at this
    // start, goes when the process ends: the upgrade of its data failed.
    bool m_giveBackDataFolder = false;
};

// A quit signal while the application starts: closes the start-up alert (the process
// then ends). Main thread.
void quitWhileStarting();

// Gives the document the windows' pieces: the modules, the account-window factory and
// the menu bar of each window.
void wireDocument(TarvekDocument& document, TarvekAppDelegate& delegate);

}  // namespace desktop
