#pragma once
// The machine's sleep and wake as the session manager announces them over D-Bus
// (org.freedesktop.login1, PrepareForSleep). Without a system bus or a session
// manager it stays silent. Main thread.

#include <QObject>

#include <functional>

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    SleepWatcher(std::function<void()> willSleep, std::function<void()> didWake, QObject* parent = nullptr);
    // Whether the announcements can be heard.
    bool listening() const { return m_listening; }

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> m_willSleep;
    std::function<void()> m_didWake;
    bool m_listening = false;
};
