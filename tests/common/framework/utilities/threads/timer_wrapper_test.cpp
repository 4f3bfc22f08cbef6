/*
 * Checks a timer wrapper that runs a block on the thread that scheduled it. A schedule holds its
 * own reference to the wrapper, so a running timer survives its owner letting go; invalidating it,
 * or the single firing of a one-time timer, gives that reference up. The tests use weak pointers
 * to see when the wrapper dies. Waiting goes through QTest because timers fire only while the
 * event loop runs.
 */
#include "common/framework/utilities/threads/timer_wrapper.h"

#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

TEST(TimerWrapper, InvalidateBeforeTheFirstFiringNeverRunsTheBlock) {
    int runs = 0;
    auto wrapper = tvk_wrapperForScheduledTimerWithTimerInterval(0.02, QVariant(), true, [&](TVKTimerWrapper&) { ++runs; });
    ASSERT_TRUE(wrapper->isValid());
    wrapper->invalidate();
    EXPECT_FALSE(wrapper->isValid());
    // Invalidating also drops the block, and with it whatever the block has captured.
    EXPECT_FALSE(wrapper->timeBlock());
    // Gives the event loop time in which a timer still active would fire.
    QTest::qWait(120);
    EXPECT_EQ(runs, 0);
}

TEST(TimerWrapper, RepeatingTimerFiresOnTheSchedulingThreadWithItsUserInfoUntilInvalidated) {
    int runs = 0;
    QVariant seen;
    QThread* firedOn = nullptr;
    auto wrapper =
        tvk_wrapperForScheduledTimerWithTimerInterval(0.01, QStringLiteral("status"), true, [&](TVKTimerWrapper& timer) {
            ++runs;
            seen = timer.userInfo();
            firedOn = QThread::currentThread();
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs >= 3; }, 5000));
    EXPECT_EQ(seen.toString(), "status");
    EXPECT_EQ(firedOn, QThread::currentThread());

    // The block refers to local variables of this test, so the timer has to stop before they go
    // away.
    wrapper->invalidate();
    const int stoppedAt = runs;
    QTest::qWait(60);
    EXPECT_EQ(runs, stoppedAt);
}

TEST(TimerWrapper, ScheduledTimerKeepsItsWrapperAliveUntilInvalidatedFromItsBlock) {
    int runs = 0;
    // Observes the wrapper without keeping it alive.
    std::weak_ptr<TVKTimerWrapper> watch;
    {
        auto wrapper = tvk_wrapperForScheduledTimerWithTimerInterval(0.01, QVariant(), true, [&](TVKTimerWrapper& timer) {
            // The first firing makes runs 1, the second makes it 2 and invalidates. The wrapper
            // and the block must survive until this call returns.
            if (++runs == 2) timer.invalidate();  // the block drops itself while it runs
        });
        watch = wrapper;
    }  // the owner lets go; the schedule keeps it
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(runs, 2);
}

TEST(TimerWrapper, OneTimeTimerFiresOnceThenBelongsToItsOwnerAlone) {
    int runs = 0;
    auto wrapper = tvk_wrapperForScheduledTimerWithTimerInterval(0.01, QVariant(), false, [&](TVKTimerWrapper&) { ++runs; });
    std::weak_ptr<TVKTimerWrapper> watch = wrapper;
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
    QTest::qWait(60);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(wrapper->isValid());
    // After the firing this was the last reference, so the wrapper is destroyed at once.
    wrapper.reset();
    EXPECT_TRUE(watch.expired());

    // A zero interval is taken as the shortest one, not as "every pass of the loop".
    int zeroRuns = 0;
    auto zero = tvk_wrapperForScheduledTimerWithTimerInterval(0, QVariant(), false, [&](TVKTimerWrapper&) { ++zeroRuns; });
    EXPECT_GE(zero->timer()->interval(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return zeroRuns == 1; }, 5000));
}

TEST(TimerWrapper, CallTimeBlockWithoutABlockDoesNothing) {
    auto wrapper = tvk_wrapperForScheduledTimerWithTimerInterval(60, QVariant(), false, nullptr);
    // With no block set, the call must simply return.
    wrapper->callTimeBlock();
    int runs = 0;
    wrapper->setTimeBlock([&](TVKTimerWrapper&) { ++runs; });
    // Runs the block directly, with no event loop and no wait for the interval.
    wrapper->callTimeBlock();
    EXPECT_EQ(runs, 1);
    // The long timer is still scheduled with a block that refers to runs, so it is ended before
    // runs goes out of scope.
    wrapper->invalidate();
}
