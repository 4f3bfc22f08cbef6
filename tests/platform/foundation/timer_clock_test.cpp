/*
 * Checks that Clock::current follows nested scopes and that Timer and the main queue obey
 * whichever clock is installed. The first timer tests run on real time and wait in the Qt event
 * loop, so they leave slack for slow machines. The later ones install a ManualClock and move it by
 * hand, which makes firing times exact and hours pass at once.
 */
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/timer.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using platform::Clock;
using platform::Date;
using platform::Timer;

TEST(Clock, ScopesInstallAndRestore) {
    EXPECT_EQ(&Clock::current(), &Clock::system());
    const double drift = Clock::system().now().secondsSince(Date::now());
    EXPECT_LT(std::abs(drift), 1.0);
    ManualClock outer, inner(Date::fromReferenceSeconds(5));
    {
        // Scopes nest: ending the inner one must bring back the outer clock, not the system clock.
        Clock::Scope a(outer);
        EXPECT_EQ(&Clock::current(), &outer);
        {
            Clock::Scope b(inner);
            EXPECT_EQ(Clock::current().now(), Date::fromReferenceSeconds(5));
        }
        EXPECT_EQ(&Clock::current(), &outer);
    }
    EXPECT_EQ(&Clock::current(), &Clock::system());
}

TEST(Timer, OneShotRepeatingAndCancelOnQtTimers) {
    QElapsedTimer elapsed;
    elapsed.start();
    int once = 0, repeated = 0;
    qint64 onceAt = -1;
    Timer oneShot, repeating, cancelled;
    oneShot.start(60ms, false, [&] {
        ++once;
        onceAt = elapsed.elapsed();
    });
    repeating.start(20ms, true, [&] {
        if (++repeated == 3) repeating.cancel();  // cancelling from its own callback
    });
    // Stays pending for a moment before being cancelled, so a cancel that came too late would fail
    // the test from inside the callback.
    cancelled.start(30ms, false, [&] { ADD_FAILURE() << "cancelled timer fired"; });
    cancelled.cancel();
    EXPECT_TRUE(oneShot.isActive());
    EXPECT_FALSE(cancelled.isActive());

    EXPECT_TRUE(QTest::qWaitFor([&] { return once == 1 && repeated == 3; }, 5000));
    // Waits another five repeat intervals, so that a timer which goes on after its cancel shows up
    // in the counts.
    QTest::qWait(100);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    // Five milliseconds of tolerance, because a coarse Qt timer may fire slightly early.
    EXPECT_GE(onceAt, 55);
    EXPECT_FALSE(oneShot.isActive());
    EXPECT_FALSE(repeating.isActive());
}

TEST(Timer, CallbackMayDestroyOrRestartItsOwnTimer) {
    int fired = 0;
    auto owned = std::make_unique<Timer>();
    owned->start(10ms, true, [&] {
        ++fired;
        // Destroys the timer, and possibly this callback with it, so nothing may follow that uses
        // its captures; the count is raised first.
        owned.reset();
    });
    Timer restarted;
    int restarts = 0;
    restarted.start(10ms, false, [&] {
        // The first firing makes the count 1 and starts the timer again with another callback.
        // That one makes it 2 and starts nothing, so the count ends at 2.
        if (++restarts < 3) restarted.start(10ms, false, [&] { ++restarts; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !owned && restarts == 2; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(restarts, 2);
}

TEST(ManualClockTimers, FireInDueOrderWithTheClockAtTheirDueTimes) {
    ManualClock clock;
    Clock::Scope scope(clock);
    const Date start = clock.now();
    std::vector<std::pair<QString, double>> fired;  // name, seconds since start
    // Takes the name by value, because the parameter is gone by the time the returned callback
    // runs; the clock and the list outlive it.
    auto record = [&](const char* name) { return [&, name] { fired.push_back({name, clock.now().secondsSince(start)}); }; };

    // The automatic-download shape: first runs after 4, 12 and 48 seconds.
    Timer reports, rankings, reviews, hourly, dropped;
    reviews.start(48s, false, record("reviews"));
    reports.start(4s, false, [&] {
        record("reports")();
        // Two hours count from the moment of firing, 4 seconds, which gives 7204. If the clock had
        // already jumped to the end of the advance, this timer would come due too late.
        reports.start(2h, false, record("reports again"));  // re-armed from its own callback
    });
    rankings.start(12s, false, record("rankings"));
    hourly.start(1h, true, record("hourly"));
    dropped.start(5s, false, record("dropped"));
    dropped.cancel();

    clock.advance(3.9);
    EXPECT_TRUE(fired.empty());
    // Ends at 10803.9 seconds, so one jump covers three hourly firings, with the re-armed report
    // falling between the second and the third.
    clock.advance(3 * 3600);
    const std::vector<std::pair<QString, double>> expected = {
        {"reports", 4},   {"rankings", 12},        {"reviews", 48},   {"hourly", 3600},
        {"hourly", 7200}, {"reports again", 7204}, {"hourly", 10800},
    };
    EXPECT_EQ(fired, expected);
    EXPECT_NEAR(clock.now().secondsSince(start), 3.9 + 3 * 3600, 1e-6);
    EXPECT_TRUE(hourly.isActive());
    EXPECT_FALSE(reviews.isActive());

    hourly.cancel();
    fired.clear();
    clock.advance(24 * 3600);
    EXPECT_TRUE(fired.empty());
    // Cancelled and finished timers must leave nothing waiting in the clock.
    EXPECT_FALSE(clock.nextTimerDue().has_value());
}

TEST(ManualClockTimers, MainQueueDelaysFollowTheClockAndTimersStopWithIt) {
    auto clock = std::make_unique<ManualClock>();
    Clock::Scope scope(*clock);
    bool ran = false;
    platform::DispatchQueue::main().asyncAfter(1s, [&] { ran = true; });
    // Two halves add up to exactly one second in binary, so the delay comes due on the second
    // step.
    clock->advance(0.5);
    EXPECT_FALSE(ran);
    clock->advance(0.5);
    EXPECT_TRUE(ran);

    Timer orphan;
    orphan.start(10s, false, [] { ADD_FAILURE() << "fired after its clock was gone"; });
    EXPECT_TRUE(orphan.isActive());
    // Destroying the clock must also stop the timers waiting on it, otherwise the orphan would
    // stay active with nothing left to fire it.
    clock.reset();
    EXPECT_FALSE(orphan.isActive());
}
