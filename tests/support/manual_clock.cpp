#include "support/manual_clock.h"

ManualClock::ManualClock(platform::Date start) : m_now(start) {}

platform::Date ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::setNow(const platform::Date& date) {
    std::lock_guard lock(m_mutex);
    m_now = date;
}

void ManualClock::advance(double seconds) {
    const platform::Date target = now().addingSeconds(seconds);
    // A repeating timer of interval 0 would never let time move on.
    for (int fired = 0; auto due = Clock::nextTimerDue(); ++fired) {
        if (*due > target) break;
        if (fired == 1000000) qFatal("ManualClock: timers keep falling due without time passing");
        // A timer armed in the past (delay 0 while time stood still) fires now.
        if (*due > now()) setNow(*due);
        fireNextTimer();
    }
    setNow(target);
}
