#pragma once
// Starting the application while it already runs reopens it: the new process tells
// the running one and ends, and the running one opens an account window when none is
// visible. (Closing the last window does not quit, so this is how a person gets a
// window back.) The channel is a local socket in the user's private temporary
// folder (mode 0700, see temporary_folder.h), never at a shared path; each side
// checks that the other is a process of the same user before it acts on it, so
// another user can neither end a start nor ask for windows. Main thread.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class ReopenChannel : public QObject {
    Q_OBJECT
public:
    // The channel's socket path for this user and data folder; empty when the user
    // has no private folder for it (then nothing listens and nothing is asked).
    static QString channelName(const QString& dataFolder);

    // YES when a running process took the request (this one should end).
    static bool askRunningInstanceToReopen(const QString& name, int timeoutMs = 1000);

    explicit ReopenChannel(QObject* parent = nullptr);
    ~ReopenChannel() override;

    // Listens under the name (a stale socket left by a killed process is replaced);
    // `reopen` runs for every request. NO when it cannot listen.
    bool listen(const QString& name, std::function<void()> reopen);

private:
    QLocalServer* m_server = nullptr;
    std::function<void()> m_reopen;
};
