#pragma once
// Queues of blocks.
//
// DispatchQueue::main() runs its blocks on Qt's GUI thread, from its event loop
// (so also inside modal loops). A serial queue made with DispatchQueue(label)
// owns one thread with its own event loop and runs its blocks there one at a
// time, in the order they were queued. ConcurrentQueue::global() runs blocks on
// Qt's global thread pool, in no particular order, while an application object
// lives; before it, and from the start of its end (which deletes that pool), each
// block runs on a thread of its own, which nothing waits for.
//
// sync() runs the block inline when called on the queue itself (the main queue
// from the main thread included); otherwise it blocks the caller until the queue
// has run it. As with any serial queue, two queues that sync into each other at
// the same time deadlock; so does a block that syncs into a queue that is waiting
// in sync for it. The main thread should not wait for worker queues.
//
// An exception thrown by a block is caught where the block runs and logged; it
// never reaches the caller, not even through sync().
//
// asyncAfter() on the main queue is a one-shot main-thread Timer, so it follows
// a test clock that drives timers (clock.h); on a serial queue it uses Qt's
// timers on that queue's thread.
//
// Destroying a serial queue runs every block queued before the destruction
// began, then stops its thread; blocks still waiting in asyncAfter are dropped.
//
// The main queue ends just before the application object does (its event loop
// never turns again): blocks still waiting for it are dropped then, and later ones
// are dropped at once; a sync() into it returns without its block having run. So a
// worker that the application object's end waits for never waits for the main
// thread.
// A serial queue destroyed from one of its own blocks (its last owner let go
// there) stops after the blocks already posted and is freed by a reaper thread.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class ConcurrentQueue;

class DispatchQueue {
public:
    using Block = std::function<void()>;

    // Made on first use; needs the QCoreApplication to exist.
    static DispatchQueue& main();
    static ConcurrentQueue& global();

    // A new serial queue with its own thread, named `label` for debuggers and logs.
    explicit DispatchQueue(const QString& label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(Block block);
    void sync(const Block& block);
    void asyncAfter(std::chrono::milliseconds delay, Block block);
    // Whether the calling thread is this queue's thread.
    bool isCurrent() const;
    QString label() const;

    struct Impl;

private:
    struct MainTag {};
    explicit DispatchQueue(MainTag);
    std::unique_ptr<Impl> d;
};

class ConcurrentQueue {
public:
    using Block = std::function<void()>;
    static ConcurrentQueue& global();
    void async(Block block);

private:
    ConcurrentQueue() = default;
};

}  // namespace platform
