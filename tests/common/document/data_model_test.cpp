// Background operations of the screens: one serial queue per document, each
// operation on a fresh private child context of the root, named operations that
// cancel their predecessor, and results that reach the main queue only while
// their operation still stands.
#include "common/document/data_model.h"

#include "common/analytics/product_analyzer.h"

#include "platform/store/context_test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace context_test;

namespace {

// Compares the calling thread with the one the application object lives in, so a QCoreApplication
// must exist before the first call.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs the event loop while it waits, so blocks posted to the main queue are delivered here. Given
// a condition that is never true, it serves as a fixed-length pump of that queue.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) { return QTest::qWaitFor(condition, timeoutMs); }

// Spins without running main-queue blocks.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of zero.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds the queue's one thread until opened.
struct Gate {
    // Atomics, because the operation's thread sets entered and polls open while the test's thread
    // does the opposite.
    std::atomic<bool> entered{false}, open{false};
    // The returned block keeps a pointer to this gate, so the gate must outlive the operation.
    // Once open is set it stays set, and a later block from the same gate passes straight through.
    TVKDataModel::ContextOperationBlock block() {
        return [this](const TVKOperationState&, const ManagedObjectContextPtr&) {
            entered = true;
            // The block never looks at its cancellation state, so cancelling does not release it.
            // The ten-second limit frees the queue if a test ends without opening the gate.
            spinUntil([this] { return open.load(); }, 10000);
        };
    }
};

// Gives each test one document model over the fixture's root and one manager, standing for a
// screen, that starts operations on it. Tests that need a second screen add their own manager over
// the same model.
class DataModelTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        dataModel = std::make_shared<TVKDataModel>(root);
        manager = std::make_unique<TVKDataOperationManager>(dataModel);
    }
    void TearDown() override {
        // Opened first, because a test that stopped at a failed assertion may have left the gate's
        // block spinning on the queue.
        gate.open = true;
        manager.reset();
        dataModel.reset();
        // The condition is never true, so this runs the main event loop for 50 ms and lets results
        // already posted there go through before the base fixture takes the store down.
        waitFor([] { return false; }, 50);
        StoreFixture::TearDown();
    }
    // Waits until every operation started so far has run or been skipped.
    void drain() {
        // The queue is serial, so a marker started now runs only after the operations started
        // before it. It goes straight to the model without a name, so it replaces no named
        // operation and works even when the manager is gone. A closed gate must be opened first:
        // it can hold the queue for ten seconds, and the wait here ends after five.
        std::atomic<bool> done{false};
        auto token = dataModel->doWithManagedObjectContextOnThread(
            [&](const TVKOperationState&, const ManagedObjectContextPtr&) { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    }

    // Declared before the model and the manager, so it is destroyed after them; gate blocks point
    // into it.
    Gate gate;
    std::shared_ptr<TVKDataModel> dataModel;
    std::unique_ptr<TVKDataOperationManager> manager;
};

TEST_F(DataModelTest, EachOperationGetsAFreshPrivateChildOfTheRoot) {
    on(root, [&] {
        root->insertNewObject(QStringLiteral("Account"))->setValueForKey(QStringLiteral("name"), QStringLiteral("saved"));
        ASSERT_TRUE(root->save());
    });
    // Filled on the operations' thread without a lock: the operations run one after another, and
    // the test reads only after drain. Holding the pointers also keeps both contexts alive, so a
    // second context cannot reuse the first one's address and spoil the comparison.
    std::vector<ManagedObjectContextPtr> seen;
    std::vector<qint64> counts;
    std::atomic<int> offMainOnItsQueue{0};
    for (const char* name : {"dashboard", "graph"}) {
        manager->doManagedOperationNamed(QString::fromLatin1(name),
                                         [&](const TVKOperationState& state, const ManagedObjectContextPtr& context) {
                                             seen.push_back(context);
                                             counts.push_back(*context->count(request(QStringLiteral("Account"))));
                                             // One count per operation that passes all three
                                             // checks, so the two operations must bring it to
                                             // exactly 2.
                                             if (!onMainThread() && context->queue().isCurrent() && !state.cancelled())
                                                 ++offMainOnItsQueue;
                                         });
    }
    drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);
    for (const auto& context : seen) {
        EXPECT_EQ(context->parent(), root);
        EXPECT_EQ(context->concurrencyType(), ConcurrencyType::PrivateQueue);
    }
    // Each child sees the one account saved in the root before the operations started.
    EXPECT_EQ(counts, (std::vector<qint64>{1, 1}));
    EXPECT_EQ(offMainOnItsQueue.load(), 2);
}

TEST_F(DataModelTest, OperationsRunOneAtATimeInTheOrderStarted) {
    std::atomic<int> running{0}, overlaps{0};
    QStringList order;
    // Guards the list in case operations do overlap, so that such a failure shows in the overlap
    // count and not as a corrupted list.
    QMutex orderLock;
    auto work = [&](const QString& name) {
        return [&, name](const TVKOperationState&, const ManagedObjectContextPtr&) {
            // fetch_add returns the value before the addition: 0 when the block is alone, 1 or
            // more when another is still inside.
            if (running.fetch_add(1) != 0) ++overlaps;
            // Widens the window in which a second operation would be caught overlapping.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                QMutexLocker locker(&orderLock);
                order << name;
            }
            running.fetch_sub(1);
        };
    };
    // Two screens of one document share the queue.
    TVKDataOperationManager other(dataModel);
    // The name "a" is used on both managers, and both operations must run: a name replaces only
    // within its own manager.
    manager->doManagedOperationNamed(QStringLiteral("a"), work("a"));
    other.doManagedOperationNamed(QStringLiteral("a"), work("other a"));
    manager->doManagedOperationNamed(QStringLiteral("b"), work("b"));
    drain();
    EXPECT_EQ(order, (QStringList{"a", "other a", "b"}));
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(DataModelTest, ANewOperationUnderANameCancelsTheOneWaiting) {
    manager->doManagedOperationNamed(QStringLiteral("gate"), gate.block());
    // With the gate inside the queue, neither reload can begin before the second has replaced the
    // first.
    ASSERT_TRUE(spinUntil([&] { return gate.entered.load(); }));
    std::atomic<int> first{0}, second{0};
    manager->doManagedOperationNamed(QStringLiteral("reload"),
                                     [&](const TVKOperationState&, const ManagedObjectContextPtr&) { ++first; });
    manager->doManagedOperationNamed(QStringLiteral("reload"),
                                     [&](const TVKOperationState&, const ManagedObjectContextPtr&) { ++second; });
    gate.open = true;
    drain();
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
}

TEST_F(DataModelTest, ARunningOperationSeesItsCancellationAtItsNextPoll) {
    std::atomic<bool> started{false}, sawCancel{false};
    std::atomic<int> second{0};
    manager->doManagedOperationNamed(QStringLiteral("reload"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                                         started = true;
                                         // Polls for up to five seconds and stores the outcome, so
                                         // sawCancel stays false if the cancellation never
                                         // arrives.
                                         sawCancel = spinUntil([&] { return state.cancelled(); });
                                     });
    // The first must be running before it is replaced. Still waiting, it would be dropped without
    // running, and sawCancel could not become true.
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    manager->doManagedOperationNamed(QStringLiteral("reload"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                                         // Cancelling the predecessor must not mark the successor,
                                         // which shares its name but has its own state.
                                         if (!state.cancelled()) ++second;
                                     });
    drain();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(second.load(), 1);
}

TEST_F(DataModelTest, CancelAllStopsTheRunningOneAndDropsTheWaitingOnes) {
    std::atomic<bool> started{false}, sawCancel{false};
    std::atomic<int> waitingRan{0};
    manager->doManagedOperationNamed(QStringLiteral("running"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                                         started = true;
                                         sawCancel = spinUntil([&] { return state.cancelled(); });
                                     });
    auto waiting = [&](const TVKOperationState&, const ManagedObjectContextPtr&) { ++waitingRan; };
    manager->doManagedOperationNamed(QStringLiteral("w1"), waiting);
    manager->doManagedOperationNamed(QStringLiteral("w2"), waiting);
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    // Called once the first operation is running, with w1 and w2 queued behind it, so one call
    // meets both cases. The marker that drain starts afterwards is not affected.
    manager->cancelAllOperations();
    drain();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(waitingRan.load(), 0);
}

TEST_F(DataModelTest, AClosingScreenCancelsItsOperations) {
    std::atomic<bool> started{false}, sawCancel{false};
    manager->doManagedOperationNamed(QStringLiteral("table"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                                         started = true;
                                         sawCancel = spinUntil([&] { return state.cancelled(); });
                                     });
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    // Destroys only the manager. The model and its queue live on, which is why drain still works
    // below.
    manager.reset();
    drain();
    EXPECT_TRUE(sawCancel.load());
}

TEST_F(DataModelTest, StateOfAFinishedOperationAnswersNo) {
    // A copy that outlives its operation, as code holding on to the state would have it.
    TVKOperationState kept;
    manager->doManagedOperationNamed(QStringLiteral("x"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) { kept = state; });
    drain();
    manager->cancelAllOperations();  // the token cancels nothing that still runs
    EXPECT_FALSE(kept.cancelled());
}

TEST_F(DataModelTest, ResultsReachTheMainQueueUnlessTheirOperationWasReplaced) {
    QStringList applied;
    bool appliedOnMain = true;
    std::atomic<bool> firstDone{false};
    manager->doManagedOperationNamed(QStringLiteral("graph"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                                         state.applyOnMainQueue([&] {
                                             appliedOnMain = appliedOnMain && onMainThread();
                                             applied << QStringLiteral("first");
                                         });
                                         // Set after the result is posted, so a test that sees it
                                         // true knows the result is already waiting on the main
                                         // queue.
                                         firstDone = true;
                                     });
    // The first has finished and its result waits on the main queue when the screen reloads.
    ASSERT_TRUE(spinUntil([&] { return firstDone.load(); }));
    // The wait above spins without running main-queue blocks, so "first" is still undelivered when
    // this operation replaces its own. Waiting with waitFor there would have delivered it.
    manager->doManagedOperationNamed(QStringLiteral("graph"),
                                     [&](const TVKOperationState& state, const ManagedObjectContextPtr&) {
                                         state.applyOnMainQueue([&] {
                                             appliedOnMain = appliedOnMain && onMainThread();
                                             applied << QStringLiteral("second");
                                         });
                                     });
    ASSERT_TRUE(waitFor([&] { return !applied.isEmpty(); }));
    // Pumps the main queue a little longer, so a stale "first" arriving late would also be caught
    // by the exact comparison below.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(applied, QStringList{"second"});
    EXPECT_TRUE(appliedOnMain);
}

TEST_F(DataModelTest, TheDocumentClosingCancelsEverythingWithoutWaiting) {
    std::atomic<int> waitingRan{0};
    manager->doManagedOperationNamed(QStringLiteral("gate"), gate.block());
    manager->doManagedOperationNamed(QStringLiteral("w"),
                                     [&](const TVKOperationState&, const ManagedObjectContextPtr&) { ++waitingRan; });
    ASSERT_TRUE(spinUntil([&] { return gate.entered.load(); }));
    const auto before = std::chrono::steady_clock::now();
    dataModel.reset();  // the gate still holds the queue, for up to ten seconds
    // The limit is half the gate's ten seconds: a close that waited for the running block would
    // overshoot it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
    // A screen outliving its document starts nothing.
    std::atomic<int> late{0};
    manager->doManagedOperationNamed(QStringLiteral("late"),
                                     [&](const TVKOperationState&, const ManagedObjectContextPtr&) { ++late; });
    gate.open = true;
    // A plain sleep, since drain needs the model that has just been released. With the gate open,
    // "w" would have time to run if it had not been cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waitingRan.load(), 0);
    EXPECT_EQ(late.load(), 0);
}

TEST_F(DataModelTest, WithoutARootNothingRuns) {
    // An empty weak pointer behaves like one whose root has already been destroyed.
    TVKDataModel orphan{std::weak_ptr<ManagedObjectContext>()};
    EXPECT_EQ(orphan.managedObjectContext(), nullptr);
    std::atomic<int> ran{0};
    auto token =
        orphan.doWithManagedObjectContextOnThread([&](const TVKOperationState&, const ManagedObjectContextPtr&) { ++ran; });
    // drain would only prove that the fixture's own model is idle, so this gives the orphan's
    // block a fixed time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ran.load(), 0);
}

}  // namespace

// The analyzer forms: the block gets an analyzer bound to the operation's own
// context, made on that context's queue; a newer operation of the name cancels
// the waiting one, as for the context forms.
TEST_F(DataModelTest, AnalyzerOperationsGetAnAnalyzerOnTheOperationsContext) {
    manager->doManagedOperationNamed(QStringLiteral("gate"), gate.block());
    ASSERT_TRUE(spinUntil([&] { return gate.entered.load(); }));
    std::atomic<int> first{0}, onItsQueue{0};
    ManagedObjectContextPtr seen;
    manager->doOperationNamed(QStringLiteral("graph"), [&](const TVKOperationState&, ProductAnalyzer&) { ++first; });
    manager->doOperationNamed(QStringLiteral("graph"), [&](const TVKOperationState& state, ProductAnalyzer& analyzer) {
        seen = analyzer.context();
        // Runs on the operation's thread, where the context's queue must be the current one; the
        // count reaches 1 only if the analyzer also has a currency converter and a context.
        if (analyzer.currencyConverter() && seen && seen->queue().isCurrent() && !state.cancelled()) ++onItsQueue;
    });
    gate.open = true;
    drain();
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(onItsQueue.load(), 1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->parent(), root);
}
