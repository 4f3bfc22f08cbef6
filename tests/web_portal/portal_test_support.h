#pragma once
// What the driver's tests share: waiting on the event loop, a delegate that
// records what the run told it, and a capture of the process's log lines.
#include "common/web_portal/web_scraper.h"

#include <QEventLoop>
#include <QMutex>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace portal_test {

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 15000) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

struct Recorder : WebScraperDelegate {
    void finishedWithScraper(WebScraper*) override { ++finished; }
    void errorWithScraper(const platform::Error& error, WebScraper*) override { errors << error; }
    void warningWithScraper(const QString& title, const QString&, WebScraper*) override { warnings << title; }
    void authenticationSuccessfulWithScraper(WebScraper*) override { ++accepted; }
    void authenticationFailedWithMessage(const QString& message, WebScraper*) override { refused << message; }
    bool ended() const { return finished > 0 || !errors.isEmpty() || !refused.isEmpty(); }
    QString firstError() const { return errors.isEmpty() ? QString() : errors.first().localizedDescription(); }
    int finished = 0;
    int accepted = 0;
    QList<platform::Error> errors;
    QStringList warnings;
    QStringList refused;
};

class LogLines {
public:
    LogLines() {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() { qInstallMessageHandler(s_previous); }
    static QStringList lines() {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker lock(&s_mutex);
        s_lines << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

}  // namespace portal_test
