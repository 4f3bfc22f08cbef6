#pragma once
// A timer on the main thread, owned by the caller: one-shot or repeating,
// cancelled by cancel(), by start() with a new schedule, or by destruction.
//
// Use it from the main thread only (start, cancel and destruction); the callback
// runs there. The callback may cancel, restart or destroy its own timer. At most
// one schedule is pending per timer.
//
// Qt's timers drive it, unless the clock current at start() drives timers (a
// test clock, see clock.h); then that clock fires it when its time comes.

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class Timer {
public:
    using Callback = std::function<void()>;

    Timer();
    ~Timer();
    Timer(Timer&&) noexcept;
    Timer& operator=(Timer&&) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // A started timer, for callers that keep it only to cancel it.
    static std::unique_ptr<Timer> scheduled(std::chrono::milliseconds interval, bool repeats, Callback callback);

    // Arms the timer to call `callback` after `interval`, and then every
    // `interval` when it repeats; a pending schedule is replaced.
    void start(std::chrono::milliseconds interval, bool repeats, Callback callback);
    void cancel();
    // Armed: a one-shot timer until it fires, a repeating one until cancelled.
    bool isActive() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace platform
