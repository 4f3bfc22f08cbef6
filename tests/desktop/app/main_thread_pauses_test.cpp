// The benchmarks' main-thread pause instrument: a main thread held busy shows as a
// pause at least as long, the start before the event loop is told apart, a visible
// header is written as a reader hears it, and the figures reach the file while the
// application runs and when the instrument goes.
#include "desktop/app/main_thread_pauses.h"
#include "desktop/modules/common/account_header.h"

#include "support/wait_for.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The figure of a "key value" line of the instrument's file; -1 without one.
qint64 pausesFigure(const QString& file, const QString& key) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
    for (const QByteArray& line : in.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + ' ')) return line.mid(key.size() + 1).toLongLong();
    return -1;
}

QString pausesFileText(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(in.readAll()) : QString();
}

}  // namespace

TEST(MainThreadPauses, ABlockedMainThreadShowsAPauseAtLeastAsLongAndTheStartApart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("pauses");
    constexpr int kInterval = 10;
    constexpr qint64 kStart = 3000, kBlock = 400;
    auto pauses = std::make_unique<MainThreadPauses>(file, kInterval);
    // The start holds the main thread before the event loop first runs.
    QThread::msleep(kStart);
    ASSERT_SOON(pausesFigure(file, "last_tick_at") > 0);
    EXPECT_GE(pausesFigure(file, "before_event_loop_ms"), kStart);

    QTimer::singleShot(0, [] { QThread::msleep(kBlock + kInterval); });
    ASSERT_SOON(pauses->longestPauseMs() >= kBlock);
    // Not the start's (some room for a loaded machine's own pauses).
    EXPECT_LT(pauses->longestPauseMs(), kStart - 1000);
    EXPECT_GE(pauses->pausesOver(100), 1);
    // Written at once, before the next regular write.
    EXPECT_GE(pausesFigure(file, "longest_pause_ms"), kBlock);
    EXPECT_GT(pausesFigure(file, "longest_pause_at"), 0);

    // The last word when it goes, as at a quit.
    QFile::remove(file);
    pauses.reset();
    EXPECT_GE(pausesFigure(file, "longest_pause_ms"), kBlock);
}

TEST(MainThreadPauses, AVisibleHeaderIsWrittenAsAReaderHearsItAtEachChange) {
    QTemporaryDir dir;
    const QString file = dir.filePath("pauses");
    MainThreadPauses pauses(file, 10);
    TVKAccountHeaderController header;
    header.setHeaderTitle("Dashboard");
    QWidget window;
    header.view()->setParent(&window);
    window.show();
    ASSERT_SOON(pausesFileText(file).contains(" Dashboard\t0 total sales, $0 total revenue\n"));

    header.setShowProductTotals(false);
    header.setUnitsString("12");
    header.setUnitsTitle("units");
    ASSERT_SOON(pausesFileText(file).contains(" Dashboard\t12 units, $0 total revenue\n"));
    // Each change once, the earlier first; a hidden header is not heard.
    const QString text = pausesFileText(file);
    EXPECT_EQ(text.count("Dashboard\t"), 2);
    EXPECT_LT(text.indexOf("0 total sales"), text.indexOf("12 units"));
    window.hide();
    header.setUnitsString("13");
    // A regular write that began after the hide (they come twice a second).
    const qint64 hidden = QDateTime::currentMSecsSinceEpoch();
    ASSERT_SOON(pausesFigure(file, "last_tick_at") > hidden + 600);
    EXPECT_FALSE(pausesFileText(file).contains("13 units"));
}
