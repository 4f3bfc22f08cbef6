#include "common/framework/utilities/threads/timer_wrapper.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

TVKTimerWrapper::TVKTimerWrapper() = default;

TVKTimerWrapper::~TVKTimerWrapper() { dropTimer(); }

void TVKTimerWrapper::schedule(double interval, bool repeats) {
    // Qt counts in whole milliseconds; a zero interval would fire on every pass
    // of the event loop.
    double ms = std::isfinite(interval) ? std::round(interval * 1000.0) : 1.0;
    ms = std::clamp(ms, 1.0, double(std::numeric_limits<int>::max()));
    m_repeats = repeats;
    m_timer = new QTimer;
    m_timer->setSingleShot(!repeats);
    m_timer->setInterval(int(ms));
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fired(); });
    m_self = shared_from_this();
    m_timer->start();
}

void TVKTimerWrapper::fired() {
    // Whatever the block does to the wrapper (invalidate, release), it lives
    // until this firing is over.
    std::shared_ptr<TVKTimerWrapper> keep = shared_from_this();
    if (!m_repeats) {
        dropTimer();
        m_self.reset();
    }
    callTimeBlock();
}

void TVKTimerWrapper::callTimeBlock() {
    // A copy, so the block may invalidate (and so drop) itself while it runs.
    TimeBlock block = m_timeBlock;
    if (block) block(*this);
}

void TVKTimerWrapper::invalidate() {
    dropTimer();
    m_timeBlock = nullptr;
    // Last: this may be the last reference.
    std::shared_ptr<TVKTimerWrapper> self = std::move(m_self);
}

void TVKTimerWrapper::dropTimer() {
    if (!m_timer) return;
    m_timer->stop();
    QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
    // Later: we may be inside the timer's own signal.
    m_timer->deleteLater();
    m_timer = nullptr;
}

std::shared_ptr<TVKTimerWrapper> tvk_wrapperForScheduledTimerWithTimerInterval(double interval, const QVariant& userInfo,
                                                                               bool repeats, TVKTimerWrapper::TimeBlock block) {
    auto wrapper = std::make_shared<TVKTimerWrapper>();
    wrapper->m_userInfo = userInfo;
    wrapper->m_timeBlock = std::move(block);
    wrapper->schedule(interval, repeats);
    return wrapper;
}
