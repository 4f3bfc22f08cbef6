/*
 * Follows an operation through its states, using a small subclass whose begin() can finish at
 * once, stay open or throw. start() leads to begin(), and finish() ends the run and announces the
 * changes, which a listener records as words so that their order can be compared. Other tests
 * cover cancelling before the start, an exception in begin(), and operations that must begin on
 * the main thread. Those last ones need the main event loop to run, so they wait with qWaitFor.
 */
#include "shelf/common/framework/utilities/threads/concurrent_operation.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

class CountingOperation : public KXConcurrentOperation {
public:
    int begins = 0;
    QThread* beganOn = nullptr;
    // Checked before finishInBegin, so a throwing begin() never reaches its own finish() and the
    // base class has to end the operation.
    bool throwInBegin = false;
    bool finishInBegin = true;

    // Ends the operation after begin() has returned, as work that completes later would.
    void done() { finish(); }

protected:
    void begin() override {
        ++begins;
        beganOn = QThread::currentThread();
        if (throwInBegin) throw std::runtime_error("boom");
        if (finishInBegin) finish();
    }
};

// The announcements of one operation, in order.
struct Announcements {
    // The lambdas keep this object's address, so it must not be copied or moved, and must exist
    // for as long as the operation can announce changes. Using the operation as context ties the
    // connections to its lifetime.
    explicit Announcements(KXConcurrentOperation& operation) {
        QObject::connect(&operation, &KXConcurrentOperation::isExecutingChanged, &operation,
                         [this](bool v) { events.append(v ? "executing" : "not executing"); });
        QObject::connect(&operation, &KXConcurrentOperation::isFinishedChanged, &operation,
                         [this](bool v) { events.append(v ? "finished" : "not finished"); });
    }
    QStringList events;
};

// Collects Qt log messages while it lives. The message handler is set for the whole process and is
// a plain function pointer that cannot carry an object, so the lines are static and only one
// capture should exist at a time.
class MessageCapture {
public:
    MessageCapture() {
        // Static lines outlast each capture; clearing them keeps messages of an earlier one out.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    // Puts the earlier handler back, even when a test leaves early.
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_lines.append(message); }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

}  // namespace

TEST(ConcurrentOperation, StartBeginsAndFinishAnnouncesBothChanges) {
    CountingOperation operation;
    Announcements seen(operation);
    EXPECT_TRUE(operation.isConcurrent());
    EXPECT_FALSE(operation.isExecuting());
    EXPECT_FALSE(operation.isFinished());

    operation.finishInBegin = false;
    operation.start();
    EXPECT_EQ(operation.begins, 1);
    EXPECT_TRUE(operation.isExecuting());
    EXPECT_FALSE(operation.isFinished());
    EXPECT_EQ(seen.events, QStringList{"executing"});

    operation.done();
    EXPECT_FALSE(operation.isExecuting());
    EXPECT_TRUE(operation.isFinished());
    // The end of execution is announced before the finish, so a listener to the second never sees
    // an operation that still executes.
    EXPECT_EQ(seen.events, (QStringList{"executing", "not executing", "finished"}));
    operation.done();  // nothing new to announce
    EXPECT_EQ(seen.events.size(), 3);
}

TEST(ConcurrentOperation, CancelledBeforeStartFinishesWithoutBeginning) {
    CountingOperation operation;
    Announcements seen(operation);
    operation.cancel();
    operation.start();
    EXPECT_EQ(operation.begins, 0);
    EXPECT_TRUE(operation.isCancelled());
    EXPECT_TRUE(operation.isFinished());
    // Execution is never announced, since begin() was skipped; only the finish is.
    EXPECT_EQ(seen.events, QStringList{"finished"});
}

TEST(ConcurrentOperation, AnExceptionWhileStartingIsLoggedAndFinishes) {
    CountingOperation operation;
    operation.throwInBegin = true;
    MessageCapture log;
    operation.start();
    // The logged line is the exception's what() text behind a fixed prefix.
    EXPECT_TRUE(log.lines().contains("Exception: boom"));
    EXPECT_FALSE(operation.isExecuting());
    EXPECT_TRUE(operation.isFinished());
}

TEST(ConcurrentOperation, MainThreadOperationStartedElsewhereBeginsOnTheMainThread) {
    auto operation = std::make_shared<CountingOperation>();
    operation->setShouldRunOnMainThread(true);
    // The main thread is blocked in join() and cannot process events, so begin() cannot have run
    // by the next check. The lambda's copy of the pointer keeps the operation alive in the thread.
    std::thread([operation] { operation->start(); }).join();
    EXPECT_EQ(operation->begins, 0);  // not yet: asked of the main thread
    // Waiting this way runs the event loop, which lets the request to begin arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation->isFinished(); }, 5000));
    EXPECT_EQ(operation->begins, 1);
    EXPECT_EQ(operation->beganOn, QCoreApplication::instance()->thread());

    // Made on a worker thread: moved to the main thread, so it still gets there.
    std::shared_ptr<CountingOperation> madeElsewhere;
    std::thread([&] {
        madeElsewhere = std::make_shared<CountingOperation>();
        madeElsewhere->setShouldRunOnMainThread(true);
        madeElsewhere->start();
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return madeElsewhere->isFinished(); }, 5000));
    EXPECT_EQ(madeElsewhere->beganOn, QCoreApplication::instance()->thread());
}
