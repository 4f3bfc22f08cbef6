#pragma once
// A measuring instrument for benchmarks, off unless the environment names a file
// (TARVEK_MAIN_THREAD_PAUSES=FILE): a timer on the main thread ticks every few
// milliseconds, and a gap between two ticks beyond the interval is a time the main
// thread answered no event (a pause). It keeps the longest pause and when it ended,
// the count of pauses over 100 ms and over a second, and the time of the last tick,
// so that a pause still going on shows as a last tick that grows old. It also keeps
// what a reader hears of each visible account header (its accessible name and
// value) whenever that changes.
//
// The file is written whole (replaced, never half-written) whenever the longest
// pause grows, twice a second and when the instrument goes, so that a run ended by a
// quit or a signal still leaves its figures. Lines of "key value"; times are
// milliseconds since the epoch:
//   interval_ms 10 / started_at T / last_tick_at T / before_event_loop_ms N
//   longest_pause_ms N / longest_pause_at T / pauses_over_100ms N / pauses_over_1000ms N
//   header T NAME<TAB>VALUE        (one line per change, oldest first)
// The time before the event loop first runs (the start, which shows no window yet)
// is given apart and is no pause.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class MainThreadPauses : public QObject {
    Q_OBJECT
public:
    static constexpr char kEnvironmentVariable[] = "TARVEK_MAIN_THREAD_PAUSES";

    MainThreadPauses(const QString& file, int intervalMs, QObject* parent = nullptr);
    ~MainThreadPauses() override;

    // The instrument on the file the environment names, or null when it names none.
    static MainThreadPauses* startFromEnvironment(QObject* parent);

    qint64 longestPauseMs() const { return m_longest; }
    qint64 pausesOver(qint64 ms) const { return ms >= 1000 ? m_overSecond : m_overTenth; }
    void write() const;

private:
    void tick();
    void readHeaders();

    QString m_file;
    int m_interval;
    QTimer m_ticks;
    QTimer m_writes;
    QElapsedTimer m_sinceTick;
    bool m_loopRan = false;
    qint64 m_startedAt = 0;
    qint64 m_beforeLoop = 0;
    qint64 m_lastTickAt = 0;
    qint64 m_longest = 0;
    qint64 m_longestAt = 0;
    qint64 m_overTenth = 0;
    qint64 m_overSecond = 0;
    QStringList m_lastHeaders;
    QStringList m_headerChanges;
};
