/*
 * Measures how late a short repeating timer fires on the main thread and keeps the figures in a
 * small text file. tick() turns each gap into a pause and updates the counters, while a second
 * timer collects header changes through readHeaders() and calls write(). Both timers run on the
 * thread they measure, so during a pause the file stays as it was last written.
 */
#include "desktop/app/main_thread_pauses.h"

#include "desktop/kit/background_views.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QWidget>

#include <cstdio>

namespace {

constexpr qint64 kPausesNotableMs = 100;
constexpr qint64 kPausesLongMs = 1000;
// Enough for every download of a benchmark, never a growing list.
constexpr qsizetype kPausesHeaderChangesKept = 400;

// Wall-clock time, for the stamps in the file only. Gaps are measured with QElapsedTimer, so
// setting the system clock does not normally show up as a pause.
qint64 pausesClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

MainThreadPauses::MainThreadPauses(const QString& file, int intervalMs, QObject* parent)
    : QObject(parent), m_file(file), m_interval(intervalMs), m_startedAt(pausesClockMs()) {
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.setInterval(m_interval);
    connect(&m_ticks, &QTimer::timeout, this, &MainThreadPauses::tick);
    m_ticks.start();
    m_writes.setInterval(500);
    connect(&m_writes, &QTimer::timeout, this, [this] {
        readHeaders();
        write();
    });
    m_writes.start();
    // Started here so that the first tick measures the time from construction to the event loop.
    m_sinceTick.start();
    // Leaves a file at once, with last_tick_at 0 until the loop runs.
    write();
}

// The headers are not read again here, so a change since the last half-second turn is not
// recorded.
MainThreadPauses::~MainThreadPauses() { write(); }

MainThreadPauses* MainThreadPauses::startFromEnvironment(QObject* parent) {
    const QString file = qEnvironmentVariable(kEnvironmentVariable);
    if (file.isEmpty()) return nullptr;
    return new MainThreadPauses(file, 10, parent);
}

void MainThreadPauses::tick() {
    const qint64 elapsed = m_sinceTick.restart();
    m_lastTickAt = pausesClockMs();
    if (!m_loopRan) {
        // The start ran before the event loop did: no window waited for it.
        m_loopRan = true;
        // Returning here keeps the start out of the longest pause and both counters.
        m_beforeLoop = elapsed;
        return;
    }
    // With an interval of 10, a gap of 260 ms is a pause of 250 and counts once; a gap of 1510 ms
    // is a pause of 1500 and counts in both counters.
    const qint64 pause = elapsed - m_interval;
    if (pause > kPausesNotableMs) ++m_overTenth;
    if (pause > kPausesLongMs) ++m_overSecond;
    if (pause > m_longest) {
        m_longest = pause;
        m_longestAt = m_lastTickAt;
        // Smaller records wait for the half-second timer, so ordinary jitter does not cause file
        // writes.
        if (pause > kPausesNotableMs) write();
    }
}

void MainThreadPauses::readHeaders() {
    // As a reader hears them: each visible header's accessible name and value.
    QStringList headers;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (TVKHeaderView* header : window->findChildren<TVKHeaderView*>()) {
            if (!header->isVisible()) continue;
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(header);
            if (!node) continue;
            headers << node->text(QAccessible::Name) + QLatin1Char('\t') + node->text(QAccessible::Value);
        }
    }
    if (headers == m_lastHeaders) return;
    const QString at = QString::number(pausesClockMs());
    // Only new or altered lines are logged. A header that disappears leaves no entry, but is
    // logged again if it returns, since the comparison is with the last reading alone.
    for (const QString& header : headers)
        if (!m_lastHeaders.contains(header)) m_headerChanges << at + QLatin1Char(' ') + header;
    // Drops the oldest entries: of 405, the first 5 go.
    if (m_headerChanges.size() > kPausesHeaderChangesKept)
        m_headerChanges.remove(0, m_headerChanges.size() - kPausesHeaderChangesKept);
    m_lastHeaders = headers;
}

void MainThreadPauses::write() const {
    // Replaced by a rename, without a sync: a busy disk must not make pauses of its own.
    const QString part = m_file + QStringLiteral(".part");
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QString text;
    const auto line = [&text](const char* key, qint64 value) {
        text += QLatin1String(key) + QLatin1Char(' ') + QString::number(value) + QLatin1Char('\n');
    };
    line("interval_ms", m_interval);
    line("started_at", m_startedAt);
    line("last_tick_at", m_lastTickAt);
    line("before_event_loop_ms", m_beforeLoop);
    line("longest_pause_ms", m_longest);
    line("longest_pause_at", m_longestAt);
    line("pauses_over_100ms", m_overTenth);
    line("pauses_over_1000ms", m_overSecond);
    for (const QString& change : m_headerChanges) text += QStringLiteral("header ") + change + QLatin1Char('\n');
    const bool written = out.write(text.toUtf8()) >= 0;
    out.close();
    // std::rename replaces an existing file on POSIX, where QFile::rename would refuse. After a
    // failed write the previous file stays in place.
    if (written) std::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_file).constData());
}
