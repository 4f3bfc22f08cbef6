// The paging scroll view: its geometry, page changes by click, dot, drag and wheel,
// the dots drawn and the autosaved page.
#include "desktop/kit/paging_scroll_view.h"

#include "platform/foundation/user_defaults.h"
#include "support/manual_clock.h"
#include "paging_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

namespace {

QWidget* colouredPage(const QColor& colour) {
    // Made without a parent; addPage puts it under the document view.
    auto* page = new QWidget;
    // A plain child widget does not fill itself with its palette's Window colour unless this is
    // set, and the pixel checks need that colour.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, colour);
    page->setPalette(palette);
    return page;
}

void mouse(QWidget& widget, QEvent::Type type, QPointF point) {
    // As in real input, buttons() lists what is held after the event: nothing once the left button
    // is released, the left button during a press or move.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget.mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The delta goes in as the angle delta, with the pixel delta left null. The result tells whether
// the view took the event.
bool wheel(QWidget& widget, QPoint delta, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    QWheelEvent event(QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)), QPoint(), delta, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    // Cleared first, so that a true result can come only from the handling of the event.
    event.setAccepted(false);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

class PagingScrollViewTest : public testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(folder.filePath("defaults"));
        view.setUserDefaults(defaults.get());
        // At a height of 206 a page is 200 high, the viewport 194 and the dots take the last 12.
        // The checks below are worked out from these numbers.
        view.resize(300, 206);
        view.show();
    }
    void addPages(int count) {
        // Hues are 60 degrees apart, so page 1 has hue 60, which the drawing test looks for. Hues
        // end at 359, which limits this to six pages.
        for (int i = 0; i < count; ++i) view.addPage(colouredPage(QColor::fromHsv(i * 60, 200, 220)));
    }
    // Well past the 0.4 seconds of a page change, so that an animation under way has ended on
    // return.
    void settle() { clock.advance(1.0); }

    // The order of the members matters: they are destroyed from the last to the first, so the view
    // goes before the defaults, the folder and the clock it works with.
    ManualClock clock;
    platform::Clock::Scope scope{clock};
    QTemporaryDir folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    TVKPagingScrollView view;
};

TEST_F(PagingScrollViewTest, Geometry) {
    addPages(3);
    EXPECT_EQ(view.pageSize(), QSize(300, 200));
    EXPECT_EQ(view.contentView()->geometry(), QRect(0, 0, 300, 194));
    // Three dots of 12 pixels make 36, centred on 150, so the strip starts at 132.
    EXPECT_EQ(view.dotsRect(), QRect(150 - 18, 194, 36, 12));
    EXPECT_EQ(view.documentView()->size(), QSize(900, 200));
    // A page of 200 in a viewport of 194 has to start 6 pixels above it for the lower edges to
    // meet.
    EXPECT_EQ(view.documentView()->y(), -6);  // pages share the viewport's lower edge

    view.removeAllPages();
    EXPECT_EQ(view.numberOfPages(), 0);
    EXPECT_EQ(view.documentView()->width(), 0);
    addPages(3);
    EXPECT_EQ(view.numberOfPages(), 3);
    EXPECT_EQ(view.documentView()->width(), 900);

    view.resize(0, 0);  // nothing divides by zero or goes negative
    EXPECT_EQ(view.currentPage(), 0);
    EXPECT_EQ(view.pageSize(), QSize(0, 0));
    EXPECT_EQ(view.contentView()->size(), QSize(0, 0));
    // Asks for a page change while a page has no width; the step has to come through without a
    // division by zero.
    view.scrollToNextPage();
    settle();
}

TEST_F(PagingScrollViewTest, ClickingAPageGoesToTheNextAndWraps) {
    struct Case {
        int pages;
        int from;
        // The single page stays where it is, and the last of three wraps round to the first.
        int to;
    } cases[] = {{1, 0, 0}, {3, 0, 1}, {3, 1, 2}, {3, 2, 0}};
    for (const Case& c : cases) {
        view.removeAllPages();
        addPages(c.pages);
        view.scrollToPage(c.from, false);
        // The middle of the page, well above the dots, which begin at y = 194.
        mouse(view, QEvent::MouseButtonPress, QPointF(150, 100));
        mouse(view, QEvent::MouseButtonRelease, QPointF(150, 100));
        // A single page has nowhere to go, so no animation is asked of it.
        EXPECT_TRUE(view.isAnimating() || c.pages == 1);
        settle();
        EXPECT_EQ(view.currentPage(), c.to) << c.pages << " " << c.from;
        EXPECT_EQ(view.documentVisibleRect().x(), c.to * 300);
    }
}

TEST_F(PagingScrollViewTest, PressesThePagesLeaveAloneReachTheView) {
    addPages(3);
    auto* inner = new QWidget;
    inner->setGeometry(10, 10, 50, 50);
    // The document view's direct children are the pages; the first one is page 0.
    QWidget* page = view.documentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).first();
    inner->setParent(page);
    // Setting a new parent hides a widget, so it has to be shown again before it can be clicked.
    inner->show();
    // A plain QWidget ignores mouse presses, so the event travels up through its parents until the
    // paging view takes it as a click on the page.
    QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(view.currentPage(), 1);
    auto* button = new QPushButton("Details", page);
    button->setGeometry(100, 100, 80, 24);
    button->show();
    // The click above moved on to page 1, while the button sits on page 0.
    view.scrollToPage(0, false);
    QTest::mouseClick(button, Qt::LeftButton);  // the page's own controls keep their presses
    settle();
    EXPECT_EQ(view.currentPage(), 0);
}

TEST_F(PagingScrollViewTest, DotClicksGoToTheirPage) {
    addPages(3);
    const QRect dots = view.dotsRect();
    // Each dot has a slot of 12 pixels, and 30 / 12 falls in the third one, which is page 2.
    mouse(view, QEvent::MouseButtonPress, QPointF(dots.x() + 30, dots.center().y()));
    mouse(view, QEvent::MouseButtonRelease, QPointF(dots.x() + 30, dots.center().y()));
    settle();
    EXPECT_EQ(view.currentPage(), 2);
    // Pressed inside the strip, released outside it: nothing.
    mouse(view, QEvent::MouseButtonPress, QPointF(dots.x() + 4, dots.center().y()));
    // This point lies over the page, yet a press begun in the dots must not end as a page click,
    // which would wrap from page 2 to 0.
    mouse(view, QEvent::MouseButtonRelease, QPointF(10, 50));
    settle();
    EXPECT_EQ(view.currentPage(), 2);
}

TEST_F(PagingScrollViewTest, DragsSnapToThePageMostlyInView) {
    // The change comes at half a page, 150 pixels. From page 1 a drag of 140 leaves x at 160,
    // nearer to 300, and stays; a drag of 160 leaves 140 and goes to page 0. The last two cases
    // pull past an end of the document, where x is held at 600 and 0.
    struct Case {
        int from;
        double dx;
        int to;
    } cases[] = {
        {0, -100, 0}, {0, -160, 1}, {1, 140, 1}, {1, 160, 0}, {1, -290, 2}, {2, -200, 2}, {0, 200, 0},
    };
    addPages(3);
    for (const Case& c : cases) {
        view.scrollToPage(c.from, false);
        mouse(view, QEvent::MouseButtonPress, QPointF(150, 100));
        // Two moves, so that the position is checked against the whole distance from the press:
        // with dx = -160 they stop at -80 and -160, and x has to be 160.
        mouse(view, QEvent::MouseMove, QPointF(150 + c.dx / 2, 100));
        mouse(view, QEvent::MouseMove, QPointF(150 + c.dx, 100));
        // The content follows the pointer, within the document.
        EXPECT_EQ(view.documentVisibleRect().x(), std::clamp(int(c.from * 300 - c.dx), 0, 600));
        mouse(view, QEvent::MouseButtonRelease, QPointF(150 + c.dx, 100));
        settle();
        // The case {0, -100, 0} also shows that a drag which snaps back is not taken for a click,
        // which would have gone to page 1.
        EXPECT_EQ(view.currentPage(), c.to) << c.from << " by " << c.dx;
        EXPECT_EQ(view.documentVisibleRect().x(), c.to * 300);
    }
}

TEST_F(PagingScrollViewTest, WheelMovesOnePageAndPassesVerticalScrolling) {
    addPages(3);
    EXPECT_TRUE(wheel(view, QPoint(-120, 0)));
    EXPECT_TRUE(view.isAnimating());
    // Still accepted although it has no effect, so one long wheel gesture does not run through
    // several pages.
    EXPECT_TRUE(wheel(view, QPoint(-120, 0)));  // dropped while the page moves
    settle();
    EXPECT_EQ(view.currentPage(), 1);
    wheel(view, QPoint(-120, 0));
    settle();
    wheel(view, QPoint(-120, 0));  // past the last page: stays
    settle();
    EXPECT_EQ(view.currentPage(), 2);
    wheel(view, QPoint(120, 0));
    settle();
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_FALSE(wheel(view, QPoint(0, -120)));  // vertical only: not ours
    // Momentum events, which follow after the fingers have left a trackpad, turn no page.
    wheel(view, QPoint(-120, 0), Qt::ScrollMomentum);
    settle();
    EXPECT_EQ(view.currentPage(), 1);
}

TEST_F(PagingScrollViewTest, AnimationEasesAndEndsOnTheTarget) {
    addPages(3);
    view.scrollToPage(2);
    clock.advance(0.1);  // a quarter of the way in time, well short of a quarter in distance
    const int early = view.documentVisibleRect().x();
    EXPECT_GT(early, 0);
    // 150 is a quarter of the 600 pixels from page 0 to page 2, which an even motion would have
    // reached by now.
    EXPECT_LT(early, 150);
    clock.advance(0.1);
    // Half the time gives about half the distance, as the easing is near symmetrical.
    EXPECT_NEAR(view.documentVisibleRect().x(), 300, 50);
    settle();
    EXPECT_EQ(view.documentVisibleRect().x(), 600);
    EXPECT_FALSE(view.isAnimating());
}

TEST_F(PagingScrollViewTest, DotsShowTheCurrentPageAndNoneForOnePage) {
    addPages(3);
    view.scrollToPage(1, false);
    const QImage image = paging_test::render(view);
    const QRect dots = view.dotsRect();
    for (int i = 0; i < 3; ++i) {
        // The centre of slot i: slots are 12 wide, and 206 - 6 = 200 is the middle of the strip.
        const QColor dot = paging_test::at(image, dots.x() + 12 * i + 6, 206 - 6);
        // The dot of the current page is the darker one, at about 0.54 against 0.8.
        EXPECT_NEAR(dot.redF(), i == 1 ? 0.54 : 0.8, 0.03) << i;
    }
    EXPECT_EQ(paging_test::at(image, dots.x() + 1, 206 - 6).alpha(), 0);  // between the dots
    // The page in view is page 1's.
    EXPECT_EQ(paging_test::at(image, 150, 100).rgb(), QColor::fromHsv(60, 200, 220).rgb());

    view.removeAllPages();
    addPages(1);
    // The strip below the viewport has to stay empty, since a single page has no dots.
    EXPECT_FALSE(paging_test::anyPainted(paging_test::render(view), QRect(0, 195, 300, 11)));
}

TEST_F(PagingScrollViewTest, AutosavedPageIsRestoredAndKept) {
    addPages(3);
    defaults->setValue("page", 9);
    view.setAutosaveName("page");
    EXPECT_EQ(view.currentPage(), 2);  // a stored page past the end is the last one
    // The corrected page is written back at once, replacing the 9.
    EXPECT_EQ(defaults->integerForKey("page"), 2);

    view.scrollToPage(1);
    EXPECT_EQ(defaults->integerForKey("page"), 2);  // written when the animation ends
    settle();
    EXPECT_EQ(defaults->integerForKey("page"), 1);

    TVKPagingScrollView other;
    other.setUserDefaults(defaults.get());
    other.resize(300, 206);
    // The pages are added before the name is set, because the stored page is limited by the number
    // of pages there are.
    for (int i = 0; i < 3; ++i) other.addPage(colouredPage(Qt::red));
    other.setAutosaveName("page");
    EXPECT_EQ(other.currentPage(), 1);
    other.setAutosaveName("fresh");  // nothing stored yet: the current page is stored
    EXPECT_EQ(defaults->integerForKey("fresh"), 1);

    // Named before it is laid out: the page shows once the view has a size.
    TVKPagingScrollView unsized;
    unsized.setUserDefaults(defaults.get());
    for (int i = 0; i < 3; ++i) unsized.addPage(colouredPage(Qt::red));
    unsized.setAutosaveName("page");
    unsized.resize(300, 206);
    unsized.show();
    EXPECT_EQ(unsized.currentPage(), 1);
    EXPECT_EQ(unsized.documentVisibleRect().x(), 300);
    // The stored page must survive the time without a layout, when page 0 could otherwise have
    // been written over it.
    EXPECT_EQ(defaults->integerForKey("page"), 1);
}

}  // namespace
