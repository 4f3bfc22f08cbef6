#pragma once
// The time that schedules read. Code that plans work by the wall clock asks
// Clock::current().now() instead of the system time, so that a test can install
// a clock of its own for a scope.
//
// A clock may also drive timers (drivesTimers()): a Timer started while such a
// clock is current is not given to Qt but kept here, and fires only when the
// clock says so (fireNextTimer), on the thread that asks. Test clocks use this to
// run hours of schedule in no time. The system clock leaves timers to Qt.
//
// Installation is process-wide, not per thread; install test clocks on the main
// thread while no schedule of another clock is running.

#include "platform/foundation/date.h"

#include <QtGlobal>

#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace detail {
// What a clock needs of a timer it drives.
class ClockDrivenTimer {
public:
    virtual void fireFromClock() = 0;
    // The clock is going away; the timer stops without firing.
    virtual void clockGone() = 0;

protected:
    ~ClockDrivenTimer() = default;
};
}  // namespace detail

class Clock {
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock();  // timers still armed on this clock stop

    virtual Date now() const = 0;
    virtual bool drivesTimers() const { return false; }

    static Clock& system();
    // The installed clock, else the system clock.
    static Clock& current();

    // Installs a clock until the scope ends, then restores the one before.
    class Scope {
    public:
        explicit Scope(Clock& clock);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Clock* m_previous;
    };

    // For Timer: arm (or re-arm) a timer to fire at `due`, or disarm it.
    void armTimer(detail::ClockDrivenTimer* timer, const Date& due);
    void disarmTimer(detail::ClockDrivenTimer* timer);

protected:
    // The due date of the earliest armed timer.
    std::optional<Date> nextTimerDue() const;
    // Fires the earliest armed timer (first armed first among equal dates);
    // false when none is armed. A repeating timer re-arms itself.
    bool fireNextTimer();

private:
    struct Armed {
        detail::ClockDrivenTimer* timer;
        Date due;
        quint64 order;
    };
    std::vector<Armed>::const_iterator earliest() const;

    mutable std::mutex m_timersMutex;
    std::vector<Armed> m_timers;
    quint64 m_nextOrder = 0;
};

}  // namespace platform
