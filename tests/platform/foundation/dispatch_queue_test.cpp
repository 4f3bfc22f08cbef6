/*
 * Checks the order, thread, delay, exception and shutdown rules of serial queues, the main queue
 * and the global concurrent queue. Blocks run on other threads and capture the test's locals by
 * reference, so results come back through atomics, semaphores or a closing sync. Tests that need
 * the main queue turn the event loop with QTest::qWaitFor, because a plainly blocked main thread
 * could not run its blocks. The exit tests work in pairs: the parent starts this same executable
 * with an environment variable that enables the child half, then judges the child's output and
 * exit status.
 */
#include "platform/foundation/dispatch_queue.h"

#include "support/child_test_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using platform::ConcurrentQueue;
using platform::DispatchQueue;

TEST(SerialQueue, RunsBlocksInOrderOneAtATimeOnItsOwnThread) {
    DispatchQueue queue("test.serial");
    std::vector<int> order;  // touched only on the queue
    // The blocks count violations instead of asserting. The counters are atomic because blocks
    // that did overlap would change them from several threads at once.
    std::atomic<int> running{0}, overlap{0}, offQueue{0};
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            // fetch_add returns the value before the addition, so a block running alone sees 0.
            // One that enters before another's fetch_sub sees at least 1 and counts as an overlap.
            if (running.fetch_add(1) != 0) ++overlap;
            if (!queue.isCurrent() || QThread::currentThread() == qApp->thread()) ++offQueue;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.sync([] {});  // a barrier: everything queued before has run
    // The size is asserted first because the loop below indexes order without a bounds check.
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(offQueue.load(), 0);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST(SerialQueue, SyncRunsInlineOnItsOwnQueueAndBlocksElsewhere) {
    DispatchQueue queue("test.sync");
    // Needs no lock: the outer sync holds the test thread until its block has ended.
    QStringList steps;
    queue.sync([&] {
        steps << "outer";
        queue.sync([&] { steps << "inner"; });  // would deadlock if it queued
        steps << "after inner";
    });
    EXPECT_EQ(steps, QStringList({"outer", "inner", "after inner"}));

    // From a third thread: the block has run when sync returns.
    std::atomic<bool> ranOnQueue{false};
    QSemaphore done;
    // A pool worker is neither the main thread nor the queue's own, so this sync has to hand its
    // block over and wait.
    ConcurrentQueue::global().async([&] {
        bool seen = false;
        queue.sync([&] {
            // Makes an early return visible: if sync did not wait, seen would still be false at
            // the check below.
            QThread::msleep(20);
            seen = true;
            ranOnQueue = queue.isCurrent();
        });
        EXPECT_TRUE(seen);
        done.release();
    });
    ASSERT_TRUE(done.tryAcquire(1, 5000));
    EXPECT_TRUE(ranOnQueue.load());
}

TEST(SerialQueue, AsyncAfterWaitsRoughlyTheDelayAndKeepsDelayOrder) {
    DispatchQueue queue("test.after");
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    std::vector<std::pair<int, qint64>> fired;
    QSemaphore done;
    // The longer delay is queued first, so queueing order and delay order differ. Plain
    // first-in-first-out would record 2 before 1.
    queue.asyncAfter(150ms, [&] {
        std::lock_guard lock(mutex);
        fired.push_back({2, clock.elapsed()});
        done.release();
    });
    queue.asyncAfter(50ms, [&] {
        std::lock_guard lock(mutex);
        fired.push_back({1, clock.elapsed()});
        done.release();
    });
    // Each block releases one permit, so two permits mean both have recorded their entry.
    ASSERT_TRUE(done.tryAcquire(2, 30000));
    // The blocks release the semaphore while still holding the mutex, so taking it here also waits
    // for the last one to leave its critical section.
    std::lock_guard lock(mutex);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, 1);
    // The lower bounds sit 5 ms under the delays of 50 and 150 ms, which tolerates a timer that
    // fires slightly early.
    EXPECT_GE(fired[0].second, 45);
    EXPECT_GE(fired[1].second, 145);
    EXPECT_LT(fired[1].second, 10000);
}

TEST(SerialQueue, ExceptionsStayOnTheQueue) {
    DispatchQueue queue("test.throw");
    bool after = false;
    // Nobody waits for this block, so the queue has to catch the exception itself. Leaving the top
    // of a thread, it would end the process.
    queue.async([] { throw std::runtime_error("lost"); });
    EXPECT_NO_THROW(queue.sync([] { throw std::runtime_error("not for the caller"); }));
    // Shows that the queue still takes and runs work after two throwing blocks.
    queue.sync([&] { after = true; });
    EXPECT_TRUE(after);
}

TEST(SerialQueue, DestructionRunsWhatWasQueued) {
    std::atomic<int> ran{0};
    {
        // The queue ends with this inner scope while ran lives on. The 20 blocks sleep 2 ms each,
        // about 40 ms in all, so the destructor normally starts with work still pending.
        DispatchQueue queue("test.drain");
        for (int i = 0; i < 20; ++i) {
            queue.async([&] {
                QThread::msleep(2);
                ++ran;
            });
        }
        // Adds 1000 so that a delayed block which ran anyway stands out from the 20 ordinary ones.
        queue.asyncAfter(10s, [&] { ran += 1000; });  // dropped
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(SerialQueue, ReleasedByItsOwnBlockFinishesWhatWasQueued) {
    std::atomic<int> ran{0};
    std::atomic<bool> later{false};
    auto queue = std::make_shared<DispatchQueue>("test.self-release");
    // Shows when the queue is destroyed without keeping it alive.
    std::weak_ptr<DispatchQueue> weak = queue;
    queue->async([&ran, owner = queue] { ++ran; });  // the block holds the last owner
    // Holds no owner. It must run even though the block before it may have released the queue on
    // the queue's own thread.
    queue->async([&later] { later = true; });
    queue.reset();
    // Both conditions count: the queue object is gone, and the block queued behind the releasing
    // one has still run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired() && later.load(); }, 5000));
    EXPECT_EQ(ran.load(), 1);
}

TEST(MainQueue, RunsOnTheGuiThreadAndSyncFromTheMainThreadIsInline) {
    DispatchQueue& main = DispatchQueue::main();
    EXPECT_TRUE(main.isCurrent());
    bool inline_ = false;
    main.sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> workerSynced{false};
    ConcurrentQueue::global().async([&] {
        EXPECT_FALSE(DispatchQueue::main().isCurrent());
        // Queued ahead of the sync below, so once that sync's block has run, ranOn is already set
        // and needs no wait of its own.
        DispatchQueue::main().async([&] { ranOn = QThread::currentThread(); });
        // Blocks until the main thread's event loop has run it.
        DispatchQueue::main().sync([&] { workerSynced = DispatchQueue::main().isCurrent(); });
    });
    // qWaitFor processes events while it waits, which lets the main thread run the worker's
    // blocks. A blocking wait here would leave the worker stuck in sync.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workerSynced.load(); }, 5000));
    EXPECT_EQ(ranOn.load(), qApp->thread());
}

TEST(MainQueue, AsyncAfterFromAWorkerFiresOnTheGuiThread) {
    QElapsedTimer clock;
    clock.start();
    // -1 means not fired yet, so even an elapsed time of 0 would count as fired.
    std::atomic<qint64> firedAt{-1};
    std::atomic<QThread*> ranOn{nullptr};
    ConcurrentQueue::global().async([&] {
        DispatchQueue::main().asyncAfter(100ms, [&] {
            // Stored before firedAt, because the wait below watches firedAt and ranOn is read as
            // soon as that wait ends.
            ranOn = QThread::currentThread();
            firedAt = clock.elapsed();
        });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return firedAt.load() >= 0; }, 5000));
    EXPECT_GE(firedAt.load(), 95);
    EXPECT_EQ(ranOn.load(), qApp->thread());
}

TEST(GlobalQueue, RunsEveryBlockOffTheMainThread) {
    std::atomic<int> ran{0}, onMain{0};
    QSemaphore done;
    for (int i = 0; i < 50; ++i) {
        DispatchQueue::global().async([&] {
            if (QThread::currentThread() == qApp->thread()) ++onMain;
            ++ran;
            // Released last, so 50 permits guarantee that both counters are final.
            done.release();
        });
    }
    ASSERT_TRUE(done.tryAcquire(50, 5000));
    EXPECT_EQ(ran.load(), 50);
    EXPECT_EQ(onMain.load(), 0);
}

// The child half of the next test: a worker syncs into the main queue after the
// application object has ended (its event loop never turns again), while the
// process's end waits for that worker, as a pool's end waits for its threads.
TEST(MainQueueAtExit, ChildEndsWhileAWorkerSyncsIntoTheMainQueue) {
    if (qEnvironmentVariableIsEmpty("TARVEK_MAIN_QUEUE_EXIT_CHILD")) GTEST_SKIP() << "run by the next test";
    DispatchQueue::main().isCurrent();  // made first, so it ends after the worker below
    // Being static, this is destroyed after main has returned, and its destructor keeps the
    // process alive until the worker has finished.
    static struct Joiner {
        std::thread worker;
        ~Joiner() {
            if (worker.joinable()) worker.join();
        }
    } joiner;
    joiner.worker = std::thread([] {
        QThread::msleep(300);  // the test has returned; the application object is ending
        int ran = 0;
        // The sync must return without running the block. Waiting for an event loop that has
        // stopped would block the worker, and with it the join in ~Joiner.
        DispatchQueue::main().sync([&] { ++ran; });
        DispatchQueue::main().async([] {});
        std::printf("main queue sync ran %d\n", ran);
        // The parent reads stdout through a pipe, where output is buffered, so it is pushed out at
        // once.
        std::fflush(stdout);
    });
}

TEST(MainQueueAtExit, AProcessWhoseWorkersSyncIntoTheMainQueueStillEnds) {
    QProcess child;
    QProcessEnvironment environment = testing_support::childTestEnvironment();
    environment.insert("TARVEK_MAIN_QUEUE_EXIT_CHILD", "1");
    environment.insert("TARVEK_TEST_STATIC_EXIT", "1");  // the static destructors are what is tested
    child.setProcessEnvironment(environment);
    // The pattern matches the child half but not this test's own name, so the child does not start
    // further children.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MainQueueAtExit.ChildEnds*"});
    const bool ended = child.waitForFinished(20000);
    // Ends a hung child before the assertion below leaves the test.
    if (!ended) child.kill();
    ASSERT_TRUE(ended) << "the process hangs at its end";
    // A crash during static destruction shows up here as CrashExit, even if the expected line was
    // printed before it.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // The block never ran: the main thread was past its last event.
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("main queue sync ran 0")) << out.toStdString();
}

// The child half of the next test: after the application object has ended (and
// with it Qt's global pool), a worker queues a block on the global queue.
TEST(ConcurrentQueueAtExit, ChildQueuesOnTheGlobalQueueAfterTheApplicationObject) {
    if (qEnvironmentVariableIsEmpty("TARVEK_GLOBAL_QUEUE_EXIT_CHILD")) GTEST_SKIP() << "run by the next test";
    // Ends after the application object (a static made after it began).
    static struct Late {
        ~Late() {
            // Queues from a fresh thread and joins it, so the process cannot end before the result
            // is printed.
            std::thread([] {
                std::atomic<bool> ran{false}, elsewhere{false};
                const std::thread::id caller = std::this_thread::get_id();
                ConcurrentQueue::global().async([&] {
                    // Set before ran, because the loop below stops as soon as ran is true. A block
                    // run inline would find the caller's id and leave this false.
                    elsewhere = std::this_thread::get_id() != caller;
                    ran = true;
                });
                // Waits at most 2000 times 10 ms, about 20 s. That is below the parent's limit of
                // 60 s, so a block that never runs is reported as "ran 0" instead of as a hang.
                for (int i = 0; i < 2000 && !ran; ++i) std::this_thread::sleep_for(10ms);
                std::printf("late block ran %d, off the caller's thread %d\n", int(ran.load()), int(elsewhere.load()));
                std::fflush(stdout);
            }).join();
        }
    } late;
}

TEST(ConcurrentQueueAtExit, ABlockQueuedAfterTheApplicationObjectStillRuns) {
    QProcess child;
    QProcessEnvironment environment = testing_support::childTestEnvironment();
    environment.insert("TARVEK_GLOBAL_QUEUE_EXIT_CHILD", "1");
    environment.insert("TARVEK_TEST_STATIC_EXIT", "1");  // the static destructors are what is tested
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ConcurrentQueueAtExit.Child*"});
    const bool ended = child.waitForFinished(60000);
    if (!ended) child.kill();
    ASSERT_TRUE(ended) << "the process hangs at its end";
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(out.contains("late block ran 1, off the caller's thread 1")) << out.toStdString();
}
