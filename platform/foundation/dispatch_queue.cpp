#include "platform/foundation/dispatch_queue.h"

#include "platform/foundation/timer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define TARVEK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVEK_THREAD_SANITIZER 1
#endif
#endif
#ifdef TARVEK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

namespace {

// Qt hands a posted event to the receiving thread under its own futex-based
// locks, inside a library a ThreadSanitizer build does not instrument: without
// these the sanitizer sees no order between posting a block and running it.
// They state the order Qt gives and cost nothing in other builds.
inline void publish([[maybe_unused]] const void* token) {
#ifdef TARVEK_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}
inline void receive([[maybe_unused]] const void* token) {
#ifdef TARVEK_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// A sync() caller waiting for its block (with locks the sanitizer sees).
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

// A block on its way to a queue's thread. The event is made whole before it is
// posted, so everything it carries is published with it. A waiting sync() caller
// is let go when the event goes, run or dropped with its receiver.
class BlockEvent : public QEvent {
public:
    static QEvent::Type blockType() {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    BlockEvent(std::function<void()> run, Waiter* waiter) : QEvent(blockType()), m_run(std::move(run)), m_waiter(waiter) {}
    ~BlockEvent() override {
        if (!m_waiter) return;
        std::lock_guard<std::mutex> lock(m_waiter->mutex);
        m_waiter->finished = true;
        m_waiter->done.notify_all();
    }
    void run() { m_run(); }

private:
    std::function<void()> m_run;
    Waiter* m_waiter;
};

// Lives on the queue's thread and runs the blocks posted to it.
class BlockReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        receive(this);  // before reading the event: it was made on the posting thread
        if (e->type() != BlockEvent::blockType()) return QObject::event(e);
        static_cast<BlockEvent*>(e)->run();
        return true;
    }
};

// Queued behind everything posted to the receiver before.
void post(BlockReceiver* receiver, std::function<void()> run, Waiter* waiter = nullptr) {
    auto* event = new BlockEvent(std::move(run), waiter);
    publish(receiver);
    QCoreApplication::postEvent(receiver, event);
}

// Every block runs through here: exceptions stop at the queue.
void runBlock(const std::function<void()>& block, const QString& label) {
    try {
        if (block) block();
    } catch (const std::exception& e) {
        qCritical("Block on queue %s threw: %s", qPrintable(label), e.what());
    } catch (...) {
        qCritical("Block on queue %s threw an unknown exception", qPrintable(label));
    }
}

// The main queue ends before the application object does (qAddPostRoutine): from
// then on its event loop never turns again, so a block for it is dropped rather
// than left to wait for ever, and a worker's sync() waiting for one is let go. The
// application object's end waits for the thread pool, whose blocks may be waiting
// for such a worker: nothing waits on the main thread while it waits on them.
std::mutex s_mainLock;
bool s_mainClosed = false;  // under s_mainLock
BlockReceiver* s_mainReceiver = nullptr;  // the main queue's

void closeMainQueue() {
    BlockReceiver* receiver = nullptr;
    {
        std::lock_guard lock(s_mainLock);
        s_mainClosed = true;
        receiver = s_mainReceiver;
    }
    // Blocks not yet run never will: deleting them lets their sync() callers go.
    // Outside the lock: what a dropped block held may post to the main queue as it
    // goes (dropped at once).
    if (receiver) QCoreApplication::removePostedEvents(receiver, BlockEvent::blockType());
}

// False (the block dropped) once the main queue has ended.
bool postToMain(std::function<void()> run, Waiter* waiter) {
    std::lock_guard lock(s_mainLock);
    if (s_mainClosed) return false;
    post(s_mainReceiver, std::move(run), waiter);
    return true;
}

// Qt's global pool is deleted as the application object ends (after waiting for
// what it was given), and a worker may still queue a block then: a context let go
// last on its own queue hands its queue's end to the global queue. So blocks go to
// the pool only while an application object lives and has not begun to end,
// decided under one lock with the hand-off itself: a startup routine opens the
// window and a post routine (run first thing in the application object's end,
// before the pool is waited for) closes it, so no start() overlaps the pool's end.
// A QPointer to the pool would not do: it is nulled only while the pool is deleted,
// after another thread may have read it. Outside the window a block runs on a
// thread of its own, so async() still never runs it on the caller's thread.
std::mutex s_poolLock;
bool s_poolOpen = false;  // under s_poolLock

void closeGlobalPool() {
    std::lock_guard lock(s_poolLock);
    s_poolOpen = false;
}

// Each application object's start, on the main thread; post routines are run once.
void openGlobalPool() {
    {
        std::lock_guard lock(s_poolLock);
        s_poolOpen = true;
    }
    qAddPostRoutine(&closeGlobalPool);
}

// Takes the block (and answers true) only while the pool is there for it. What a
// block holds is freed where it runs, so it is moved, never copied.
bool startInGlobalPool(std::function<void()>& run) {
    std::lock_guard lock(s_poolLock);
    if (!s_poolOpen) return false;
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool) return false;
    pool->start(std::move(run));
    return true;
}

void runOnAThreadOfItsOwn(std::function<void()> run) {
    auto held = std::make_shared<std::function<void()>>(std::move(run));
    try {
        std::thread([held] {
            const std::function<void()> mine = std::move(*held);
            mine();
        }).detach();
    } catch (const std::system_error&) {
        (*held)();  // no thread to be had: late, but not lost
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(openGlobalPool)

struct DispatchQueue::Impl {
    QString label;
    QThread* thread = nullptr;  // null for the main queue
    BlockReceiver* receiver = nullptr;  // lives on the queue's thread; blocks are posted to it

    QThread* queueThread() const {
        if (thread) return thread;
        return receiver->thread();
    }
};

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue queue{MainTag{}};
    return queue;
}

ConcurrentQueue& DispatchQueue::global() { return ConcurrentQueue::global(); }

DispatchQueue::DispatchQueue(MainTag) : d(std::make_unique<Impl>()) {
    d->label = QStringLiteral("main");
    d->receiver = new BlockReceiver();
    if (auto* app = QCoreApplication::instance()) d->receiver->moveToThread(app->thread());
    else qCritical("DispatchQueue::main() used before the application object exists");
    {
        std::lock_guard lock(s_mainLock);
        s_mainReceiver = d->receiver;
    }
    qAddPostRoutine(&closeMainQueue);
}

DispatchQueue::DispatchQueue(const QString& label) : d(std::make_unique<Impl>()) {
    d->label = label;
    d->thread = new QThread();
    d->thread->setObjectName(label);
    d->receiver = new BlockReceiver();
    d->receiver->moveToThread(d->thread);
    d->thread->start();
}

DispatchQueue::~DispatchQueue() {
    if (!d->thread) {
        // The main queue goes at exit, on the main thread; blocks not yet run
        // are dropped with its receiver.
        {
            std::lock_guard lock(s_mainLock);
            s_mainClosed = true;
            s_mainReceiver = nullptr;
        }
        delete d->receiver;
        return;
    }
    if (isCurrent()) {
        // The last owner let go inside one of the queue's own blocks (a context
        // released at the end of its own perform). The thread cannot wait for itself:
        // it stops after the blocks already posted, and a reaper frees it then.
        QThread* thread = d->thread;
        BlockReceiver* receiver = d->receiver;
        post(receiver, [thread, receiver] {
            publish(receiver);
            thread->quit();
        });
        std::thread([thread, receiver] {
            thread->wait();
            receive(receiver);
            delete receiver;
            delete thread;
        }).detach();
        return;
    }
    QThread* thread = d->thread;
    BlockReceiver* receiver = d->receiver;
    if (QCoreApplication::instance()) {
        // Queued behind every block already posted, so those run first.
        post(receiver, [thread, receiver] {
            publish(receiver);
            thread->quit();
        });
    } else {
        // After the application object is gone (a queue kept in a static), posted
        // events may never be delivered: stop the loop directly.
        thread->quit();
    }
    // A block posted while the application object was going away may never be
    // delivered: once it is gone, the loop is stopped directly.
    while (!thread->wait(QDeadlineTimer(100))) {
        if (!QCoreApplication::instance()) thread->quit();
    }
    receive(receiver);
    delete d->receiver;  // drops pending delayed blocks with their timers
    delete thread;
}

void DispatchQueue::async(Block block) {
    std::function<void()> run = [block = std::move(block), label = d->label] { runBlock(block, label); };
    if (!d->thread) {
        postToMain(std::move(run), nullptr);
        return;
    }
    post(d->receiver, std::move(run));
}

void DispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        runBlock(block, d->label);
        return;
    }
    Waiter waiter;
    std::function<void()> run = [&block, label = d->label] { runBlock(block, label); };
    if (!d->thread) {
        if (!postToMain(std::move(run), &waiter)) return;  // the main queue has ended
    } else {
        post(d->receiver, std::move(run), &waiter);
    }
    std::unique_lock<std::mutex> lock(waiter.mutex);
    waiter.done.wait(lock, [&] { return waiter.finished; });
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block) {
    const QDeadlineTimer deadline(delay, Qt::PreciseTimer);
    const QString label = d->label;
    const bool isMain = !d->thread;
    BlockReceiver* receiver = d->receiver;
    // Runs on the queue's thread: arms the delay there.
    auto arm = [deadline, label, isMain, receiver, block = std::move(block)] {
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (isMain) {
            // The timer owns itself until it has fired.
            auto holder = std::make_shared<std::unique_ptr<Timer>>();
            *holder = Timer::scheduled(left, false, [holder, block, label]() mutable {
                runBlock(block, label);
                holder->reset();
            });
            return;
        }
        auto* timer = new QTimer(receiver);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, receiver, [timer, block, label] {
            timer->deleteLater();
            runBlock(block, label);
        });
        timer->start(left);
    };
    if (isCurrent()) arm();
    else if (isMain) postToMain(std::move(arm), nullptr);
    else post(receiver, std::move(arm));
}

bool DispatchQueue::isCurrent() const { return QThread::currentThread() == d->queueThread(); }

QString DispatchQueue::label() const { return d->label; }

ConcurrentQueue& ConcurrentQueue::global() {
    static ConcurrentQueue queue;
    return queue;
}

void ConcurrentQueue::async(Block block) {
    // The pool's hand-off is Qt's too: the task is whole before it is published,
    // and read only after.
    static const char token = 0;
    std::function<void()> run = [block = std::move(block)] {
        receive(&token);
        runBlock(block, QStringLiteral("global"));
    };
    publish(&token);
    if (!startInGlobalPool(run)) runOnAThreadOfItsOwn(std::move(run));
}

}  // namespace platform
