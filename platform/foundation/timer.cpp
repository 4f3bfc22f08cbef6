/*
 * Runs a callback after an interval, once or repeatedly, from one of two sources: a QTimer, or the
 * current Clock when it drives timers. Each start() cancels the old schedule and picks the source
 * anew. Both sources end in Impl::fire(), which calls nothing once m_active is false. Timer is a
 * movable shell around a shared Impl, so a running callback can outlive the Timer that owns it.
 */
#include "platform/foundation/timer.h"

#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <exception>

namespace platform {

// Must be owned by a shared_ptr, since start() and fire() take weak and shared pointers to it.
class Timer::Impl final : public detail::ClockDrivenTimer, public std::enable_shared_from_this<Timer::Impl> {
public:
    ~Impl() {
        cancel();
        if (m_qtimer) {
            // The QTimer may be mid-emission (the callback destroyed its own
            // timer), so it is cut off now and deleted by its event loop.
            QObject::disconnect(m_qtimer, nullptr, nullptr, nullptr);
            m_qtimer->deleteLater();
        }
    }

    void start(std::chrono::milliseconds interval, bool repeats, Callback callback) {
        cancel();
        if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            qCritical("platform::Timer started off the main thread; ignored");
            return;
        }
        m_callback = std::move(callback);
        m_repeats = repeats;
        m_interval = interval < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : interval;
        m_active = true;

        Clock& clock = Clock::current();
        if (clock.drivesTimers()) {
            m_clock = &clock;
            // The due time is in seconds: 1500 ms arms the clock for now + 1.5.
            m_due = clock.now().addingSeconds(double(m_interval.count()) / 1000.0);
            clock.armTimer(this, m_due);
            return;
        }
        if (!m_qtimer) {
            m_qtimer = new QTimer();
            m_qtimer->setTimerType(Qt::PreciseTimer);
            // Weak, because the QTimer is deleted only by ~Impl: a strong pointer held in its
            // connection would keep both alive forever.
            std::weak_ptr<Impl> weak = weak_from_this();
            QObject::connect(m_qtimer, &QTimer::timeout, [weak] {
                if (auto self = weak.lock()) self->fire();
            });
        }
        m_qtimer->setSingleShot(!repeats);
        m_qtimer->start(m_interval);
    }

    void cancel() {
        m_active = false;
        // A QTimer may be stopped only from its own thread. Elsewhere the cleared m_active makes
        // its next timeout do nothing.
        if (m_qtimer && QThread::currentThread() == m_qtimer->thread()) m_qtimer->stop();
        if (m_clock) {
            m_clock->disarmTimer(this);
            m_clock = nullptr;
        }
    }

    bool isActive() const { return m_active; }

    void fireFromClock() override {
        if (!m_active || !m_clock) return;
        if (m_repeats) {
            // Counted from the previous due time, so lateness does not add up: with 250 ms, a
            // firing due at 10.0 is followed by 10.25 even if it ran late. Armed before the
            // callback runs, so a cancel() or start() in there has the last word.
            m_due = m_due.addingSeconds(double(m_interval.count()) / 1000.0);
            m_clock->armTimer(this, m_due);
        } else {
            m_clock = nullptr;
        }
        fire();
    }

    void clockGone() override {
        // Forgotten here so that a later cancel() does not call into a clock that is gone.
        m_clock = nullptr;
        m_active = false;
    }

private:
    void fire() {
        // Keeps this alive and the callback intact even when the callback
        // destroys or restarts its timer.
        auto self = shared_from_this();
        if (!m_active) return;
        // Cleared before the call: the callback sees an inactive one-shot timer, and a start()
        // made inside it stays in force afterwards.
        if (!m_repeats) m_active = false;
        Callback callback = m_callback;
        try {
            if (callback) callback();
        } catch (const std::exception& e) {
            qCritical("Timer callback threw: %s", e.what());
        } catch (...) {
            qCritical("Timer callback threw an unknown exception");
        }
    }

    QTimer* m_qtimer = nullptr;
    Clock* m_clock = nullptr;
    Date m_due;
    Callback m_callback;
    std::chrono::milliseconds m_interval{0};
    bool m_repeats = false;
    bool m_active = false;
};

Timer::Timer() : m_impl(std::make_shared<Impl>()) {}
// Explicit, as a running fire() may still hold the Impl and put off its destructor.
Timer::~Timer() { cancel(); }
Timer::Timer(Timer&&) noexcept = default;

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

std::unique_ptr<Timer> Timer::scheduled(std::chrono::milliseconds interval, bool repeats, Callback callback) {
    auto timer = std::make_unique<Timer>();
    timer->start(interval, repeats, std::move(callback));
    return timer;
}

void Timer::start(std::chrono::milliseconds interval, bool repeats, Callback callback) {
    // A moved-from Timer has no Impl; starting it makes a new one.
    if (!m_impl) m_impl = std::make_shared<Impl>();
    m_impl->start(interval, repeats, std::move(callback));
}

void Timer::cancel() {
    if (m_impl) m_impl->cancel();
}

bool Timer::isActive() const { return m_impl && m_impl->isActive(); }

}  // namespace platform
