/*
 * Holds the process-wide choice of clock in one atomic pointer, where null stands for the system
 * clock, and keeps each clock's armed timers in a list under its mutex. Arming stamps an entry
 * with a rising number, and firing takes the earliest entry out before calling its timer. Timers
 * are called with the mutex released, because they may come back to arm or disarm.
 */
#include "platform/foundation/clock.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// The one reader of the system's wall time.
class SystemClock final : public Clock {
public:
    Date now() const override { return Date::fromUnixMilliseconds(double(QDateTime::currentMSecsSinceEpoch())); }
};

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock::~Clock() {
    std::vector<Armed> left;
    {
        std::lock_guard lock(m_timersMutex);
        left.swap(m_timers);
    }
    for (const Armed& armed : left) armed.timer->clockGone();
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Clock& Clock::current() {
    Clock* installed = g_installed.load();
    return installed ? *installed : system();
}

// Scopes must end in the reverse order of their making, since each puts back the pointer it found.
Clock::Scope::Scope(Clock& clock) : m_previous(g_installed.exchange(&clock)) {}

Clock::Scope::~Scope() { g_installed.store(m_previous); }

void Clock::armTimer(detail::ClockDrivenTimer* timer, const Date& due) {
    std::lock_guard lock(m_timersMutex);
    // Leaves a timer at most one entry; re-arming also moves it behind others with the same due
    // date.
    std::erase_if(m_timers, [timer](const Armed& a) { return a.timer == timer; });
    m_timers.push_back({timer, due, m_nextOrder++});
}

void Clock::disarmTimer(detail::ClockDrivenTimer* timer) {
    std::lock_guard lock(m_timersMutex);
    std::erase_if(m_timers, [timer](const Armed& a) { return a.timer == timer; });
}

// The caller holds the mutex and has checked that the list is not empty, as it dereferences the
// result.
std::vector<Clock::Armed>::const_iterator Clock::earliest() const {
    return std::min_element(m_timers.begin(), m_timers.end(), [](const Armed& a, const Armed& b) {
        if (a.due != b.due) return a.due < b.due;
        return a.order < b.order;
    });
}

std::optional<Date> Clock::nextTimerDue() const {
    std::lock_guard lock(m_timersMutex);
    if (m_timers.empty()) return std::nullopt;
    return earliest()->due;
}

bool Clock::fireNextTimer() {
    detail::ClockDrivenTimer* timer = nullptr;
    {
        std::lock_guard lock(m_timersMutex);
        if (m_timers.empty()) return false;
        auto it = earliest();
        timer = it->timer;
        // Erased before the call, so that an entry the timer adds while firing stays.
        m_timers.erase(it);
    }
    // Fired without the lock: the callback may arm and cancel timers.
    timer->fireFromClock();
    return true;
}

}  // namespace platform
