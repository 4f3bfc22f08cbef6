#include "desktop/app/quit_signals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace desktop {

namespace {

// SIGHUP: the terminal that started the application went away.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end, read by the handler: an atomic int is safe to read there.
std::atomic<int> s_writeEnd{-1};

void onSignal(int number) {
    const int saved = errno;
    const int fd = s_writeEnd.load();
    if (fd >= 0) {
        const char byte = char(number);
        // A full pair already holds a quit that has not been read: this one adds nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), m_quit(std::move(quit)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0) {
        qWarning("Tarvek cannot listen for the signals that end it: %s", std::strerror(errno));
        m_sockets[0] = m_sockets[1] = -1;
        return;
    }
    s_writeEnd.store(m_sockets[0]);
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSignals(); });

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts go on; the event loop sees the byte.
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kQuitSignals) ::sigaction(number, &action, nullptr);
    s_writeEnd.store(-1);
    delete m_notifier;
    for (int& fd : m_sockets) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void QuitSignals::readSignals() {
    // Several signals before the loop came round ask for one quit.
    char bytes[64];
    bool asked = false;
    while (::read(m_sockets[1], bytes, sizeof bytes) > 0) asked = true;
    if (asked && m_quit) m_quit();
}

}  // namespace desktop
