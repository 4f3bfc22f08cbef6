// The header view: looks per style, the triangle's click zone, folding to the band
// and back (also through hiding, and asked while it hides or shows), content sizes
// that never go negative; the colour well.
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/silk_header_view.h"

#include "kit_test_support.h"
#include "support/wait_for.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

namespace {

// Section headers are driven by clicks, setCollapsed and hide or show, then judged by their height
// constraint, child geometry and pixels. The helper gives most tests a header 200 wide whose
// constraint equals its height and whose animation is short. Folding takes time: collapsed()
// changes with the request, but the constraint reaches its end value later, so tests wait on
// isAnimating() before reading it. The height set at the start has to survive folding and hiding,
// because unfolding returns to it.
std::unique_ptr<SilkHeaderView> section(int height = 120, bool collapsible = true) {
    auto header = std::make_unique<SilkHeaderView>();
    header->resize(200, height);
    header->setHeightConstraint(height);
    header->setCollapsible(collapsible);
    header->setAnimationDuration(20);
    header->setContentView(new QLabel("content"));
    return header;
}

}  // namespace

TEST(SilkHeaderView, StylesSetBorderBodyAndTitlePlace) {
    struct Case {
        int style;
        bool border;
        int thickness, inset;
        QColor borderColor, fill;
    } cases[] = {{0, false, 1, 7, silkRgb(0.88, 0.88, 0.88), silkRgb(0.94, 0.92, 0.89)},
                 {1, true, 1, 7, silkRgb(0.88, 0.88, 0.88), Qt::white},
                 {2, true, 2, 4, silkRgb(0.46, 0.45, 0.42), Qt::white},
                 {3, false, 1, 7, silkRgb(0.88, 0.88, 0.88), silkRgb(0.94, 0.92, 0.89)}};
    for (const Case& c : cases) {
        SilkHeaderView header;
        header.setStyle(c.style);
        header.resize(100, 80);
        EXPECT_EQ(header.hasBorder(), c.border);
        EXPECT_EQ(header.borderThickness(), c.thickness);
        EXPECT_EQ(header.fontInset(), c.inset);
        // The title stops one inset above the foot of the 30-high band: at 26 for style 2, at 23
        // for the others.
        EXPECT_EQ(header.titleRect().bottom(), 30 - c.inset);
        const QImage image = render(&header, 2.0);
        EXPECT_TRUE(near(at(image, 50, 30 + 20), c.fill)) << c.style;
        // The bottom-left pixel belongs to the border when there is one.
        EXPECT_TRUE(near(at(image, 0.5, 79.5), c.border ? c.borderColor : c.fill)) << c.style;
        EXPECT_TRUE(near(at(image, 50, 15), tvk_headerColorForStyle(c.style))) << c.style;
    }
}

TEST(SilkHeaderView, TriangleClickZoneTogglesOnlyWhenCollapsible) {
    // The zone is the triangle's own square. Its corner (181, 9) counts as inside, x = 180 is one
    // pixel too far left, and (187, 60) has the right x but lies below the band.
    struct Case {
        bool collapsible;
        QPoint click;
        bool folds;
    } cases[] = {{true, {187, 15}, true},  {true, {181, 9}, true},   {true, {180, 15}, false},
                 {true, {100, 15}, false}, {true, {187, 60}, false}, {false, {187, 15}, false}};
    for (const Case& c : cases) {
        auto header = section(120, c.collapsible);
        // It ends 7 from the right edge, 200 - 7 - 12 = 181, and is centred in the band, (30 - 12)
        // / 2 = 9. The place is the same when the section cannot fold.
        EXPECT_EQ(header->chevronRect(), QRectF(181, 9, 12, 12));
        QTest::mouseClick(header.get(), Qt::LeftButton, {}, c.click);
        EXPECT_EQ(header->collapsed(), c.folds) << c.click.x() << "," << c.click.y();
    }
}

TEST(SilkHeaderView, TriangleShowsTheStateAtOnce) {
    auto header = section();
    const QRectF triangle = header->chevronRect();
    QImage image = render(header.get(), 2.0);
    // Expanded: pointing down, so the top middle is white and the left middle is not.
    EXPECT_EQ(at(image, triangle.center().x(), triangle.y() + 3), QColor(Qt::white));
    header->setCollapsed(true);
    // Drawn without waiting for the fold: the triangle already has its base on the left.
    image = render(header.get(), 2.0);
    EXPECT_EQ(at(image, triangle.x() + 3, triangle.center().y()), QColor(Qt::white));
    EXPECT_NE(at(image, triangle.center().x(), triangle.y() + 1), QColor(Qt::white));

    SilkHeaderView plain;
    plain.resize(200, 60);
    image = render(&plain, 2.0);
    EXPECT_NE(at(image, triangle.center().x(), triangle.center().y()), QColor(Qt::white));  // no triangle
}

TEST(SilkHeaderView, CollapseEndsAtTheBandAndExpandRestoresTheHeight) {
    auto header = section(140);
    header->setCollapsed(true);
    EXPECT_TRUE(header->isAnimating());
    header->setCollapsed(false);  // ignored while the fold runs
    // The opposite request is neither queued nor able to turn the fold around, so the section
    // still ends at the band.
    EXPECT_TRUE(header->collapsed());
    ASSERT_SOON(!header->isAnimating());
    EXPECT_EQ(header->heightConstraint(), SilkHeaderView::kBandHeight);
    EXPECT_EQ(header->height(), SilkHeaderView::kBandHeight);

    header->setCollapsed(true);  // no change
    EXPECT_FALSE(header->isAnimating());
    header->setCollapsed(false);
    ASSERT_SOON(!header->isAnimating());
    EXPECT_EQ(header->heightConstraint(), 140);

    SilkHeaderView unsized;
    unsized.setCollapsed(true);
    EXPECT_FALSE(unsized.collapsed());  // no height to animate
}

TEST(SilkHeaderView, HidingAndShowingBringsBackTheBandOfACollapsedSection) {
    auto header = section(140);
    header->show();
    header->setCollapsed(true);
    ASSERT_SOON(!header->isAnimating());
    header->hide();
    ASSERT_SOON(!header->isAnimating());
    // Hiding takes even a folded section to 0, so showing must recall which height applies, the
    // band's or the full one.
    EXPECT_EQ(header->heightConstraint(), 0);
    header->show();
    ASSERT_SOON(!header->isAnimating());
    EXPECT_EQ(header->heightConstraint(), SilkHeaderView::kBandHeight);

    auto open = section(140);
    open->show();
    EXPECT_EQ(open->heightConstraint(), 140);  // a first show changes nothing
    open->hide();
    ASSERT_SOON(!open->isAnimating());
    open->show();
    ASSERT_SOON(!open->isAnimating());
    EXPECT_EQ(open->heightConstraint(), 140);
}

// A fold asked while the section is hidden, or while it is being hidden or shown, is
// kept: the section ends at the band, and unfolding brings back its own height.
TEST(SilkHeaderView, AFoldAskedAroundAShowOrHideIsKept) {
    enum Moment { WhileHiding, WhileHidden, WhileShowing };
    for (Moment moment : {WhileHiding, WhileHidden, WhileShowing}) {
        SCOPED_TRACE(moment);
        auto header = section(140);
        header->show();
        header->hide();
        if (moment == WhileHiding) {
            // Without a running animation this case would merely repeat WhileHidden.
            ASSERT_TRUE(header->isAnimating());
            header->setCollapsed(true);
        }
        ASSERT_SOON(!header->isAnimating());
        // A fold asked during the hide does not stop it: the constraint still reaches 0, and the
        // band's height has to wait for the show.
        EXPECT_EQ(header->heightConstraint(), 0);
        if (moment == WhileHidden) header->setCollapsed(true);
        header->show();
        if (moment == WhileShowing) {
            ASSERT_TRUE(header->isAnimating());
            header->setCollapsed(true);
        }
        EXPECT_TRUE(header->collapsed());
        ASSERT_SOON(!header->isAnimating());
        EXPECT_EQ(header->heightConstraint(), SilkHeaderView::kBandHeight);
        header->setCollapsed(false);
        ASSERT_SOON(!header->isAnimating());
        // What is remembered must be 140, not the 0 or the passing value the constraint had when
        // the fold was asked.
        EXPECT_EQ(header->heightConstraint(), 140);
    }
}

TEST(SilkHeaderView, ContentAndFooterGeometry) {
    // Of the height, 36 is not content and a footer takes 31 more: 120 - 36 = 84 and 120 - 36 - 31
    // = 53. At 40 with a footer the result would be -27, at 0 without one -36; both become 0.
    struct Case {
        int height;
        bool footer;
        int contentHeight;
    } cases[] = {{120, false, 84}, {120, true, 53}, {40, true, 0}, {0, false, 0}};
    for (const Case& c : cases) {
        auto header = section(c.height);
        if (c.footer) header->setFooterView(new QLabel("footer"));
        header->resize(200, c.height);
        EXPECT_EQ(header->contentView()->height(), c.contentHeight) << c.height;
        EXPECT_EQ(header->contentView()->width(), 190);
        EXPECT_EQ(header->containerView()->y(), SilkHeaderView::kContainerTop);
        if (c.footer) {
            // The footer starts 31 above the bottom, at 89 for a height of 120, but stays below
            // the band: 40 - 31 = 9 becomes 30.
            EXPECT_EQ(header->footerView()->geometry(),
                      QRect(1, std::max(30, c.height - 31), 198, SilkHeaderView::kFooterHeight));
        }
        render(header.get());
    }
}

TEST(SilkColorWell, DrawsTheColourInsideAWhiteCard) {
    SilkColorWell well;
    well.resize(44, 24);
    well.setColor(QColor(0, 0, 255));
    const QImage image = render(&well, 2.0);
    EXPECT_EQ(at(image, 22, 12), QColor(0, 0, 255));
    EXPECT_TRUE(near(at(image, 1.5, 12), Qt::white, 12));
    // No size leaves no room for the card, yet drawing has to go through.
    well.resize(0, 0);
    render(&well);
}
