#pragma once
// SIGTERM (a logout, a shutdown), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal that started it closed) ask the application to quit as its Quit command
// does, so the quit save runs and the store closes whole instead of the process
// dying with the store's log beside it.
//
// The handler only writes the signal's number to one end of a socket pair (what a
// signal handler may do); a notifier on the other end runs the quit on the main
// thread from the event loop. One object at a time; main thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace desktop {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; each signal then runs `quit` from the event loop.
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    // Gives the signals back their default action.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // NO when the handlers could not be installed (the signals then end the process).
    bool isListening() const { return m_notifier != nullptr; }

private:
    void readSignals();

    std::function<void()> m_quit;
    int m_sockets[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace desktop
