// The Silk buttons: which slices and icons each state draws, where the arrow and the
// pill go, the check box pictures, segments and their clicks and keys.
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_drawing.h"

#include "kit_test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

// Each row gives a style, the two flags and the expected left slice. Only style 2 uses the dark
// set; 0, 1 and 3 use the light one. The row {0, false, true} fixes the priority: a disabled
// button that is also down shows its inactive picture, not the pressed one.
TEST(SilkButtons, SlicesFollowStateAndStyle) {
    struct Case {
        int style;
        bool enabled, down;
        const char* left;
    } cases[] = {{0, true, false, "button_normal_left"},     {0, true, true, "button_pressed_left"},
                 {0, false, true, "button_inactive_left"},   {1, true, false, "button_normal_left"},
                 {3, true, true, "button_pressed_left"},     {2, true, false, "darkbutton_normal_left"},
                 {2, true, true, "darkbutton_pressed_left"}, {2, false, false, "darkbutton_inactive_left"}};
    for (const Case& c : cases) {
        SilkButton button("Go");
        button.setStyle(c.style);
        button.setEnabled(c.enabled);
        button.setDown(c.down);
        const auto names = button.imagesForState();
        EXPECT_EQ(names[0], c.left) << c.style << c.enabled << c.down;
        // The other two names follow from the left one, so "button_pressed_left" also demands
        // "button_pressed_center" and a matching right slice. A button mixing slices of two states
        // fails here.
        EXPECT_EQ(names[1], QString(c.left).replace("_left", "_center"));
        EXPECT_EQ(names[2], QString(c.left).replace("_left", "_right"));
    }
}

TEST(SilkButtons, PlusAndMinusShowTheirIconCentredAndNoText) {
    for (const char* title : {"+", "-"}) {
        SilkButton icon(title), blank;
        icon.resize(40, 24);
        blank.resize(40, 24);
        // Both buttons share size and ratio, so their pixels can be compared one to one. The icon
        // square below sits at (40 - 10) / 2 = 15 and (24 - 10) / 2 = 7 points, doubled for the
        // ratio.
        const QImage withIcon = render(&icon, 2.0), without = render(&blank, 2.0);
        // Only the 10-pixel icon square in the middle differs from an untitled button.
        const QRect square(15 * 2, 7 * 2, 10 * 2, 10 * 2);
        // Both flags are needed: a change inside proves that an icon was drawn, and no change
        // outside proves that the title was not drawn as text as well.
        bool changedInside = false, changedOutside = false;
        for (int y = 0; y < withIcon.height(); ++y)
            for (int x = 0; x < withIcon.width(); ++x) {
                const bool differs = withIcon.pixel(x, y) != without.pixel(x, y);
                (square.contains(x, y) ? changedInside : changedOutside) |= differs;
            }
        EXPECT_TRUE(changedInside) << title;
        EXPECT_FALSE(changedOutside) << title;
    }
    // The trailing space shows that the icon needs the exact title, not one that merely starts
    // with a plus.
    SilkButton text("+ ");
    text.resize(40, 24);
    SilkButton plus("+");
    plus.resize(40, 24);
    EXPECT_NE(render(&text), render(&plus));  // "+ " is drawn as text
}

TEST(SilkButtons, DisclosureArrowSitsAtTheRightAndIsWhite) {
    SilkButton button("Account");
    button.setDrawDisclosureArrow(true);
    button.resize(140, 24);
    // The arrow's right edge is 121 + 11 = 132, which leaves 8 pixels to the button's edge, and
    // (24 - 5) / 2 = 9.5 centres it vertically.
    EXPECT_EQ(button.disclosureArrowRect(), QRectF(121, 9.5, 11, 5));
    const QImage image = render(&button, 2.0);
    // x = 126.5 is the arrow's middle, 121 + 5.5. The second probe, at y = 4, lies above the arrow
    // and shows that the white belongs to the arrow and not to the button face.
    EXPECT_EQ(at(image, 126.5, 12), QColor(Qt::white));
    EXPECT_NE(at(image, 126.5, 4), QColor(Qt::white));
}

TEST(SilkButtons, ToggleShowsThePillOnlyWhenEnabledAndOn) {
    struct Case {
        bool enabled, on, pill;
    } cases[] = {{true, false, false}, {true, true, true}, {false, true, false}};
    for (const Case& c : cases) {
        SilkToggleButton toggle("30 Days");
        toggle.resize(82, 20);
        toggle.setChecked(c.on);
        toggle.setEnabled(c.enabled);
        const QImage image = render(&toggle);
        // Comparing the match itself with c.pill lets one line demand the pill colour in the
        // second row and its absence in the other two.
        EXPECT_EQ(near(at(image, 3, 10), silkRgb(0.38, 0.37, 0.34)), c.pill) << c.enabled << c.on;
        // Alpha is stored as an integer, so 0.5 does not come back exactly and needs a tolerance.
        if (!c.enabled) EXPECT_NEAR(toggle.titleColor().alphaF(), 0.5, 0.01);
        else EXPECT_EQ(toggle.titleColor(), c.on ? QColor(Qt::white) : silkRgb(0.12, 0.10, 0.06));
    }
    // The toggle is never told to be checkable, so the click turns it on only if the class
    // arranges that itself.
    SilkToggleButton toggle("Day");
    toggle.resize(82, 20);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
}

TEST(SilkButtons, CheckBoxPicturesByStyleAndState) {
    // Neither style has a picture for the partial state, which therefore shares the one for
    // unchecked.
    struct Case {
        bool circle;
        Qt::CheckState state;
        const char* image;
    } cases[] = {{false, Qt::Checked, "icon_checked"},
                 {false, Qt::Unchecked, "icon_unchecked"},
                 {false, Qt::PartiallyChecked, "icon_unchecked"},
                 {true, Qt::Checked, "icon_checkmark"},
                 {true, Qt::Unchecked, "icon_checkcircle"},
                 {true, Qt::PartiallyChecked, "icon_checkcircle"}};
    for (const Case& c : cases) {
        SilkCheckBox box("Totals");
        box.setTristate(true);
        box.setCircleStyle(c.circle);
        box.setCheckState(c.state);
        EXPECT_EQ(box.imageName(), c.image);
    }
    SilkCheckBox box("Totals");
    box.resize(120, 20);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(100, 10));  // the title counts too
    EXPECT_TRUE(box.isChecked());
}

TEST(SilkButtons, TableButtonTurnsWhiteOnADarkRow) {
    SilkTableButton button("Edit");
    EXPECT_EQ(button.titleColor(), silkRgb(0.40, 0.39, 0.37));
    button.setDarkBackground(true);
    EXPECT_EQ(button.titleColor(), QColor(Qt::white));
}

TEST(SilkButtons, PopUpTitleEndsInAnEllipsisWhenTooWide) {
    SilkPopUpButton popUp;
    popUp.addItem("A title far wider than the button can show");
    popUp.resize(100, 24);
    // The ending is the single ellipsis character, not three full stops.
    EXPECT_TRUE(popUp.displayedTitle().endsWith(QChar(0x2026)));
    // 32 pixels stay reserved beside the title, so at a width of 100 it may take at most 68.
    EXPECT_LE(popUp.titleRect().width(), 100 - 32);
    popUp.resize(600, 24);
    // After widening, the full title must return, so shortening may not alter the item's own text.
    EXPECT_EQ(popUp.displayedTitle(), popUp.currentText());
    const QImage image = render(&popUp, 2.0);
    EXPECT_EQ(at(image, 600 - 13.5, 11), QColor(Qt::white));  // the downward triangle
}

TEST(SilkButtons, SegmentsShareTheWidthAndSelectByClickAndArrowKeys) {
    SilkSegmentedControl segments({"Day", "Week", "Month"});
    segments.resize(210, 26);
    // 210 / 3 gives 70 pixels per segment, and the height is the control's 26 less the 2 below.
    EXPECT_EQ(segments.segmentRect(1), QRectF(70, 0, 70, 24));
    EXPECT_EQ(segments.segmentAt({5, 25}), -1);  // the 2 pixels under the segments

    QSignalSpy changed(&segments, &SilkSegmentedControl::selectedSegmentChanged);
    // x = 180 falls in the last segment, which spans 140 to 210.
    QTest::mouseClick(&segments, Qt::LeftButton, {}, QPoint(180, 10));
    EXPECT_EQ(segments.selectedSegment(), 2);
    QTest::keyClick(&segments, Qt::Key_Left);
    EXPECT_EQ(segments.selectedSegment(), 1);
    QTest::keyClick(&segments, Qt::Key_Right);
    // The second press finds the last segment already selected: the selection stays there and does
    // not wrap round to 0.
    QTest::keyClick(&segments, Qt::Key_Right);
    EXPECT_EQ(segments.selectedSegment(), 2);
    // The click, the Left key and the first Right key each changed the selection. The press at the
    // end changed nothing and must not emit.
    EXPECT_EQ(changed.count(), 3);

    const QImage image = render(&segments);
    EXPECT_TRUE(near(at(image, 150, 3), tvk_selectedSegmentColor()));
    EXPECT_TRUE(near(at(image, 75, 3), tvk_unselectedSegmentColor()));

    // With no segments there is no width to share out, so painting, geometry and keys must all
    // cope with a count of zero.
    SilkSegmentedControl empty;
    empty.resize(100, 24);
    EXPECT_EQ(render(&empty, 1.0, Qt::red).pixelColor(50, 12), QColor(Qt::red));  // draws nothing
    EXPECT_TRUE(empty.segmentRect(0).isNull());
    QTest::keyClick(&empty, Qt::Key_Right);
    EXPECT_EQ(empty.selectedSegment(), -1);
}
