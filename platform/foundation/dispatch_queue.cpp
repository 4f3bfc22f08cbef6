#include "platform/foundation/dispatch_queue.h"

#include "platform/foundation/timer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <thread>

namespace platform {

namespace {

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

}  // namespace

struct DispatchQueue::Impl {
    QString label;
    QThread* thread = nullptr;  // null for the main queue
    QObject* receiver = nullptr;  // lives on the queue's thread; blocks are posted to it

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
    d->receiver = new QObject();
    if (auto* app = QCoreApplication::instance()) d->receiver->moveToThread(app->thread());
    else qCritical("DispatchQueue::main() used before the application object exists");
}

DispatchQueue::DispatchQueue(const QString& label) : d(std::make_unique<Impl>()) {
    d->label = label;
    d->thread = new QThread();
    d->thread->setObjectName(label);
    d->receiver = new QObject();
    d->receiver->moveToThread(d->thread);
    d->thread->start();
}

DispatchQueue::~DispatchQueue() {
    if (!d->thread) {
        // The main queue goes at exit, on the main thread; blocks not yet run
        // are dropped with its receiver.
        delete d->receiver;
        return;
    }
    if (isCurrent()) {
        // The last owner let go inside one of the queue's own blocks (a context
        // released at the end of its own perform). The thread cannot wait for itself:
        // it stops after the blocks already posted, and a reaper frees it then.
        QThread* thread = d->thread;
        QObject* receiver = d->receiver;
        QMetaObject::invokeMethod(receiver, [thread] { thread->quit(); }, Qt::QueuedConnection);
        std::thread([thread, receiver] {
            thread->wait();
            delete receiver;
            delete thread;
        }).detach();
        return;
    }
    QThread* thread = d->thread;
    if (QCoreApplication::instance()) {
        // Queued behind every block already posted, so those run first.
        QMetaObject::invokeMethod(d->receiver, [thread] { thread->quit(); }, Qt::QueuedConnection);
    } else {
        // After the application object is gone (a queue kept in a static), posted
        // events may never be delivered: stop the loop directly.
        thread->quit();
    }
    thread->wait();
    delete d->receiver;  // drops pending delayed blocks with their timers
    delete thread;
}

void DispatchQueue::async(Block block) {
    QMetaObject::invokeMethod(
        d->receiver, [block = std::move(block), label = d->label] { runBlock(block, label); },
        Qt::QueuedConnection);
}

void DispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        runBlock(block, d->label);
        return;
    }
    QMetaObject::invokeMethod(
        d->receiver, [&block, label = d->label] { runBlock(block, label); }, Qt::BlockingQueuedConnection);
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block) {
    const QDeadlineTimer deadline(delay, Qt::PreciseTimer);
    const QString label = d->label;
    const bool isMain = !d->thread;
    QObject* receiver = d->receiver;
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
    else QMetaObject::invokeMethod(d->receiver, std::move(arm), Qt::QueuedConnection);
}

bool DispatchQueue::isCurrent() const { return QThread::currentThread() == d->queueThread(); }

QString DispatchQueue::label() const { return d->label; }

ConcurrentQueue& ConcurrentQueue::global() {
    static ConcurrentQueue queue;
    return queue;
}

void ConcurrentQueue::async(Block block) {
    QThreadPool::globalInstance()->start(
        [block = std::move(block)] { runBlock(block, QStringLiteral("global")); });
}

}  // namespace platform
