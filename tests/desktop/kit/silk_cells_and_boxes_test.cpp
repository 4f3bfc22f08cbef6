// Text, image and search cells; boxes, rule, split view and info bubble; and every
// view of the kit down to 0 x 0.
#include "desktop/kit/silk_boxes.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_cells.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/silk_form_container.h"
#include "desktop/kit/silk_header_view.h"
#include "desktop/kit/silk_table.h"

#include "kit_test_support.h"

#include <QLabel>
#include <QStyle>
#include <gtest/gtest.h>

#include <functional>

using kit_test::at;
using kit_test::near;
using kit_test::render;

namespace {

// One flat colour lets a single probed pixel tell whether the picture, a tint or the background
// was drawn there.
QImage solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

}  // namespace

TEST(SilkCells, HighlightImageShrinksButNeverEnlarges) {
    // 128 shrinks to the view's 32, while 16 stays 16 in the same view. Rounding turns 40 x 30
    // into a square on the longer side, 40 x 40. An empty view gives an empty rectangle rather
    // than a negative or undefined one.
    struct Case {
        QSize image, view;
        bool rounds;
        QSize drawn;
    } cases[] = {{{128, 128}, {32, 32}, false, {32, 32}},
                 {{16, 16}, {32, 32}, false, {16, 16}},
                 {{40, 30}, {100, 100}, true, {40, 40}},
                 {{40, 30}, {100, 100}, false, {40, 30}},
                 {{40, 30}, {0, 0}, false, {0, 0}}};
    for (const Case& c : cases) {
        SilkHighlightImageView view;
        view.resize(c.view);
        view.setImage(solid(c.image.width(), c.image.height(), Qt::blue));
        view.setRoundsImage(c.rounds);
        const QRectF rect = view.imageRect();
        EXPECT_EQ(rect.size().toSize(), c.drawn);
        // Whatever its size, the picture stays centred: 40 x 30 in a view of 100 x 100 starts at
        // (30, 35).
        EXPECT_EQ(rect.center(), QRectF(QPointF(0, 0), QSizeF(c.view)).center());
        // The result is not examined; this makes each case run the paint code too, including the 0
        // x 0 view.
        render(&view);
    }
}

// The 10-pixel picture sits centred in 20 x 20 and so covers 5 to 15, which puts the probe at (10,
// 10) well inside it. On a light row the mask replaces the picture's blue with orange; on a dark
// row the blue must come back unchanged, although masking is still on.
TEST(SilkCells, MaskedImageTurnsOrangeOnLightRowsOnly) {
    SilkHighlightImageView view;
    view.resize(20, 20);
    view.setImage(solid(10, 10, Qt::blue));
    view.setMasksImage(true);
    EXPECT_TRUE(near(at(render(&view), 10, 10), silkRgb(0.89, 0.52, 0.10)));
    view.setDarkBackground(true);
    EXPECT_EQ(at(render(&view), 10, 10), QColor(Qt::blue));
}

TEST(SilkCells, TextFieldLinesAndFramePerStyle) {
    for (int style : {0, 1}) {
        SilkTextField field;
        field.setStyle(style);
        field.resize(100, 26);
        const QImage image = render(&field, 2.0);
        const QColor line = style == 1 ? silkRgb(0.68, 0.67, 0.62) : silkRgb(0.81, 0.75, 0.66);
        EXPECT_TRUE(near(at(image, 50, 2.2), line)) << style;
        // The grey frame at the left side belongs to style 1 alone, so the same probe must match
        // there and must not match for style 0.
        EXPECT_EQ(near(at(image, 2.2, 12), silkRgb(0.88, 0.88, 0.88)), style == 1) << style;
    }
}

TEST(SilkCells, ImageWellInsetsItsImageAndMasksAppIcons) {
    SilkImageWell well;
    well.resize(96, 96);
    well.setImage(solid(64, 64, Qt::blue));
    // 96 less 8 on both sides leaves 80, so the 64-pixel picture is enlarged to fill the well,
    // unlike in the highlight view.
    EXPECT_EQ(well.imageRect(), QRectF(8, 8, 80, 80));
    QImage image = render(&well, 2.0);
    // (9, 9) is one point inside the picture's corner. It has to be blue before the mask is
    // switched on, or the later check that it is no longer blue would prove nothing.
    EXPECT_EQ(at(image, 9, 9), QColor(Qt::blue));
    well.setMaskAppIcon(true);
    image = render(&well, 2.0);
    EXPECT_NE(at(image, 9, 9), QColor(Qt::blue));  // the icon's corner is cut away
    EXPECT_EQ(at(image, 48, 48), QColor(Qt::blue));
}

TEST(SilkCells, SearchFieldMovesItsTextAndKeepsNoPlaceholderItWasNotGiven) {
    SilkSearchField field;
    EXPECT_TRUE(field.placeholderText().isEmpty());
    const QMargins plain = field.textMargins();
    field.setNeedsYNudge(true);
    // Comparing the difference between the margins, not their values, leaves open how the 4 pixels
    // are split: 4 more below, or 2 more below and 2 fewer above, both pass.
    EXPECT_EQ(field.textMargins().bottom() - field.textMargins().top(), plain.bottom() - plain.top() + 4);
    field.resize(120, 22);
    // The red background would show through if the field did not paint its own white.
    EXPECT_EQ(at(render(&field, 1.0, Qt::red), 60, 11), QColor(Qt::white));
}

TEST(SilkBoxes, FillsAndLinesWhereEachViewDrawsThem) {
    SilkRoundedView rounded;
    rounded.resize(100, 40);
    // The three fills are tried on one view, in this order. The header colour is set last and
    // takes over from the fill that the highlight flag had chosen.
    rounded.setHighlightBox(true);
    EXPECT_TRUE(near(at(render(&rounded), 50, 20), silkRgb(0.93, 0.93, 0.92)));
    rounded.setHighlightBox(false);
    EXPECT_TRUE(near(at(render(&rounded), 50, 20), silkRgb(0.75, 0.67, 0.55)));
    rounded.setHeaderColor(QColor(Qt::blue));
    EXPECT_EQ(at(render(&rounded), 50, 20), QColor(Qt::blue));
    EXPECT_EQ(at(render(&rounded), 0.2, 39.8), QColor(Qt::white));  // all four corners round

    SilkHorizontalRule rule;
    rule.resize(100, 6);
    const QImage ruleImage = render(&rule, 2.0);
    // These probes use device rows: at ratio 2, rows 0 and 1 make up one point. Both carry the
    // full colour and row 2 is plain white, so the line is exactly one point thick and not blurred
    // over its neighbours.
    EXPECT_TRUE(near(ruleImage.pixelColor(10, 0), silkRgb(0.88, 0.88, 0.86)));
    EXPECT_TRUE(near(ruleImage.pixelColor(10, 1), silkRgb(0.88, 0.88, 0.86)));  // sharp at 2x
    EXPECT_EQ(ruleImage.pixelColor(10, 2), QColor(Qt::white));

    SilkSearchBox untitled;
    untitled.resize(100, 40);
    const QImage box = render(&untitled);
    // Top, middle and lower left all show the same colour, so without a title no separate band may
    // appear.
    for (QPointF p : {QPointF(50, 3), QPointF(50, 20), QPointF(5, 35)})
        EXPECT_TRUE(near(at(box, p.x(), p.y()), tvk_searchHeaderBackgroundColor()));

    SilkBox card;
    card.resize(60, 40);
    const QImage cardImage = render(&card, 2.0);
    EXPECT_EQ(at(cardImage, 30, 20), QColor(Qt::white));
    // The probe sits on the thin edge line, so it gets a wider tolerance than the flat areas do.
    EXPECT_TRUE(near(at(cardImage, 30, 0.2), silkRgb(0.88, 0.88, 0.88), 20));

    SilkTitleBox titled("Summary");
    titled.resize(120, 100);
    const QImage titledImage = render(&titled);
    // The title background reaches y = 45 but must have ended by y = 60.
    EXPECT_TRUE(near(at(titledImage, 60, 45), tvk_titleBoxTitleBackgroundColor()));
    EXPECT_FALSE(near(at(titledImage, 60, 60), tvk_titleBoxTitleBackgroundColor()));
}

TEST(SilkBoxes, SplitViewDividerPerOrientation) {
    SilkSplitView stacked(Qt::Vertical);
    EXPECT_EQ(stacked.dividerThickness(), 14 + 2);  // the grabber is 14 high
    // The splitter takes ownership of the labels. Two are needed because handle(1) is the divider
    // between the first widget and the second.
    stacked.addWidget(new QLabel("a"));
    stacked.addWidget(new QLabel("b"));
    stacked.resize(100, 100);
    QSplitterHandle* handle = stacked.handle(1);
    // The splitter is never shown, so the handle gets its size by hand before it is painted.
    handle->resize(100, stacked.dividerThickness());
    const QImage image = render(handle, 2.0);
    // y = 8 is the middle of the 16-pixel divider and x = 5 is far from its centre, so this finds
    // the line beside the grabber. At y = 2 the divider is blank.
    EXPECT_TRUE(near(at(image, 5, 8), silkRgb(0.81, 0.81, 0.81)));
    EXPECT_EQ(at(image, 5, 2), QColor(Qt::white));

    SilkSplitView sideBySide(Qt::Horizontal);
    // Side by side, the width is the one the style gives, without the room for a grabber.
    EXPECT_EQ(sideBySide.dividerThickness(), sideBySide.style()->pixelMetric(QStyle::PM_SplitterWidth));
    sideBySide.addWidget(new QLabel("a"));
    sideBySide.addWidget(new QLabel("b"));
    QSplitterHandle* side = sideBySide.handle(1);
    side->resize(6, 100);
    EXPECT_EQ(at(render(side, 1.0, Qt::red), 3, 50), QColor(Qt::red));  // draws nothing
}

TEST(SilkBoxes, InfoBubbleOutlinesOnlyWhenExpanded) {
    SilkExpandableInfoView info;
    info.resize(200, 100);
    auto* toggle = new QLabel("i");
    toggle->setFixedSize(20, 20);
    info.setAttachedView(toggle);
    auto* contents = new QLabel("text");
    contents->setFixedHeight(30);
    info.setContentsView(contents);
    // Handing over the contents is enough to hide them, as the view starts folded.
    EXPECT_TRUE(contents->isHidden());

    EXPECT_EQ(at(render(&info, 1.0, Qt::red), 100, 10), QColor(Qt::red));  // folded: nothing
    EXPECT_EQ(info.expansionFrame(), QRect(0, 0, 200, 25));

    info.toggleExpand();
    EXPECT_TRUE(info.expanded());
    // The outline keeps 14 from the sides and 10 from top and bottom: 200 - 28 = 172 and 100 - 20
    // = 80.
    EXPECT_EQ(info.outlineRect(), QRectF(14, 10, 172, 80));
    const QImage image = render(&info, 2.0, Qt::white);
    EXPECT_FALSE(near(at(image, 100, 10.2), Qt::white));  // the top of the outline
    // x = 14.2 lies on the outline's left edge, so the line would show here if it were not left
    // out around the toggle.
    EXPECT_EQ(at(image, 14.2, 10.2 + 5), QColor(Qt::white));  // under the toggle: clipped
    // The unfolded height is built from the contents' size hint, which setFixedHeight does not
    // change, and not from the view's present height of 100.
    EXPECT_EQ(info.expansionFrame(), QRect(0, 0, 200, contents->sizeHint().height() + 10 + 30));
}

// Every view at 0 x 0 and 1 x 1: no division by zero, no negative sizes, no crash.
TEST(SilkKit, EveryViewDrawsDownToNothing) {
    // Factories rather than finished views, so that each view is created and destroyed within its
    // own turn of the loop. The caller owns what a factory returns. Options that add drawing or
    // child views are switched on here, because those paths have more geometry to go wrong at tiny
    // sizes.
    std::vector<std::function<QWidget*()>> makers = {
        [] { return new SilkButton("Go"); },
        [] {
            auto* b = new SilkButton("Go");
            b->setDrawDisclosureArrow(true);
            return b;
        },
        [] { return new SilkToggleButton("On"); },
        [] { return new SilkCheckBox("Box"); },
        [] { return new SilkTableButton("Edit"); },
        [] {
            auto* p = new SilkPopUpButton;
            p->addItem("Title");
            return p;
        },
        [] {
            return new SilkSegmentedControl({"a", "b"});
        },
        [] {
            auto* h = new SilkHeaderView;
            h->setTitle("Title");
            h->setCollapsible(true);
            h->setStyle(2);
            h->setContentView(new QLabel("x"));
            h->setFooterView(new QLabel("y"));
            return h;
        },
        [] { return new SilkColorWell; },
        [] {
            auto* f = new SilkFormContainer;
            f->addFormField("a", "A", nullptr);
            return f;
        },
        [] { return new SilkTableView; },
        [] { return new SilkTextField; },
        [] { return new SilkSimpleTextField; },
        [] {
            auto* v = new SilkHighlightImageView;
            v->setImage(solid(8, 8, Qt::blue));
            v->setRoundsImage(true);
            return v;
        },
        [] {
            auto* w = new SilkImageWell;
            w->setImage(solid(8, 8, Qt::blue));
            w->setMaskAppIcon(true);
            return w;
        },
        [] { return new SilkSearchField; },
        [] { return new SilkBox; },
        [] { return new SilkTitleBox("T"); },
        [] { return new SilkSearchBox("T"); },
        [] { return new SilkRoundedView; },
        [] { return new SilkHorizontalRule; },
        [] { return new SilkHighlightBox; },
        [] {
            auto* info = new SilkExpandableInfoView;
            info->setAttachedView(new QLabel("i"));
            info->setExpanded(true);
            return info;
        },
    };
    for (const auto& make : makers) {
        // Deleting the view also deletes the child widgets it has taken as its own, before the
        // next one is made.
        std::unique_ptr<QWidget> view(make());
        // One view passes through all three sizes, so it also has to recover from 0 x 0. At 1 x 1
        // and 3 x 2, fixed insets are larger than the view itself.
        for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(3, 2)}) {
            view->resize(size);
            // The pictures are thrown away: the test passes if painting returns, both through Qt's
            // own grab and at a ratio of 2.
            view->grab();
            render(view.get(), 2.0);
        }
    }
}
