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

class DataFolderUpgrade;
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
    // The take-over of the previous major version's folder (standard data folder only)
    // copies off the main thread, with the progress window up, and the rest of the
    // start runs from the event loop once the copy ended: until then there is no
    // delegate. Every other start is whole on return.
    static std::unique_ptr<RunningApplication> start(StartOptions options);
    ~RunningApplication();

    // YES once the delegate exists.
    bool isStarted() const { return m_delegate != nullptr; }
    // Only once started.
    TarvekAppDelegate& delegate() { return *m_delegate; }
    // Quits as the Quit command does. Asked before the start ended: once it has, but a
    // take-over copy stops at once and the process ends without a window (the next
    // start takes the previous folder over again).
    void quit();
    // Null until the document is built.
    TarvekDocument* document() const;
    const QString& dataFolder() const { return m_dataFolder; }

    // Asks a running application of the data folder for a window; YES when one answered
    // (this process should then end).
    static bool reopenRunningInstance(const QString& dataFolder);

private:
    struct TakeOver;

    RunningApplication();
    // The copy on a worker thread; finishes the start on the main thread after it.
    void takeOverInBackground(std::shared_ptr<DataFolderUpgrade> upgrade);
    // Everything after the data folder is there.
    void finishStart(bool previousVersionFound, bool tookOver, const QString& previousDataFolder);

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
    // The running take-over copy, its window and the receiver of its end.
    std::unique_ptr<TakeOver> m_takeOver;
    bool m_quitAsked = false;
};

// A quit signal while the application starts: closes the start-up alert when it shows
// (the process then ends). Main thread.
void dismissStartupAlertAtQuit();

// Gives the document the windows' pieces: the modules, the account-window factory and
// the menu bar of each window.
void wireDocument(TarvekDocument& document, TarvekAppDelegate& delegate);

}  // namespace desktop
