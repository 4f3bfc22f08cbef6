/*
 * Checks a profiler that keeps one timing record per name, and the log lines it writes. A start
 * creates or reuses the record and counts a call, and a stop adds the time since the latest start
 * to the total, minimum and maximum. Records come back as copies in an optional, empty for an
 * unknown name, so a test can compare an earlier state with a later one. The scope class does the
 * start and stop for a class and a method on the shared default profiler, which has to be cleared
 * around its test.
 */
#include "shelf/common/framework/utilities/system/profiler.h"

#include <QStringList>
#include <QThread>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

// Collects the log lines for one scope.
class LogCapture {
public:
    LogCapture() {
        // The lines are static and shared by all captures, so a new one begins by emptying them.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_lines.append(message); }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// The names of the figure lines, in the order written.
QStringList namesWritten(const QStringList& lines) {
    QStringList names;
    // A figure line starts with the quoted name, so the part between the first two quotes is the
    // name: "'a-mid' -- total ..." gives "a-mid". Headers and context texts are passed over.
    for (const QString& line : lines)
        if (line.startsWith(u'\'')) names.append(line.section(u'\'', 1, 1));
    return names;
}

}  // namespace

TEST(Profiler, RecordsCountCallsAndMeasureFromTheLatestStart) {
    KXProfiler profiler;
    profiler.startTime("load", "first text");
    QThread::msleep(200);
    // Timed around the second start by the test's own clock: however slow the
    // machine, a time from the first start would be 200 ms longer.
    const auto secondStart = std::chrono::steady_clock::now();
    profiler.startTime("load", "ignored text");  // starts over
    QThread::msleep(5);
    const std::optional<KXTimer> load = profiler.endTime("load");
    // Read after the stop, as secondStart was read before the start, so this span encloses the
    // measured one and is a true upper limit.
    const double sinceSecondStart = std::chrono::duration<double>(std::chrono::steady_clock::now() - secondStart).count();
    ASSERT_TRUE(load);
    EXPECT_EQ(load->numberOfCalls(), 2u);
    EXPECT_EQ(load->additionalData(), "first text");
    // One millisecond less than the sleep, as room for clock differences.
    EXPECT_GE(load->totalTime(), 0.004);
    EXPECT_LE(load->totalTime(), sinceSecondStart);  // not from the first start
    // Two starts but only one stop have given one measured time, so minimum, maximum and total are
    // the same.
    EXPECT_EQ(load->minTime(), load->totalTime());
    EXPECT_EQ(load->maxTime(), load->totalTime());
    // A null start date marks a record that is not running.
    EXPECT_TRUE(load->startDate().isNull());

    // A stop with nothing running adds no time.
    const std::optional<KXTimer> again = profiler.endTime("load");
    EXPECT_EQ(again->totalTime(), load->totalTime());

    // An empty start and stop should take far less than the 5 ms before, so it may lower the
    // minimum but leaves the maximum.
    profiler.startTime("load");
    profiler.endTime("load");
    const std::optional<KXTimer> third = profiler.timer("load");
    EXPECT_EQ(third->numberOfCalls(), 3u);
    EXPECT_LE(third->minTime(), load->minTime());
    EXPECT_EQ(third->maxTime(), load->maxTime());
}

TEST(Profiler, EndingANameNeverStartedAnswersNoneAndChangesNothing) {
    KXProfiler profiler;
    profiler.startTime("a");
    EXPECT_FALSE(profiler.endTime("never"));
    // Ending an unknown name must not create a record for it.
    EXPECT_EQ(profiler.timersInOrderOfCreation().size(), 1);
    EXPECT_FALSE(profiler.timer("never"));
}

TEST(Profiler, BlockFormEndsTheNameAlsoWhenTheBlockThrows) {
    KXProfiler profiler;
    int runs = 0;
    profiler.startTime("block", [&] { ++runs; });
    // The exception has to reach the caller unchanged, with the timer stopped on the way out.
    EXPECT_THROW(profiler.startTime("block", [] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(runs, 1);
    const std::optional<KXTimer> record = profiler.timer("block");
    EXPECT_EQ(record->numberOfCalls(), 2u);
    // This shows that the throwing run was ended too; the minimum below could come from the first
    // run alone.
    EXPECT_TRUE(record->startDate().isNull());
    EXPECT_LT(record->minTime(), KXTimer::kInitialMinTime);
}

TEST(Profiler, OutputWritesHeaderRecordsAndFooterInTheAskedOrder) {
    KXProfiler empty;
    {
        LogCapture log;
        empty.output();
        EXPECT_EQ(log.lines(), (QStringList{KXProfiler::kHeader, KXProfiler::kFooter}));
    }

    KXProfiler profiler;
    profiler.startTime("b-short");
    profiler.endTime("b-short");
    profiler.startTime("c-long", "context of c");
    QThread::msleep(60);
    profiler.endTime("c-long");
    profiler.startTime("a-mid");
    QThread::msleep(15);
    profiler.endTime("a-mid");

    LogCapture log;
    profiler.outputOrderedByCreationTime();
    EXPECT_EQ(namesWritten(log.lines()), (QStringList{"b-short", "c-long", "a-mid"}));
    EXPECT_EQ(log.lines().first(), KXProfiler::kHeader);
    EXPECT_EQ(log.lines().last(), KXProfiler::kFooter);
    // Each record's text comes just before its figures.
    EXPECT_EQ(log.lines().at(log.lines().indexOf("context of c") + 1).section(u'\'', 1, 1), "c-long");

    // Clears the lines that the capture above shares, so from here on both show only the new
    // output. The captures are destroyed in reverse order, and each puts back the handler it
    // found.
    LogCapture byName;
    profiler.outputOrderedByIdentifier();
    EXPECT_EQ(namesWritten(byName.lines()), (QStringList{"a-mid", "b-short", "c-long"}));

    // Longest first, as the records measured them: a busy machine can stretch the short
    // one past the others.
    QStringList longestFirst{"b-short", "c-long", "a-mid"};
    // Sorting upwards and then reversing puts records with an equal maximum in reverse order of
    // creation. A direct downward sort would leave them in order of creation and could differ from
    // the output.
    std::stable_sort(longestFirst.begin(), longestFirst.end(), [&](const QString& a, const QString& b) {
        return profiler.timer(a)->maxTime() < profiler.timer(b)->maxTime();
    });
    std::reverse(longestFirst.begin(), longestFirst.end());
    LogCapture byMax;
    profiler.output();
    EXPECT_EQ(namesWritten(byMax.lines()), longestFirst);

    profiler.clearTimers();
    EXPECT_TRUE(profiler.timersInOrderOfCreation().isEmpty());
}

TEST(Profiler, RecordFigures) {
    KXTimer never("idle");
    {
        LogCapture log;
        never.output();
        EXPECT_EQ(log.lines(), QStringList{"nothing to output for 'idle'"});
    }

    KXTimer running("running", "extra");
    // A start alone counts the call but adds no time: total, average and maximum stay 0, and the
    // minimum still shows its initial figure.
    running.start();  // never stopped
    LogCapture log;
    running.output();
    EXPECT_EQ(log.lines(), (QStringList{"extra",
                                        "'running' -- total seconds: 0.000000 calls: 1 calls average time: 0.000000 "
                                        "maxTime: 0.000000 minTime: 978307200.000000"}));

    KXTimer a("a"), b("b");
    // Neither record has a time yet, so they are equal; after the pause and stop, a ranks above b.
    EXPECT_EQ(a.compare(b), 0);
    a.start();
    QThread::msleep(2);
    a.stop();
    EXPECT_EQ(a.compare(b), 1);
    EXPECT_EQ(b.compare(a), -1);
}

TEST(Profiler, ScopeTimesTheClassAndTheMethodOnTheDefaultProfiler) {
    // The default profiler is shared by the whole process, so records left by other code would
    // upset the count of two below.
    KXProfiler::defaultProfiler().clearTimers();
    {
        KXProfileScope scope("ReportParser", "parseLine");
        QThread::msleep(5);
        // Both running inside the scope.
        EXPECT_FALSE(KXProfiler::defaultProfiler().timer("parseLine")->startDate().isNull());
    }
    { KXProfileScope scope("ReportParser", "parseLine"); }

    const QList<KXTimer> records = KXProfiler::defaultProfiler().timersInOrderOfCreation();
    ASSERT_EQ(records.size(), 2);
    // The class is started before the method, so its record is the first created.
    EXPECT_EQ(records[0].identifier(), "time spent in class: ReportParser");
    EXPECT_EQ(records[1].identifier(), "parseLine");
    for (const KXTimer& record : records) {
        EXPECT_EQ(record.numberOfCalls(), 2u);
        EXPECT_TRUE(record.startDate().isNull());
        EXPECT_GE(record.totalTime(), 0.004);
    }
    // The class is timed around the method.
    EXPECT_GE(records[0].totalTime(), records[1].totalTime());

    // The static shortcut must empty the same profiler that defaultProfiler() returns.
    KXProfiler::clearDefaultTimers();
    EXPECT_TRUE(KXProfiler::defaultProfiler().timersInOrderOfCreation().isEmpty());
}
