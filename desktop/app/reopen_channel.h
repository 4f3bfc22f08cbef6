#pragma once
// Starting the application while it already runs reopens it: the new process tells
// the running one and ends, and the running one opens an account window when none is
// visible. (Closing the last window does not quit, so this is how a person gets a
// window back.) The channel is a local socket private to the user. Main thread.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class ReopenChannel : public QObject {
    Q_OBJECT
public:
    // The channel's name for this user and data folder.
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
