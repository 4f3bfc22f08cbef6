#pragma once
// A clock for tests: it stands still until told, and fires the timers started
// while it is installed as its time passes them, each with now() at its own due
// time. Use it on the main thread:
//
//     ManualClock clock;
//     platform::Clock::Scope scope(clock);
//     ... start timers ...
//     clock.advance(7200);  // fires everything due within two hours, in order

#include "platform/foundation/clock.h"

#include <mutex>

class ManualClock : public platform::Clock {
public:
    // 2013-09-05 13:46:40 UTC: a fixed, unremarkable instant.
    explicit ManualClock(platform::Date start = platform::Date::fromReferenceSeconds(400000000.0));

    platform::Date now() const override;
    bool drivesTimers() const override { return true; }

    // Moves the time without firing timers.
    void setNow(const platform::Date& date);
    // Moves the time forward, firing every timer that falls due on the way.
    void advance(double seconds);
    std::optional<platform::Date> nextTimerDue() const { return Clock::nextTimerDue(); }

private:
    mutable std::mutex m_mutex;
    platform::Date m_now;
};
