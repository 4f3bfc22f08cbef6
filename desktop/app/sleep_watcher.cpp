/*
 * Turns the PrepareForSleep signal on the system bus into two callbacks, one before the machine
 * sleeps and one after it wakes.
 */
#include "desktop/app/sleep_watcher.h"

#include <QDBusConnection>

SleepWatcher::SleepWatcher(std::function<void()> willSleep, std::function<void()> didWake, QObject* parent)
    : QObject(parent), m_willSleep(std::move(willSleep)), m_didWake(std::move(didWake)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // SLOT() names the method as text, so a renamed or retyped prepareForSleep would still compile
    // but leave m_listening false.
    m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    // The same signal announces both: true before sleeping, false after waking.
    const auto& call = sleeping ? m_willSleep : m_didWake;
    if (call) call();
}
