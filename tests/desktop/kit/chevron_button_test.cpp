// The chevron button: its defaults, where the chevron goes, which presses act and
// what is painted where.
#include "desktop/kit/chevron_button.h"

#include "paging_test_support.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Checks the chevron button from its cell's defaults through layout and input to paint. The cell
// holds the font, colours and chevron picture and measures the title; the button places title and
// chevron from those measurements, and the same chevron frame then decides which presses count.
// Expected positions are therefore worked out from the measured title width, which depends on the
// fonts installed. The last test tells setters that cause a repaint from those that only store a
// value.
TEST(ChevronButton, DefaultsDrawInTheMediumFaceAt22BlackWithoutShadow) {
    TVKSilkChevronButtonCell cell;
    EXPECT_EQ(cell.titleFont().family(), "Helvetica Neue Medium");
    EXPECT_EQ(cell.titleFont().pixelSize(), 22);
    EXPECT_EQ(cell.fontColor(), QColor(Qt::black));
    EXPECT_FALSE(cell.fontShadowColor().has_value());
    EXPECT_EQ(cell.chevronImageName(), "chevron_analysis");
    EXPECT_EQ(cell.chevronImageSize(), QSizeF(16, 12));
    EXPECT_FALSE(cell.alignRight());
}

// The gap is 8 and the default chevron picture 16 wide, hence the 24 in the size hint. The hint is
// rounded up, so a fractional title width is never cut off.
TEST(ChevronButton, ContentIsTitlePlusGapPlusChevron) {
    TVKSilkChevronButton button("Sales");
    const QSizeF title = button.chevronCell().titleSize();
    EXPECT_DOUBLE_EQ(button.chevronCell().contentSize().width(), title.width() + 8 + 16);
    EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(title.width() + 24)), int(std::ceil(title.height()))));
}

// The vertical place comes from the full chevron height of 12, even when the frame is lower: (30 -
// 12) / 2 + 1 = 10, and (8 - 12) / 2 + 1 = -1. Fonts of 14 get one more point, and the adjustment
// is added last, so 9 + 2 + 3 = 14.
TEST(ChevronButton, ChevronFrameByFontSizeHeightAndAdjustment) {
    struct Case {
        double fontSize;
        int height;
        double adjustment;
        double y;
        // The frame is a square of at most 12, although the content width counts 16 for the
        // picture.
        double side;
    } cases[] = {
        {22, 30, 0, 10, 12},  // centred, one below
        {15, 30, 0, 10, 12}, {14, 30, 0, 11, 12},  // small titles: two below
        {14, 30, 3, 14, 12}, {22, 30, -2, 8, 12},
        {22, 8, 0, -1, 8},  // a chevron taller than the frame gets a square as high as the frame
        {22, 0, 0, -5, 0},
    };
    for (const Case& c : cases) {
        TVKSilkChevronButton button("Sales");
        button.setFontSize(c.fontSize);
        button.setChevronAdjustment(c.adjustment);
        button.resize(200, c.height);
        const QRectF frame = button.chevronFrame();
        const double titleWidth = button.chevronCell().titleSize().width();
        SCOPED_TRACE(testing::Message() << "font " << c.fontSize << " height " << c.height);
        // The title width is rounded down before the gap is added, so the chevron starts on a
        // whole pixel when aligned left.
        EXPECT_DOUBLE_EQ(frame.x(), std::floor(titleWidth) + 8);
        EXPECT_DOUBLE_EQ(frame.y(), c.y);
        EXPECT_DOUBLE_EQ(frame.width(), c.side);
        EXPECT_DOUBLE_EQ(frame.height(), c.side);
    }
}

// The content's start moves to 300 minus its width, and the chevron keeps its usual place within
// the content. If the title were 50.4 wide, the content would be 74.4 and start at 225.6, and the
// chevron would be at 225.6 + 50 + 8 = 283.6.
TEST(ChevronButton, AlignedRightTheContentEndsAtTheRightEdge) {
    TVKSilkChevronButton button("Sales");
    button.resize(300, 30);
    button.setAlignRight(true);
    const double content = button.chevronCell().contentSize().width();
    const QRectF frame = button.chevronFrame();
    EXPECT_DOUBLE_EQ(frame.x(), 300 - content + std::floor(button.chevronCell().titleSize().width()) + 8);
    TVKSilkChevronButton empty;
    empty.resize(0, 0);
    // No title leaves only the gap of 8 for x, and a height of 0 gives (0 - 12) / 2 + 1 = -5 for
    // y.
    EXPECT_EQ(empty.chevronFrame(), QRectF(8, -5, 0, 0));  // an empty button has a frame too
}

// Only the chevron's right edge limits a press. Aligned right, the empty space left of the title
// therefore still acts, while x 299 does not, because the chevron ends at about 296.
TEST(ChevronButton, PressesRightOfTheChevronDoNothing) {
    struct Case {
        bool alignRight;
        const char* where;
        bool acts;
    } cases[] = {
        {false, "title", true},         {false, "chevron", true},    {false, "chevron right edge", true},
        {false, "past chevron", false}, {false, "far right", false}, {true, "far left", true},
        {true, "chevron", true},        {true, "far right", false},
    };
    for (const Case& c : cases) {
        TVKSilkChevronButton button("Sales");
        button.resize(300, 30);
        button.setAlignRight(c.alignRight);
        button.show();
        const QRectF chevron = button.chevronFrame();
        // Made a QString so that == compares the text; on two char pointers it would compare
        // addresses.
        const QString where = c.where;
        QPoint point;
        if (where == "title") point = QPoint(3, 15);
        if (where == "far left") point = QPoint(2, 15);
        if (where == "chevron") point = chevron.center().toPoint();
        // Aligned left, the right edge is a whole number, so this point lies exactly on it and the
        // next case one pixel past it. Together they fix the edge as included.
        if (where == "chevron right edge") point = QPoint(int(chevron.right()), 15);
        if (where == "past chevron") point = QPoint(int(chevron.right()) + 1, 15);
        if (where == "far right") point = QPoint(299, 15);
        // The spy is created after the button is set up and just before the click, so it counts
        // that click alone.
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, point);
        SCOPED_TRACE(testing::Message() << (c.alignRight ? "right " : "left ") << c.where);
        EXPECT_EQ(clicked.count(), c.acts ? 1 : 0);
    }
}

TEST(ChevronButton, KeyboardActivates) {
    TVKSilkChevronButton button("Sales");
    // A button has no useful size until it is given one, and here the hint is enough, since the
    // key needs no position.
    button.resize(button.sizeHint());
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ChevronButton, PaintsTitleAndChevronAndNothingRightOfThem) {
    for (const qreal ratio : {1.0, 2.0}) {
        for (const bool right : {false, true}) {
            TVKSilkChevronButton button("Sales");
            button.setFontSize(14);
            button.setAlignRight(right);
            button.resize(240, 30);
            const QImage image = paging_test::render(button, ratio);
            // Rounded outward to whole pixels, because the frame has a fractional x when the
            // button is aligned right.
            const QRect chevron = button.chevronFrame().toAlignedRect();
            const double content = button.chevronCell().contentSize().width();
            const int left = right ? int(240 - content) : 0;
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " right " << right);
            EXPECT_TRUE(paging_test::anyPainted(image, chevron));
            EXPECT_TRUE(paging_test::anyPainted(image, QRect(left, 0, 12, 30)));  // the title's first letter
            // QRect::right() is the last column inside the rectangle, so + 2 skips one column that
            // smoothing may touch. The width then runs exactly to the edge at 240.
            EXPECT_FALSE(paging_test::anyPainted(image, QRect(chevron.right() + 2, 0, 240 - chevron.right() - 2, 30)));
            if (right) {
                // Stops one column short of the content, again to leave room for smoothed letter
                // edges.
                EXPECT_FALSE(paging_test::anyPainted(image, QRect(0, 0, left - 1, 30)));
            }
        }
    }
}

TEST(ChevronButton, ColourAndShadowShowInThePaint) {
    TVKSilkChevronButton button("MMMM");
    button.setFontColor(QColor(255, 0, 0));
    button.setFontShadowColor(QColor(0, 0, 255));
    // The hint is only as high as the title, so the extra 10 points leave room for the shadow.
    button.resize(button.sizeHint() + QSize(0, 10));
    const QImage image = paging_test::render(button);
    int red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < int(button.chevronFrame().x()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly opaque and nearly pure pixels only; the blended ones at letter edges, where
            // red and blue mix, count for neither.
            if (c.alpha() > 200 && c.red() > 200 && c.blue() < 60) ++red;
            if (c.alpha() > 200 && c.blue() > 200 && c.red() < 60) ++blue;
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 0);  // the shadow shows below the letters
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    // Returning false passes the event on, so the button still paints as usual while it is being
    // counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Setters that only move or resize the content leave the repaint to the caller, while those that
// change colours or the picture ask for one. The font size shows both sides: it redraws when set
// on the button, but not when set on its cell.
TEST(ChevronButton, WhichSettersRedraw) {
    TVKSilkChevronButton button("Sales");
    button.resize(200, 30);
    button.show();
    // A window that is not yet exposed gets no paint events, and every redraw case would then
    // fail.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    PaintCounter counter;
    button.installEventFilter(&counter);
    struct Case {
        const char* name;
        std::function<void()> change;
        bool redraws;
    } cases[] = {
        {"cell font size", [&] { button.chevronCell().setFontSize(30); }, false},
        {"cell adjustment", [&] { button.chevronCell().setChevronAdjustment(3); }, false},
        {"cell colour", [&] { button.chevronCell().setFontColor(Qt::red); }, true},
        {"cell chevron", [&] { button.chevronCell().setChevronImageName("chevron_stats"); }, true},
        {"button font size", [&] { button.setFontSize(12); }, true},
        {"button adjustment", [&] { button.setChevronAdjustment(1); }, false},
        {"button align right", [&] { button.setAlignRight(true); }, false},
    };
    // The cases share one button and run in order, so each change stays in force for the ones
    // after it.
    for (const Case& c : cases) {
        // Clears paints still pending from the show or the previous case before the counter goes
        // back to 0; otherwise they would be put down to this setter.
        QApplication::processEvents();
        counter.paints = 0;
        c.change();
        // update() only posts a paint, so the event loop has to run before the count means
        // anything.
        QApplication::processEvents();
        // Qt merges several updates into one paint, so the test asks whether there was a paint and
        // not how many.
        EXPECT_EQ(counter.paints > 0, c.redraws) << c.name;
    }
}

}  // namespace
