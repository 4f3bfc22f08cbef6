// One sheet at a time: later sheets wait, in order, until the current one has ended
// and its end handlers have run.
#include "platform/ui/sheet_queue.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct SheetQueueTest : ::testing::Test {
    QWidget window;
    platform::SheetQueue queue;
    SheetQueueTest() {
        window.resize(400, 300);
        window.show();
        queue.setWindow(&window);
    }
};

}  // namespace

TEST_F(SheetQueueTest, LaterSheetsWaitTheirTurnAndComeUpAfterTheEndHandlersRan) {
    QDialog a, b, c;
    QSignalSpy ended(&queue, &platform::SheetQueue::sheetEnded);
    queue.enqueue(&a);
    queue.enqueue(&b);
    queue.enqueue(&c);
    queue.enqueue(&b);  // already waiting
    EXPECT_EQ(queue.currentSheet(), &a);
    EXPECT_EQ(queue.pendingSheets(), (QList<QDialog*>{&b, &c}));
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(a.parentWidget(), &window);
    EXPECT_EQ(a.windowModality(), Qt::WindowModal);

    QDialog* currentDuringHandler = nullptr;
    QObject::connect(&a, &QDialog::accepted, [&] { currentDuringHandler = queue.currentSheet(); });
    a.accept();
    EXPECT_EQ(currentDuringHandler, &a);
    EXPECT_EQ(queue.currentSheet(), &a);  // until the next turn of the event loop
    EXPECT_FALSE(b.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == &b; }, 10000));
    EXPECT_TRUE(b.isVisible());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].value<QDialog*>(), &a);
    EXPECT_EQ(a.parentWidget(), nullptr);  // its own parent again
    EXPECT_EQ(b.parentWidget(), &window);

    // A waiting sheet can leave the queue; the current one ended without a result.
    queue.end(&c);
    EXPECT_TRUE(queue.pendingSheets().isEmpty());
    QSignalSpy finished(&b, &QDialog::finished);
    queue.end(&b);
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == nullptr; }, 10000));
    EXPECT_FALSE(c.isVisible());
}

TEST_F(SheetQueueTest, CancellingGoesThroughTheSheetsRejectPathAndADestroyedSheetIsSkipped) {
    auto a = std::make_unique<QDialog>();
    QDialog b, c;
    queue.enqueue(a.get());
    queue.enqueue(&b);
    queue.enqueue(&c);

    QSignalSpy rejected(a.get(), &QDialog::rejected);
    queue.cancelCurrent();
    queue.cancelCurrent();  // already ending
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(a->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == &b; }, 10000));

    // b is destroyed while current; c follows. (a is gone already.)
    a.reset();
    QDialog* doomed = new QDialog;
    queue.end(&b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == &c; }, 10000));
    queue.enqueue(doomed);
    delete doomed;
    queue.end(&c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == nullptr; }, 10000));
    EXPECT_TRUE(queue.pendingSheets().isEmpty());
}

TEST_F(SheetQueueTest, ASheetShownAgainFromItsOwnEndComesBackOnItsNextTurn) {
    // A controller that keeps one window asks its next question from the end of the last,
    // whether its finished handler runs before the queue's or after it.
    enum How { Ended, HandlerAfterQueue, HandlerBeforeQueue };
    for (const How how : {Ended, HandlerAfterQueue, HandlerBeforeQueue}) {
        SCOPED_TRACE(int(how));
        QDialog reused, other;
        const auto again = [&] { queue.enqueue(&reused); };
        if (how == HandlerBeforeQueue) QObject::connect(&reused, &QDialog::finished, &queue, again, Qt::SingleShotConnection);
        queue.enqueue(&reused);
        ASSERT_EQ(queue.currentSheet(), &reused);
        if (how == HandlerAfterQueue) QObject::connect(&reused, &QDialog::finished, &queue, again, Qt::SingleShotConnection);
        if (how == Ended) {
            queue.end(&reused);
            again();
        } else {
            reused.reject();
        }
        queue.enqueue(&other);  // queued behind it
        EXPECT_EQ(queue.pendingSheets(), (QList<QDialog*>{&reused, &other}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == &reused && reused.isVisible(); }, 10000));
        EXPECT_EQ(queue.pendingSheets(), QList<QDialog*>{&other});
        queue.end(&reused);
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == &other; }, 10000));
        queue.end(&other);
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentSheet() == nullptr; }, 10000));
    }
}
