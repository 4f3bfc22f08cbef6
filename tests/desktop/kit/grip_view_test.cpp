// The grip: which blocks hear a click and a drag, with what offsets, and the cursor.
#include "desktop/kit/grip_view.h"

#include "paging_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Drives the grip with hand-made mouse events and checks which of its callbacks run, in what order
// and with what offsets. The events go straight to the widget, so neither a window on screen nor
// the real pointer is involved. A recorder is hooked to the callbacks before the first event, and
// each test then sends press, move and release and compares the recorded list. The closing test
// leaves the mouse aside and checks where the picture lies and which pixels it paints.
void mouse(QWidget& widget, QEvent::Type type, QPointF point) {
    // Qt reports the buttons still held after the event, so a release of the only button carries
    // none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget.mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The two lists grow together: offsets[i] belongs to calls[i].
struct Heard {
    QStringList calls;
    QList<QPointF> offsets;
};

// The callbacks keep a reference to the recorder, so it has to live as long as events are sent to
// the grip.
void listen(TVKGripView& grip, Heard& heard, bool withDragEnded = true) {
    const auto record = [&heard](const char* name) {
        return [&heard, name](QPointF offset) {
            heard.calls << name;
            heard.offsets << offset;
        };
    };
    grip.dragStarted = record("started");
    grip.locationChanged = record("moved");
    if (withDragEnded) grip.dragEnded = record("ended");
    grip.clickAction = record("click");
}

TEST(GripView, APressWithoutMovementIsAClick) {
    TVKGripView grip;
    grip.resize(20, 20);
    Heard heard;
    listen(grip, heard);
    mouse(grip, QEvent::MouseButtonPress, QPointF(10, 10));
    mouse(grip, QEvent::MouseButtonRelease, QPointF(10, 10));
    EXPECT_EQ(heard.calls, QStringList({"started", "click"}));
    // The press itself reports a zero offset, and so does the click.
    EXPECT_EQ(heard.offsets, QList<QPointF>({QPointF(0, 0), QPointF(0, 0)}));
    EXPECT_FALSE(grip.isDragging());
}

TEST(GripView, DragsReportOffsetsWithYUpAndGiveTheCursorBack) {
    TVKGripView grip;
    grip.resize(20, 20);
    Heard heard;
    listen(grip, heard);
    mouse(grip, QEvent::MouseButtonPress, QPointF(5, 5));
    mouse(grip, QEvent::MouseMove, QPointF(11, 20));
    // Stops the test here if there is no override cursor, as the next line dereferences it.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    mouse(grip, QEvent::MouseMove, QPointF(17, 35));
    mouse(grip, QEvent::MouseButtonRelease, QPointF(17, 35));
    EXPECT_EQ(heard.calls, QStringList({"started", "moved", "moved", "ended"}));
    // Offsets count from the press at (5, 5), not from the previous move: both moves are steps of
    // (6, 15), yet the last reports 17 - 5 = 12 and -(35 - 5) = -30.
    EXPECT_EQ(heard.offsets.last(), QPointF(12, -30));  // 12 right, 30 down
    EXPECT_EQ(heard.offsets[1], QPointF(6, -15));
    // The override cursor belongs to the whole application, so one left behind would also reach
    // the tests that follow.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(GripView, WithoutDragEndedADragEndsSilently) {
    TVKGripView grip;
    Heard heard;
    listen(grip, heard, false);
    mouse(grip, QEvent::MouseButtonPress, QPointF(5, 5));
    mouse(grip, QEvent::MouseMove, QPointF(9, 5));
    mouse(grip, QEvent::MouseButtonRelease, QPointF(9, 5));
    EXPECT_EQ(heard.calls, QStringList({"started", "moved"}));  // not a click either
}

TEST(GripView, MovementsWithoutAPressChangeNothing) {
    TVKGripView grip;
    Heard heard;
    listen(grip, heard);
    mouse(grip, QEvent::MouseMove, QPointF(9, 5));
    mouse(grip, QEvent::MouseButtonRelease, QPointF(9, 5));
    EXPECT_TRUE(heard.calls.isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(GripView, DrawsItsPictureCentred) {
    struct Case {
        QSize size;
        QRect image;
    } cases[] = {
        {QSize(30, 30), QRect(10, 8, 10, 14)},
        {QSize(31, 31), QRect(10, 8, 11, 15)},  // half pixels round outward
        {QSize(0, 0), QRect(-5, -7, 10, 14)},
    };
    // At 31 the 10 wide picture would span 10.5 to 20.5, which widens to 10 to 21, hence 11 wide.
    // At size 0 it is still centred, so its origin is negative.
    for (const Case& c : cases) {
        TVKGripView grip;
        grip.resize(c.size);
        EXPECT_EQ(grip.imageRect(), c.image) << c.size.width();
    }
    TVKGripView grip;
    grip.resize(30, 30);
    const QImage image = paging_test::render(grip, 2);
    EXPECT_TRUE(paging_test::anyPainted(image, QRect(10, 8, 10, 14)));
    // The picture covers columns 10 to 19. The strips checked here end at 8 and start again at 21,
    // leaving one column free on either side.
    EXPECT_FALSE(paging_test::anyPainted(image, QRect(0, 0, 9, 30)));
    EXPECT_FALSE(paging_test::anyPainted(image, QRect(21, 0, 9, 30)));
}

}  // namespace
