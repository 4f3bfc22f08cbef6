// The pop-over list: its size from the names, type-ahead with a manual clock,
// backspace, Return and Escape closing without a choice, the clearing on show, the
// kept-open mode, pointer picks, the drawn arrow pointing at the anchor, and a list
// taller than the screen kept on it and scrolled.
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/kit/silk_drawing.h"

#include "kit_test_support.h"
#include "support/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QHoverEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;

namespace {

// The list shows "name"; the whole map is handed to the callback when its row is picked.
QVariantMap item(const QString& name, int value) { return {{"name", name}, {"value", value}}; }

// Two names begin with b, in different cases, so the tests can tell one letter from two and see
// that case is ignored.
struct PopupList : ::testing::Test {
    // The clock and its scope come before the controller, so they outlive it and the timer it may
    // still have running.
    ManualClock clock;
    platform::Clock::Scope scope{clock};
    QWidget anchor;
    TVKPopupListViewController controller;
    QStringList chosen;

    PopupList() {
        anchor.setGeometry(100, 100, 200, 30);
        anchor.show();
        controller.setList({item("Apple", 1), item("banana", 2), item("Brazil", 3), item("Rhubarb", 4)});
        controller.setCallback([this](const QVariantMap& picked) { chosen << picked.value("name").toString(); });
    }
    // The rectangle is in the anchor's coordinates; its bottom middle, (170, 30), is where the
    // arrow should point.
    void show() { controller.showListRelativeToRect(QRect(150, 0, 40, 30), &anchor, Qt::BottomEdge); }
    void type(const QString& letters) {
        // Goes through the list's own key handling, one key at a time and with no time passing on
        // the manual clock between letters.
        for (QChar c : letters) QTest::keyClick(controller.listView(), c.toLatin1());
    }
    // The row of the selected item, or -1 when nothing is selected.
    int selectedRow() {
        const auto items = controller.listView()->selectedItems();
        return items.isEmpty() ? -1 : controller.listView()->row(items.first());
    }
};

}  // namespace

TEST_F(PopupList, SizeFitsTheNamesAndRows) {
    // Has to be the same font as the list's, since the expected width is measured from it.
    const QFontMetricsF metrics(silkFont("Helvetica Neue", 14));
    const double widest = std::max({metrics.horizontalAdvance("Apple"), metrics.horizontalAdvance("banana"),
                                    metrics.horizontalAdvance("Brazil"), metrics.horizontalAdvance("Rhubarb")});
    // The widest name plus 50 pixels, rounded up so that a fraction does not cut off the text.
    EXPECT_EQ(controller.contentWidth(), int(std::ceil(widest + 50)));
    show();
    EXPECT_TRUE(controller.showingPopover());
    EXPECT_EQ(controller.popover()->contentSize(), QSize(int(std::ceil(widest + 50)), 4 * 28));
    EXPECT_EQ(controller.listView()->size(), controller.popover()->contentSize());
    // QRect::bottom() is the last row of pixels inside, so 1 is added to get the edge: the fourth
    // row ends at 4 * 28 = 112.
    EXPECT_EQ(controller.listView()->visualItemRect(controller.listView()->item(3)).bottom() + 1, 4 * 28);

    controller.closeListPopover();
    controller.setList({});
    // Without names there is nothing to measure, and the width the list already has is used
    // instead.
    controller.listView()->resize(77, 10);
    EXPECT_EQ(controller.contentWidth(), 77);
    show();
    EXPECT_EQ(controller.popover()->contentSize(), QSize(77, 0));
}

TEST_F(PopupList, TypeAheadMatchesThePrefixTypedWithinASecond) {
    // Otherwise the first letter that matches would close the list, and no second letter could be
    // typed.
    controller.setDontCloseOnSelectionChange(true);
    show();
    // "b" fits both banana and Brazil; the first in the list's order wins.
    type("b");
    EXPECT_EQ(selectedRow(), 1);
    clock.advance(0.5);
    // Half a second later the letter still joins the first. The capital is kept as "br", which now
    // fits Brazil alone.
    type("R");
    EXPECT_EQ(controller.typeAheadSelection(), std::optional<QString>("br"));
    EXPECT_EQ(selectedRow(), 2);
    // Each move of the selection counts as a choice in this mode, the passing one on banana too.
    EXPECT_EQ(chosen, QStringList({"banana", "Brazil"}));
    EXPECT_TRUE(controller.showingPopover());

    clock.advance(1.01);  // the letters are forgotten a second after the last one
    EXPECT_FALSE(controller.typeAheadSelection().has_value());
    // Finds Rhubarb because it stands alone; added to the old letters it would be "brr", which
    // begins no name.
    type("r");
    EXPECT_EQ(selectedRow(), 3);

    type("zz");  // begins no name: nothing changes
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(chosen.size(), 3);

    // Backspace forgets all the letters at once rather than the last one, and leaves the selection
    // where it is.
    QTest::keyClick(controller.listView(), Qt::Key_Backspace);
    EXPECT_FALSE(controller.typeAheadSelection().has_value());
    EXPECT_EQ(selectedRow(), 3);
}

TEST_F(PopupList, AChoiceClosesTheListBeforeTheCallback) {
    // Starts as true, so the test also fails if the callback does not run.
    bool shownDuringCallback = true;
    controller.setCallback([&](const QVariantMap& picked) {
        shownDuringCallback = controller.showingPopover();
        chosen << picked.value("name").toString();
    });
    show();
    type("a");
    EXPECT_EQ(chosen, QStringList({"Apple"}));
    // The list is already closed when the callback runs, so a callback may open something else or
    // show the list again.
    EXPECT_FALSE(shownDuringCallback);
    EXPECT_FALSE(controller.showingPopover());

    // Showing again clears the selection without a choice, so the same pick counts again.
    show();
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(chosen.size(), 1);
    type("a");
    EXPECT_EQ(chosen, QStringList({"Apple", "Apple"}));
}

TEST_F(PopupList, ReturnAndEscapeCloseWithoutAChoice) {
    // Each key gets a freshly shown list, as the one before it closed it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        show();
        QTest::keyClick(controller.listView(), key);
        EXPECT_FALSE(controller.showingPopover()) << key;
    }
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(PopupList, ClosingCancelsThePendingReset) {
    controller.setDontCloseOnSelectionChange(true);
    show();
    type("b");
    // The letter has started the timer that will forget it; without it the check after closing
    // would prove nothing.
    ASSERT_TRUE(clock.nextTimerDue().has_value());
    controller.closeListPopover();
    EXPECT_FALSE(clock.nextTimerDue().has_value());
    // Closing stops the timer but does not clear the letters themselves.
    EXPECT_EQ(controller.typeAheadSelection(), std::optional<QString>("b"));
}

TEST_F(PopupList, PointerPicksAndKeptOpenMode) {
    controller.setDontCloseOnSelectionChange(true);
    show();
    QListWidget* list = controller.listView();
    for (int row : {2, 0}) {
        // An item view takes its mouse events on the viewport, and visualItemRect is in the
        // viewport's coordinates, so no conversion is needed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        EXPECT_TRUE(controller.showingPopover());
    }
    EXPECT_EQ(chosen, QStringList({"Brazil", "Apple"}));
    // Changed while the list is open, the mode holds for the very next pick.
    controller.setDontCloseOnSelectionChange(false);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
    EXPECT_FALSE(controller.showingPopover());
    EXPECT_EQ(chosen.last(), "Rhubarb");
}

TEST(TVKPopover, ArrowPointsAtTheAnchorOnEitherSide) {
    for (Qt::Edge edge : {Qt::BottomEdge, Qt::TopEdge, Qt::LeftEdge, Qt::RightEdge}) {
        TVKPopover popover(nullptr, false);
        popover.setAnchorEdge(edge);
        popover.setContentSize(QSize(120, 56));
        const QRectF body = popover.bodyRect();
        const QPointF tip = popover.arrowTip();
        EXPECT_FALSE(body.contains(tip)) << edge;
        EXPECT_EQ(popover.contentRect().size(), QSize(120, 56));
        EXPECT_TRUE(body.contains(QRectF(popover.contentRect()))) << edge;
        // Painted over red, so a pixel that is still red is one the pop-over left untouched.
        const QImage image = kit_test::render(&popover, 2.0, Qt::red);
        // Just inside the tip toward the body is drawn; beside the arrow is not.
        const QPointF inward = (body.center() - tip) / std::hypot(body.center().x() - tip.x(), body.center().y() - tip.y());
        // Six pixels from the tip toward the body, which lies within the arrow.
        const QPointF inside = tip + inward * 6;
        EXPECT_FALSE(near(at(image, inside.x(), inside.y()), Qt::red)) << edge;
        // Swapping the parts of an upright or level direction turns it by a quarter: inward (0, 1)
        // gives a step of 12 to the side and 2 down, level with the arrow's point but outside its
        // slope.
        const QPointF side = tip + QPointF(inward.y(), inward.x()) * 12 + inward * 2;
        EXPECT_TRUE(near(at(image, side.x(), side.y()), Qt::red)) << edge;
    }
    TVKPopover empty(nullptr, false);
    empty.setContentSize(QSize(0, 0));
    // Even without content the pop-over stays wide enough for the base of its arrow, 2 *
    // kArrowHalfWidth.
    EXPECT_GE(empty.width(), 2 * TVKPopover::kArrowHalfWidth);
    EXPECT_NO_FATAL_FAILURE(kit_test::render(&empty));
}

// Walking down from the application as a screen reader does: the first interface
// of the role and name.
QAccessibleInterface* reachedFrom(QAccessibleInterface* node, QAccessible::Role role, const QString& name, int depth = 0) {
    // A null child ends its branch, and the depth limit ends the walk if the interfaces ever lead
    // back to themselves.
    if (!node || depth > 12) return nullptr;
    // A node is tested before its children, so the outermost match is returned, and the starting
    // node counts too.
    if (node->role() == role && node->text(QAccessible::Name) == name) return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* found = reachedFrom(node->child(i), role, name, depth + 1)) return found;
    return nullptr;
}

TEST(TVKPopover, AShownPopoverIsAmongTheApplicationsWindowsWithItsControls) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Owner"));
    window.resize(300, 200);
    window.show();
    // The content's accessible name is what the pop-over is expected to answer to while it has
    // none itself.
    auto* content = new QWidget;
    content->setAccessibleName(QStringLiteral("Payment"));
    auto* confirm = new QPushButton(QStringLiteral("Confirm"), content);
    TVKPopover popover(&window);
    popover.setContentWidget(content);
    popover.setContentSize(QSize(120, 60));
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    // Before it is shown the pop-over must not be offered to a screen reader.
    EXPECT_FALSE(reachedFrom(application, QAccessible::Dialog, QStringLiteral("Payment")));

    popover.showRelativeToRect(QRect(10, 10, 20, 20), &window, Qt::BottomEdge);
    ASSERT_TRUE(popover.isVisible());
    // Named after its content until it has a name of its own.
    QAccessibleInterface* shown = reachedFrom(application, QAccessible::Dialog, QStringLiteral("Payment"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->object(), &popover);
    EXPECT_EQ(shown->parent(), application);
    // The parent, the index and the child have to agree, since assistive tools walk the tree in
    // both directions.
    EXPECT_EQ(application->child(application->indexOfChild(shown)), shown);
    // The search starts from the pop-over, which shows that the button hangs beneath it and not
    // elsewhere in the application.
    QAccessibleInterface* button = reachedFrom(shown, QAccessible::Button, QStringLiteral("Confirm"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->object(), confirm);
    // Its owner's window is still there, as before.
    EXPECT_TRUE(reachedFrom(application, QAccessible::Window, QStringLiteral("Owner")) ||
                reachedFrom(application, QAccessible::Client, QStringLiteral("Owner")));

    // A name of its own takes the place of the content's, also while the pop-over is open.
    popover.setAccessibleName(QStringLiteral("Mark Paid"));
    EXPECT_TRUE(reachedFrom(application, QAccessible::Dialog, QStringLiteral("Mark Paid")));
    // Closing takes it out of the tree although the object lives on to the end of the test.
    popover.close();
    EXPECT_FALSE(reachedFrom(application, QAccessible::Dialog, QStringLiteral("Mark Paid")));
}

TEST_F(PopupList, ShownBelowTheAnchorWithTheArrowAtItsMiddle) {
    show();
    TVKPopover* popover = controller.popover();
    EXPECT_EQ(popover->anchorEdge(), Qt::BottomEdge);
    // The middle of the rectangle passed by show(): 150 + 40 / 2 = 170, at its lower edge of 30.
    const QPoint anchorMiddle = anchor.mapToGlobal(QPoint(170, 30));
    // toPoint rounds the tip to whole pixels, hence the tolerance of 1 below.
    const QPointF tip = popover->mapToGlobal(popover->arrowTip().toPoint());
    EXPECT_NEAR(tip.x(), anchorMiddle.x(), 1);
    EXPECT_NEAR(tip.y(), anchorMiddle.y(), 1);
}

TEST_F(PopupList, TheSelectedRowIsDarkWithWhiteText) {
    controller.setDontCloseOnSelectionChange(true);
    show();
    type("b");
    QListWidget* list = controller.listView();
    const QImage image = kit_test::render(list);
    const QRect row = list->visualItemRect(list->item(1));
    // Four pixels from the right end there is row background and no text, as the names are drawn
    // from the left.
    EXPECT_TRUE(near(at(image, row.right() - 4, row.center().y()), silkRgb(0.47, 0.46, 0.42)));
    EXPECT_FALSE(near(at(image, row.right() - 4, list->visualItemRect(list->item(0)).center().y()), silkRgb(0.47, 0.46, 0.42)));
    // The name is drawn in white on the dark row: look at a band of rows across the
    // text, so the test does not hang on where one face puts its strokes.
    int white = 0;
    // The band from 30 to 90 pixels covers the name. The tolerance of 24 also counts strokes that
    // smoothing has left slightly off white.
    for (int y = row.top() + 2; y <= row.bottom() - 2; ++y)
        for (int x = row.left() + 30; x < row.left() + 90; ++x) white += near(at(image, x, y), Qt::white, 24) ? 1 : 0;
    EXPECT_GT(white, 4);
}

TEST_F(PopupList, TheRowUnderThePointerIsLit) {
    show();
    QListWidget* list = controller.listView();
    const QRect row = list->visualItemRect(list->item(2));
    // Sent by hand, so the real pointer does not matter; the old position of (-1, -1) makes it
    // come from outside.
    QHoverEvent hover(QEvent::HoverMove, row.center(), list->viewport()->mapToGlobal(QPointF(row.center())), QPointF(-1, -1));
    QApplication::sendEvent(list->viewport(), &hover);
    const QImage image = kit_test::render(list);
    EXPECT_TRUE(near(at(image, row.right() - 4, row.center().y()), tvk_evenTableRowColor()));
    EXPECT_TRUE(near(at(image, row.right() - 4, list->visualItemRect(list->item(1)).center().y()), Qt::white));
    // Lighting a row is not a choice, so the callback must stay silent.
    EXPECT_TRUE(chosen.isEmpty());
}

// A list as long as the store fronts' on a screen that holds a fraction of it: the
// pop-over stays on the screen under its anchor on either side, the wheel scrolls the
// rows, and typed names run on over spaces, so every row is in reach.
TEST_F(PopupList, AListTallerThanTheScreenStaysOnItScrollsAndFindsWholeNames) {
    QList<QVariantMap> names;
    // Padded to three digits, "Land 000" to "Land 169". They fill rows 0 to 169, so the four names
    // added next are rows 170 to 173.
    for (int i = 0; i < 170; ++i) names << item(QStringLiteral("Land %1").arg(i, 3, 10, QChar('0')), i);
    for (const char* name : {"United Arab Emirates", "United Kingdom", "United States", "Uruguay"}) names << item(name, 0);
    controller.setList(names);
    controller.setDontCloseOnSelectionChange(true);
    QListWidget* list = controller.listView();
    const QRect screen = anchor.screen()->availableGeometry();
    // The premise of the test: 174 rows of 28 pixels are 4872, which the screen must not be able
    // to hold.
    ASSERT_LT(screen.height(), 28 * names.size());

    for (Qt::Edge edge : {Qt::LeftEdge, Qt::BottomEdge}) {
        controller.showListRelativeToRect(QRect(150, 0, 40, 30), &anchor, edge);
        TVKPopover* popover = controller.popover();
        EXPECT_TRUE(screen.contains(popover->frameGeometry())) << edge;
        EXPECT_EQ(list->geometry(), popover->contentRect()) << edge;
        EXPECT_LT(list->height(), 28 * names.size()) << edge;
        // The names keep their width beside the scroll bar.
        EXPECT_GE(list->viewport()->width(), controller.contentWidth()) << edge;
        // Each showing starts at the top, also the second one, after the wheel has moved the list
        // in the first.
        EXPECT_EQ(list->verticalScrollBar()->value(), 0) << edge;

        const QPoint middle = list->viewport()->rect().center();
        // An angle delta of -120 is one notch downwards.
        QWheelEvent wheel(middle, list->viewport()->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        EXPECT_GT(list->verticalScrollBar()->value(), 0) << edge;
    }

    // The clock stands still, so the eight keys form one prefix. "u" already picks United Arab
    // Emirates, and the "K" after the space moves on to row 171.
    type("United K");
    EXPECT_EQ(controller.typeAheadSelection(), std::optional<QString>("united k"));
    ASSERT_EQ(selectedRow(), 171);
    EXPECT_EQ(chosen.last(), "United Kingdom");
    // A row found by typing is also scrolled into view, far below what was showing.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(171))));

    // The last rows are reached with the wheel and the pointer.
    list->verticalScrollBar()->setValue(0);
    // Turns the wheel until the last row is wholly in view. The limit of 200 makes a list that
    // does not scroll fail the assertion below instead of looping for ever.
    for (int turn = 0; turn < 200 && !list->viewport()->rect().contains(list->visualItemRect(list->item(173))); ++turn) {
        const QPoint middle = list->viewport()->rect().center();
        QWheelEvent wheel(middle, list->viewport()->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
    }
    // Measured after the scrolling, because visualItemRect moves with the scroll position.
    const QRect uruguay = list->visualItemRect(list->item(173));
    ASSERT_TRUE(list->viewport()->rect().contains(uruguay));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, uruguay.center());
    EXPECT_EQ(chosen.last(), "Uruguay");

    // A space typed first begins no name.
    clock.advance(1.01);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(controller.typeAheadSelection().has_value());
    // The space must not act as a pick either: the last choice is still the clicked one.
    EXPECT_EQ(chosen.last(), "Uruguay");
}
