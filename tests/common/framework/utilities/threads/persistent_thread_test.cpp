/*
 * Exercises a worker thread that accepts callables and runs them one after another. Callers may
 * queue work and go on, or wait until it is done; both forms share one order. Waited calls also
 * serve as barriers here: once an empty one returns, the work queued before it has run and its
 * results can be read. The tests further cover lookup by name, exceptions in the work, and
 * destruction with work still queued.
 */
#include "shelf/common/framework/utilities/threads/persistent_thread.h"

#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(PersistentThread, RegistryAnswersOneThreadPerName) {
    PersistentThread* a = PersistentThread::persistentThreadWithName("registry-a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(PersistentThread::persistentThreadWithName("registry-a"), a);
    PersistentThread* b = PersistentThread::persistentThreadWithName("registry-b");
    EXPECT_NE(b, a);
    EXPECT_NE(b->thread(), a->thread());
    EXPECT_TRUE(a->thread()->isRunning());

    // Asked from several threads at once for a new name: still one object.
    std::vector<std::thread> askers;
    // Sized before the threads start, so each writes its own element and no lock is needed; the
    // joins come before the reading.
    std::vector<PersistentThread*> answers(6);
    for (int i = 0; i < 6; ++i)
        askers.emplace_back([&answers, i] { answers[i] = PersistentThread::persistentThreadWithName("registry-c"); });
    for (auto& t : askers) t.join();
    for (PersistentThread* answer : answers) EXPECT_EQ(answer, answers[0]);
}

TEST(PersistentThread, WorkRunsInOrderOnTheThread) {
    PersistentThread worker;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<QThread*> threads;
    for (int i = 0; i < 50; ++i) {
        // True for 9, 19, 29, 39 and 49; the other calls return without waiting.
        const bool wait = i % 10 == 9;  // mixing both forms keeps the order
        worker.performSelector(
            [&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            },
            wait);
    }
    // An empty waited call: when it returns, whatever was queued earlier has run.
    worker.performSelector([] {}, true);
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    for (QThread* t : threads) EXPECT_EQ(t, worker.thread());
}

TEST(PersistentThread, WaitingFormBlocksUntilDoneAndRunsInlineOnItsOwnThread) {
    PersistentThread worker;

    // From another thread: done when the call returns.
    std::atomic<bool> done{false};
    std::thread caller([&] {
        worker.performSelector(
            [&] {
                // The delay makes a call that returned too early visible, because done would still
                // be false.
                QThread::msleep(30);
                done = true;
            },
            true);
        EXPECT_TRUE(done.load());
    });
    // Joined before worker and done go out of scope, as the thread uses both by reference.
    caller.join();

    // From the thread itself: runs at once instead of waiting for itself.
    std::vector<QString> steps;
    worker.performSelector(
        [&] {
            steps.push_back("outer start");
            // Already on the worker's thread, so this runs inline. Queueing it and waiting would
            // block the thread on itself.
            worker.performSelector([&] { steps.push_back("inner waited"); }, true);
            // Queued work starts only after the outer callable returns, which puts it behind
            // "outer end".
            worker.performSelector([&] { steps.push_back("inner queued"); });
            steps.push_back("outer end");
        },
        true);
    // Waits for the inner queued step; without it, steps could be read while the worker still
    // writes to it.
    worker.performSelector([] {}, true);
    EXPECT_EQ(steps, (std::vector<QString>{"outer start", "inner waited", "outer end", "inner queued"}));
}

TEST(PersistentThread, AnExceptionInTheWorkLeavesTheThreadWorking) {
    PersistentThread worker;
    // The exception does not reach the caller, and the waiting call still returns.
    worker.performSelector([] { throw std::runtime_error("broken work"); }, true);
    bool ran = false;
    worker.performSelector([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
}

TEST(PersistentThread, DestructionRunsTheQueuedWorkAndJoins) {
    // Declared outside the block, so it outlives the worker whose destructor is still running work
    // that counts here.
    std::atomic<int> count{0};
    {
        PersistentThread worker;
        // The loop queues without waiting, and each job sleeps, so work is still pending when the
        // block ends. The count of 20 shows that the destructor finishes it instead of dropping
        // it.
        for (int i = 0; i < 20; ++i)
            worker.performSelector([&] {
                QThread::msleep(1);
                ++count;
            });
    }
    EXPECT_EQ(count.load(), 20);
}
