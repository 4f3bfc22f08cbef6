// Backgrounds and decorative views: pixels at computed places for each drawing, the
// switches that hide parts, and the scroll views' wheel and scroller behaviour.
#include "desktop/kit/background_views.h"
#include "desktop/kit/decorative_scroll_views.h"

#include "desktop/kit/theme/theme.h"
#include "kit_test_support.h"

#include <QApplication>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using kit_test::at;
using kit_test::near;
using kit_test::render;

// Renders each background or decorative view into an image and samples single pixels, most of them
// at half coordinates so that a sample falls in the middle of a row. Many tests render the same
// view twice, before and after a switch, and compare the two images, so they rely on differences
// more than on fixed colours. Passing a striking colour to render as the backdrop shows where a
// view paints nothing. The scroll view tests send real wheel events and read the scroll bars
// instead.
TEST(HeaderView, HidingTheBottomLineDropsTheBottomShadowAndLine) {
    TVKHeaderView header;
    header.resize(200, 40);
    const QImage shown = render(&header);
    header.setHideBottomLine(true);
    const QImage hidden = render(&header);
    // The line in the last row, the shadow a few rows above it: both only when shown.
    EXPECT_GT(at(shown, 100, 39.5).lightness(), at(hidden, 100, 39.5).lightness() + 10);
    // Row 37 is darker when shown because of the shadow, while row 39 is lighter because of the
    // line, so the two checks go in opposite directions.
    EXPECT_LT(at(shown, 100, 37).lightness(), at(hidden, 100, 37).lightness());
    // The top shadow stays either way, the middle is alike.
    EXPECT_TRUE(near(at(shown, 100, 1), at(hidden, 100, 1), 1));
    // Row 20 lies far from both shadows; a difference here would mean that the switch also changes
    // the base gradient.
    EXPECT_TRUE(near(at(shown, 100, 20), at(hidden, 100, 20), 1));
    // Lit in the middle: the centre is lighter than the ends.
    EXPECT_GT(at(shown, 100, 20).lightness(), at(shown, 2, 20).lightness());
}

// The top border follows the fill. Without a shadow it lies in row 0; with one the fill starts at
// y 1 and is 19 high, so the border moves to row 1 and row 0 is left for the shadow.
TEST(ColoredBackgroundView, FillsWhiteUnlessToldAndLeavesTheTopPointForTheShadow) {
    TVKColoredBackgroundView view;
    view.resize(50, 20);
    // Rendered over black, so that the white can only come from the view's own default fill.
    EXPECT_TRUE(near(at(render(&view, 1.0, Qt::black), 25, 10), Qt::white, 1));

    view.setBackgroundColor(Qt::red);
    view.setTopBorderColor(Qt::blue);
    QImage image = render(&view);
    EXPECT_TRUE(near(at(image, 25, 0.5), Qt::blue, 1));
    EXPECT_TRUE(near(at(image, 25, 10), Qt::red, 1));

    view.setDrawShadow(true);
    EXPECT_EQ(view.fillRect(), QRectF(0, 1, 50, 19));
    image = render(&view);
    EXPECT_TRUE(near(at(image, 25, 1.5), Qt::blue, 1));
    EXPECT_TRUE(near(at(image, 25, 10), Qt::red, 1));
    // Above the fill, the shadow cast upwards darkens the white behind.
    const QColor top = at(image, 25, 0.5);
    // Two checks are needed: the row must be darker than the bare white behind, and it must not be
    // the blue border left in its old place.
    EXPECT_LT(top.lightness(), 250);
    EXPECT_FALSE(near(top, Qt::blue, 40));
}

// The groove starts at half the width, 20 / 2 = 10, is 2 wide and stops 10 short of the bottom, at
// 90. The samples at y 95, x 5 and x 13 lie just outside it on three sides and must stay white.
TEST(DividerView, DrawsTheGrooveDownTheMiddleShortOfTheBottom) {
    TVKDividerView divider;
    divider.resize(20, 100);
    EXPECT_EQ(divider.dividerRect(), QRectF(10, 0, 2, 90));
    const QImage image = render(&divider);
    EXPECT_LT(at(image, 10.5, 50).lightness(), 240);
    EXPECT_TRUE(near(at(image, 10.5, 95), Qt::white, 1));
    EXPECT_TRUE(near(at(image, 5, 50), Qt::white, 1));
    EXPECT_TRUE(near(at(image, 13, 50), Qt::white, 1));
    // Taking 10 from these heights leaves a negative, zero or one-point groove. There is nothing
    // to compare; the rendering only has to get through.
    for (const int height : {0, 5, 10, 11}) {
        divider.resize(3, height);
        render(&divider);
    }
}

TEST(HorizontalRule, StrokesOnePointAcrossTheMiddle) {
    const QColor colour = TVKColorList::sharedColorList().colorWithKey(QStringLiteral("horizontalRule"));
    // An unknown key would give an invalid colour, and the comparisons below would then mean
    // nothing.
    ASSERT_TRUE(colour.isValid());
    TVKHorizontalRule rule;
    rule.resize(60, 10);
    const QImage image = render(&rule);
    int drawnRows = 0;
    // Counts every matching row, because a stroke laid across a row boundary would be spread over
    // two rows. Checking row 4 alone would not show that.
    for (int y = 0; y < 10; ++y)
        if (near(at(image, 30, y + 0.5), colour, 2)) ++drawnRows;
    EXPECT_EQ(drawnRows, 1);
    EXPECT_TRUE(near(at(image, 30, 4.5), colour, 2));
}

TEST(GradientBox, DrawsOnlyWhenSwitchedOnWithTwoThemeColours) {
    // The shared colour list outlives this test, so the colours go under keys of their own and
    // leave the theme's real entries untouched.
    const QStringList keys{QStringLiteral("kitTestGradientStart"), QStringLiteral("kitTestGradientEnd")};
    const QColor start(200, 40, 40), end(40, 40, 200);
    TVKColorList::sharedColorList().setColor(start, keys[0]);
    TVKColorList::sharedColorList().setColor(end, keys[1]);
    TVKGradientBox box;
    box.resize(40, 100);
    box.setGradientStartingColorKey(keys[0]);
    box.setGradientEndingColorKey(keys[1]);
    // Both keys are set already, yet the backdrop comes through unchanged: keys alone do not
    // switch the gradient on.
    EXPECT_TRUE(near(at(render(&box, 1.0, Qt::magenta), 20, 50), Qt::magenta, 0));
    box.setHasGradient(true);
    const QImage image = render(&box, 1.0, Qt::magenta);
    // The middle of the first row is 0.5 of 100 points into the gradient. With channels that run
    // over 160 steps that is a difference of 0.8, well within the tolerance of 4.
    EXPECT_TRUE(near(at(image, 20, 0.5), start, 4));
    EXPECT_TRUE(near(at(image, 20, 99.5), end, 4));
    box.setGradientEndingColorKey(QStringLiteral("no such colour"));
    // A key that the theme does not know turns the whole drawing off; there is no fallback to a
    // single colour.
    EXPECT_TRUE(near(at(render(&box, 1.0, Qt::magenta), 20, 50), Qt::magenta, 0));
}

TEST(GradientBackgroundView, RunsFromLightGreyDownToMidGrey) {
    GradientBackgroundView view;
    view.resize(10, 100);
    const QImage image = render(&view);
    // The end colours are 47 steps apart over 100 rows, so the middle of the first row is off by
    // less than one step.
    EXPECT_TRUE(near(at(image, 5, 0.5), QColor(234, 234, 234), 2));
    EXPECT_TRUE(near(at(image, 5, 99.5), QColor(187, 187, 187), 2));
}

// A positive vertical offset moves the picture up: with 10, row 5 shows what row 15 showed before.
// The tile repeats every 64 points, which is why rows 5.5 and 69.5 match in the plain image.
TEST(ImageBackgroundView, TilesFromTheTopEdgeMovedByTheOffset) {
    TVKImageBackgroundView view;
    view.resize(40, 100);
    view.setBackgroundImageName(QStringLiteral("background_header_tile"));  // a 64-point vertical gradient
    const QImage plain = render(&view);
    EXPECT_TRUE(near(at(plain, 5, 5.5), at(plain, 5, 69.5), 1));
    view.setBackgroundOffset(QPointF(0, 10));
    EXPECT_EQ(view.backgroundOffset(), QPointF(0, 10));
    const QImage moved = render(&view);
    EXPECT_TRUE(near(at(moved, 5, 5.5), at(plain, 5, 15.5), 1));
    // Guards against a pass by chance, since the match above would also hold if the picture were
    // one flat colour.
    EXPECT_FALSE(near(at(moved, 5, 5.5), at(plain, 5, 5.5), 1));

    // The offset goes back to zero so that the decorated image can be compared with the plain one
    // pixel by pixel.
    view.setBackgroundOffset(QPointF());
    view.setHasShadow(true);
    view.setTopBorder(true);
    const QImage decorated = render(&view);
    // The shadow darkens along the top and right edges only; the top line lightens row 0.
    EXPECT_LT(at(decorated, 20, 2).lightness(), at(plain, 20, 2).lightness());
    EXPECT_LT(at(decorated, 38, 50).lightness(), at(plain, 38, 50).lightness());
    EXPECT_TRUE(near(at(decorated, 1, 50), at(plain, 1, 50), 1));
    EXPECT_GT(at(decorated, 20, 0.5).lightness(), at(plain, 20, 0.5).lightness());
}

// The attribute tells Qt not to clear the background first, so the view has to cover every pixel
// itself. The black backdrop would show through if it did not.
TEST(WhiteBackgroundView, IsWhiteAndOpaque) {
    WhiteBackgroundView view;
    view.resize(10, 10);
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(near(at(render(&view, 1.0, Qt::black), 5, 5), Qt::white, 0));
}

// Adds nothing of its own; it only gives the test below a class that differs from its base by type
// alone.
struct Subscroller : TVKTransparentScroller {
    using TVKTransparentScroller::TVKTransparentScroller;
};

TEST(TransparentScroller, DrawsOnlyTheKnobAndSpeaksForItsOwnClassOnly) {
    TVKTransparentScroller scroller(Qt::Vertical);
    scroller.resize(14, 200);
    scroller.setRange(0, 100);
    // A page as large as the range leaves the knob room to travel, so some bare track remains to
    // be sampled.
    scroller.setPageStep(100);
    const QImage image = render(&scroller, 1.0, Qt::magenta);
    const QRect knob = scroller.knobRect();
    ASSERT_FALSE(knob.isEmpty());
    EXPECT_FALSE(near(at(image, 7, knob.center().y()), Qt::magenta, 10));
    // Beside the knob the track is not drawn.
    const int outside = knob.top() > 20 ? 5 : knob.bottom() + 10;
    ASSERT_LT(outside, 200);
    EXPECT_TRUE(near(at(image, 7, outside), Qt::magenta, 0));

    EXPECT_TRUE(scroller.isCompatibleWithOverlayScrollers());
    // The answer depends on the exact class, so a subclass that inherits everything still says no
    // and has to opt in for itself.
    EXPECT_FALSE(Subscroller(Qt::Vertical).isCompatibleWithOverlayScrollers());
}

// Nests one scroll view in another, turns the wheel over the inner one and packs both positions
// into one number: the outer value times 1000 plus the inner. The inner content is 1000 high in a
// view of 150, so its position stays below 1000 and the caller can split the result with / and %.
template <typename Inner>
int outerScrollAfterWheel() {
    QScrollArea outer;
    outer.resize(200, 200);
    auto* content = new QWidget;
    content->setFixedSize(180, 1000);
    auto* inner = new Inner;
    // Parents own their children here: the content deletes the inner view, and the outer area
    // takes over the content in setWidget, so nothing needs deleting by hand.
    inner->setParent(content);
    inner->setGeometry(0, 0, 180, 150);
    auto* innerContent = new QWidget;
    innerContent->setFixedSize(160, 1000);
    inner->setWidget(innerContent);
    outer.setWidget(content);
    // Qt delivers the pending resize when the widget is shown, and that gives the scroll bars
    // their ranges. Without it both could stay at 0 whatever the wheel does.
    outer.show();
    const QPointF at(50, 50);
    // An angle of -120 is one notch downwards. The pixel delta is left empty, as with an ordinary
    // mouse wheel.
    QWheelEvent wheel(at, inner->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent to the viewport, where real wheel events arrive. If the view ignores the event, Qt
    // offers it to the parents in turn, and so it reaches the outer area.
    QApplication::sendEvent(inner->viewport(), &wheel);
    return outer.verticalScrollBar()->value() * 1000 + inner->verticalScrollBar()->value();
}

TEST(PassThroughScrollView, LeavesTheWheelToTheEnclosingScrollView) {
    const int passed = outerScrollAfterWheel<TVKPassThroughScrollView>();
    EXPECT_GT(passed / 1000, 0);
    EXPECT_EQ(passed % 1000, 0);
    // An ordinary scroll view keeps the wheel to itself.
    const int kept = outerScrollAfterWheel<QScrollArea>();
    EXPECT_EQ(kept / 1000, 0);
    EXPECT_GT(kept % 1000, 0);
}

TEST(ScrollView, ShowsItsPictureBehindTheContent) {
    TVKScrollView view;
    view.resize(100, 100);
    view.setBackgroundImageName(QStringLiteral("dashboard_background_2"));
    EXPECT_EQ(view.backgroundImageName(), QStringLiteral("dashboard_background_2"));
    const QImage image = render(&view, 1.0, Qt::magenta);
    const QColor middle = at(image, 50, 50);
    EXPECT_LT(middle.lightness(), 120);  // the dark "Graphite" picture
    // Magenta has a lightness of about 127, close to the limit above, so the backdrop is ruled out
    // separately.
    EXPECT_FALSE(near(middle, Qt::magenta, 30));
}

TEST(TransparentTabView, ShowsOnlyThePages) {
    TVKTransparentTabView tabs;
    tabs.resize(100, 60);
    auto* page = new QWidget;
    // Without this a plain QWidget would leave its palette colour unpainted and the sample below
    // would miss the green.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::green);
    page->setPalette(palette);
    tabs.addTab(page, QStringLiteral("One"));
    tabs.addTab(new QWidget, QStringLiteral("Two"));
    tabs.show();
    // Checked only after show, since a child of a hidden widget is never visible and the check
    // would pass for the wrong reason.
    EXPECT_FALSE(tabs.tabBar()->isVisible());
    // Hiding the bar is not enough; the page must also take over the space that the bar would have
    // had.
    EXPECT_EQ(page->geometry().top(), 0);
    const QImage image = render(&tabs, 1.0, Qt::magenta);
    EXPECT_TRUE(near(at(image, 50, 30), Qt::green, 0));
}

}  // namespace
