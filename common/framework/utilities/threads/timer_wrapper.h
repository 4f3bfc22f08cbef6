#pragma once
// A block-driven timer handle: runs a block on a one-time or repeating timer of
// the calling thread's event loop until invalidate().
//
// Ownership: while its timer is scheduled the wrapper keeps itself alive (it
// holds a reference to itself, as a scheduled timer holds its target), so a
// caller may drop the returned pointer and the block still runs. The
// self-reference goes on invalidate(), and for a one-time timer once it has
// fired; from then on the caller's pointer is the only owner. An owner that goes
// away calls invalidate(), or the wrapper lives on as long as its timer does.
//
// Thread: the timer fires on the thread that scheduled it, which must run an
// event loop; schedule, invalidate and release the wrapper on that thread.

#include <QVariant>

#include <functional>
#include <memory>

class QTimer;

class TVKTimerWrapper : public std::enable_shared_from_this<TVKTimerWrapper> {
public:
    // The block gets the wrapper of the timer that fired; it may invalidate it.
    using TimeBlock = std::function<void(TVKTimerWrapper&)>;

    TVKTimerWrapper();
    ~TVKTimerWrapper();
    TVKTimerWrapper(const TVKTimerWrapper&) = delete;
    TVKTimerWrapper& operator=(const TVKTimerWrapper&) = delete;

    // Calls the block, when there is one, with this wrapper.
    void callTimeBlock();
    // The timer never fires again; drops the timer, the block and the self-reference.
    void invalidate();

    // The running timer; null once invalidated or after a one-time timer has fired.
    QTimer* timer() const { return m_timer; }
    bool isValid() const { return m_timer != nullptr; }
    const QVariant& userInfo() const { return m_userInfo; }
    const TimeBlock& timeBlock() const { return m_timeBlock; }
    void setTimeBlock(TimeBlock block) { m_timeBlock = std::move(block); }

private:
    friend std::shared_ptr<TVKTimerWrapper> tvk_wrapperForScheduledTimerWithTimerInterval(double, const QVariant&, bool,
                                                                                          TimeBlock);
    void schedule(double interval, bool repeats);
    void fired();
    void dropTimer();

    QTimer* m_timer = nullptr;
    bool m_repeats = false;
    QVariant m_userInfo;
    TimeBlock m_timeBlock;
    std::shared_ptr<TVKTimerWrapper> m_self;
};

// Schedules a timer on the calling thread's event loop that calls the block
// every `interval` seconds (repeats) or once. Intervals below a millisecond are
// taken as one millisecond.
std::shared_ptr<TVKTimerWrapper> tvk_wrapperForScheduledTimerWithTimerInterval(double interval, const QVariant& userInfo,
                                                                               bool repeats, TVKTimerWrapper::TimeBlock block);
