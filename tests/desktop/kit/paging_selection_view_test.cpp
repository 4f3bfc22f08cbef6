// The paging selection view: how many choices show, the scroll buttons, sliding,
// choosing by click and by code, and the panel drawn.
#include "desktop/kit/paging_selection_view.h"

#include "support/manual_clock.h"
#include "paging_test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A delegate whose count can be changed by a test and which keeps what it is told.
class Choices : public TVKPagingSelectionViewDelegate {
public:
    explicit Choices(size_t count) : count(count) {}
    size_t numberOfObjectsForPagingSelectionView(TVKPagingSelectionView&) override { return count; }
    QString titleForPagingSelectionView(TVKPagingSelectionView&, size_t index) override {
        return QStringLiteral("Choice %1").arg(index);
    }
    QString imageNameForPagingSelectionView(TVKPagingSelectionView&, size_t index) override {
        // Neighbouring choices get different pictures, by odd and even index.
        return index % 2 ? QStringLiteral("prefs_graph_autumn") : QStringLiteral("dashboard_background_2");
    }
    // Reads the index back from the view, so the entry is right only if the view has changed its
    // selection before telling.
    void selectionChangedForPagingSelectionView(TVKPagingSelectionView& view) override { told << view.selectedIndex(); }
    size_t count;
    QList<size_t> told;
};

class PagingSelectionViewTest : public testing::Test {
protected:
    // Builds a fresh view for each call, so a test may go through several widths or counts. The
    // width decides how many choices show.
    void make(size_t choices, int width = 440) {
        delegate = std::make_unique<Choices>(choices);
        view = std::make_unique<TVKPagingSelectionView>();
        view->setDelegate(delegate.get());
        view->resize(width, 96);
        view->show();
    }
    void settle() { clock.advance(1.0); }

    ManualClock clock;
    platform::Clock::Scope scope{clock};
    // Declared before the view that points to it, so it is destroyed after the view at the end of
    // a test.
    std::unique_ptr<Choices> delegate;
    std::unique_ptr<TVKPagingSelectionView> view;
};

TEST_F(PagingSelectionViewTest, VisibleCountAndSpacingForAnyWidth) {
    // The width loses 68 before it is divided by 93: 254 leaves 186, exactly two choices, and 253
    // leaves 185, just one. Narrower views still count one, with a spacing of 0 as there is no gap
    // to share out.
    struct Case {
        int width;
        size_t count;
        int spacing;
    } cases[] = {
        {440, 4, 0},  // floor(372 / 93); the content view is exactly 4 wide
        {460, 4, 7},  // (392 - 372) / 3, rounded
        {254, 2, 0}, {253, 1, 0}, {100, 1, 0}, {68, 1, 0}, {10, 1, 0}, {0, 1, 0},
    };
    for (const Case& c : cases) {
        make(6, c.width);
        EXPECT_EQ(view->visibleButtonCount(), c.count) << c.width;
        EXPECT_EQ(view->contentSpacing(), c.spacing) << c.width;
        // At widths below 68 the subtraction would go negative, so the content view has to stop at
        // 0.
        EXPECT_GE(view->contentView()->width(), 0);
    }
}

TEST_F(PagingSelectionViewTest, ScrollButtonsHideWhenAllFitAndFollowTheRange) {
    make(4);
    EXPECT_EQ(view->contentButtons().size(), 4);
    EXPECT_TRUE(view->leftScrollButton()->isHidden());
    EXPECT_TRUE(view->rightScrollButton()->isHidden());

    make(6);
    EXPECT_FALSE(view->leftScrollButton()->isHidden());
    // At the left end the button is shown but disabled; hiding is for when all choices fit.
    EXPECT_FALSE(view->leftScrollButton()->isEnabled());
    EXPECT_TRUE(view->rightScrollButton()->isEnabled());
    QTest::mouseClick(view->rightScrollButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isAnimating());
    QTest::mouseClick(view->rightScrollButton(), Qt::LeftButton);  // dropped during the slide
    settle();
    EXPECT_EQ(view->visibleLocation(), 1u);
    // One step is one choice, 93 pixels with a spacing of 0. The second click must not have added
    // another.
    EXPECT_EQ(view->contentOffset(), -93);
    EXPECT_EQ(view->contentButtons()[1]->x(), 0);
    EXPECT_TRUE(view->leftScrollButton()->isEnabled());
    EXPECT_TRUE(view->rightScrollButton()->isEnabled());
    QTest::mouseClick(view->rightScrollButton(), Qt::LeftButton);
    settle();
    // Six choices with four in view leave 6 - 4 = 2 as the last location, where the right button
    // is disabled.
    EXPECT_EQ(view->visibleLocation(), 2u);
    EXPECT_FALSE(view->rightScrollButton()->isEnabled());
    QTest::mouseClick(view->leftScrollButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->visibleLocation(), 1u);
}

TEST_F(PagingSelectionViewTest, ChoicesByCodeSlideIntoViewWithoutTellingTheDelegate) {
    make(6);
    EXPECT_EQ(view->selectedIndex(), TVKPagingSelectionView::kNoSelection);
    view->setSelectedIndex(5);
    settle();
    // Choice 5 comes in at the right edge: the view moves just far enough to show 2 to 5.
    EXPECT_EQ(view->visibleLocation(), 2u);
    EXPECT_TRUE(view->contentButtons()[5]->isChecked());
    EXPECT_EQ(view->selectedIndex(), 5u);
    // Choices made by code are not reported back, which would otherwise make a delegate answer its
    // own changes.
    EXPECT_TRUE(delegate->told.isEmpty());
    view->setSelectedIndex(0);
    settle();
    EXPECT_EQ(view->visibleLocation(), 0u);
    view->setSelectedIndex(2);  // in view: no slide
    EXPECT_FALSE(view->isAnimating());
    // With 0 to 3 in view, choice 4 needs one step, so the location becomes 1, already true when
    // the call returns.
    view->setSelectedIndex(4, false);  // at once
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->visibleLocation(), 1u);
    EXPECT_EQ(view->contentButtons()[1]->x(), 0);
}

TEST_F(PagingSelectionViewTest, AClickChoosesOneAndTellsTheDelegateOnce) {
    make(6);
    // A choice by code goes unreported, so the list below holds the click alone.
    view->setSelectedIndex(0);
    QTest::mouseClick(view->contentButtons()[2], Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(delegate->told, QList<size_t>{2});
    EXPECT_EQ(view->selectedIndex(), 2u);
    // The earlier choice 0 has to be unchecked: just one button is checked at a time.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(view->contentButtons()[i]->isChecked(), i == 2) << i;
}

TEST_F(PagingSelectionViewTest, ReloadRebuildsFromTheDelegate) {
    make(6);
    // The view keeps its six buttons until reloadData asks the delegate again.
    delegate->count = 2;
    view->reloadData();
    EXPECT_EQ(view->contentButtons().size(), 2);
    EXPECT_TRUE(view->rightScrollButton()->isHidden());
    // Without a width nothing is built; once it has one, the choices come.
    auto narrow = std::make_unique<TVKPagingSelectionView>();
    narrow->setDelegate(delegate.get());
    narrow->resize(0, 96);
    narrow->show();
    EXPECT_TRUE(narrow->contentButtons().isEmpty());
    narrow->resize(300, 96);
    EXPECT_EQ(narrow->contentButtons().size(), 2);
}

TEST_F(PagingSelectionViewTest, PanelAndChoicesArePainted) {
    make(6);
    view->setSelectedIndex(1);
    // Two device pixels to each logical one, which lets the probe at (0.5, 0.5) look at the very
    // corner.
    const QImage image = paging_test::render(*view, 2);
    EXPECT_EQ(paging_test::at(image, 220, 90), QColor(Qt::white));  // the panel
    EXPECT_EQ(paging_test::at(image, 0.5, 0.5).alpha(), 0);  // outside the rounded corner
    // imageFrame is in the button's own coordinates, so the button's position and that of the
    // content view are added to reach the view's.
    const QRect frame =
        view->contentButtons()[0]->imageFrame().translated(view->contentButtons()[0]->pos() + view->contentView()->pos());
    EXPECT_NE(paging_test::at(image, frame.center().x(), frame.center().y()), QColor(Qt::white));  // the picture

    // With pattern pictures, a 4-pixel white border stays around the tiles.
    delegate = std::make_unique<Choices>(2);
    view = std::make_unique<TVKPagingSelectionView>();
    view->setDelegate(delegate.get());
    view->setUsesPatternImages(true);
    view->resize(440, 96);
    view->show();
    const QImage patterned = paging_test::render(*view);
    const QPoint origin = view->contentButtons()[0]->pos() + view->contentView()->pos();
    const QRect picture = view->contentButtons()[0]->imageFrame().translated(origin);
    // 2 pixels in falls inside the 4-pixel border and 6 pixels in falls on the tiles.
    EXPECT_EQ(paging_test::at(patterned, picture.x() + 2, picture.center().y()), QColor(Qt::white));
    EXPECT_NE(paging_test::at(patterned, picture.x() + 6, picture.center().y()), QColor(Qt::white));
}

}  // namespace
