// The stack, the fitting view and the segmented buttons.
#include "desktop/kit/stack_layouts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The stack replaces the width of 50 with its own but keeps the height, so only the height matters
// to these tests.
QWidget* block(int height) {
    auto* widget = new QWidget;
    widget->resize(50, height);
    return widget;
}

TEST(VerticalLayoutView, StacksFromTheTopWithMarginsAndFitsItsHeight) {
    TVKVerticalLayoutView stack;
    stack.resize(300, 10);
    stack.show();
    QWidget* a = block(40);
    QWidget* b = block(60);
    QWidget* c = block(20);
    for (QWidget* w : {a, b, c}) stack.addSubview(w);
    // Children start 25 from the top and sides, and each is followed by a gap of 10: 25 + 40 + 10
    // = 75, then 75 + 60 + 10 = 145. The gap after the last one counts too, so the height is 145 +
    // 20 + 10 = 175.
    EXPECT_EQ(a->geometry(), QRect(25, 25, 250, 40));
    EXPECT_EQ(b->geometry(), QRect(25, 75, 250, 60));
    EXPECT_EQ(c->geometry(), QRect(25, 145, 250, 20));
    EXPECT_EQ(stack.height(), 175);

    // Resized directly, without telling the stack, which has to notice the change itself.
    b->resize(b->width(), 100);  // a child grows: the ones below move and the stack grows
    EXPECT_EQ(c->y(), 185);
    EXPECT_EQ(stack.height(), 215);

    stack.resize(200, stack.height());  // children follow the width
    EXPECT_EQ(a->width(), 150);

    delete b;  // the next child moves up to the one before it
    EXPECT_EQ(c->y(), 75);
    // The terms are the top margin, then 40 + 10 for the first child and 20 + 10 for the last.
    EXPECT_EQ(stack.height(), 25 + 50 + 30);
}

TEST(VerticalLayoutView, MarginsApplyToLaterChildrenAndNothingGoesNegative) {
    TVKVerticalLayoutView stack;
    stack.resize(100, 0);
    stack.show();
    stack.setHorizontalMargin(5);
    stack.setVerticalMargin(8);
    QWidget* a = block(10);
    stack.addSubview(a);
    stack.setHorizontalMargin(60);  // wider than half the view
    QWidget* b = block(10);
    stack.addSubview(b);
    // The first child keeps the margin of 5 that was set when it was added. The second would be
    // 100 - 2 x 60 = -20 wide and is held at 0.
    EXPECT_EQ(a->geometry(), QRect(5, 8, 90, 10));
    EXPECT_EQ(b->geometry(), QRect(60, 28, 0, 10));
    // The vertical margin of 8 applies at the top only; the gaps stay at 10.
    EXPECT_EQ(stack.height(), 8 + 20 + 20);

    TVKVerticalLayoutView empty;
    EXPECT_EQ(empty.fittingHeight(), 25);
}

TEST(FittingLayoutView, AsHighAsTheTallestChild) {
    TVKFittingLayoutView view;
    view.show();
    EXPECT_EQ(view.height(), 0);
    QWidget* a = block(30);
    QWidget* b = block(80);
    view.addSubview(a);
    view.addSubview(b);
    EXPECT_EQ(view.height(), 80);
    a->resize(50, 90);
    EXPECT_EQ(view.height(), 90);
    // The height is taken again from the children that remain, so it can shrink as well as grow.
    delete a;
    EXPECT_EQ(view.height(), 80);
}

TEST(SegmentedButtonView, OneChosenButtonAndTheCallbackOnlyOnClicks) {
    TVKSegmentedButtonView group;
    QList<QPushButton*> buttons;
    for (const char* title : {"Day", "Week", "Month"}) {
        buttons << new QPushButton(title);
        group.addSubview(buttons.last());
    }
    // Other widgets may be added and are shown, but they do not count as buttons or shift the
    // indices.
    auto* label = new QLabel("not a button");
    group.addSubview(label);
    group.show();
    EXPECT_EQ(group.buttons().size(), 3);
    // The first button is chosen without anyone asking for it.
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_FALSE(buttons[1]->isChecked());
    EXPECT_TRUE(label->isVisible());

    QList<size_t> told;
    group.onSelectionChanged = [&](size_t index) { told << index; };
    group.setSelectedIndex(2);
    EXPECT_EQ(group.selectedIndex(), 2u);
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_TRUE(buttons[2]->isChecked());
    // Setting the index from code stays silent; only clicks reach the callback.
    EXPECT_TRUE(told.isEmpty());

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(told, QList<size_t>{0});
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_FALSE(buttons[2]->isChecked());
    QTest::mouseClick(buttons[0], Qt::LeftButton);  // clicking the chosen one keeps it on
    EXPECT_TRUE(buttons[0]->isChecked());
    // Clicking the chosen button still calls the callback, so a listener must cope with the same
    // index twice.
    EXPECT_EQ(told.size(), 2);

    group.setSelectedIndex(7);  // no such button: none on, the index reads 0
    // An index of 0 therefore does not prove that the first button is on.
    EXPECT_EQ(group.selectedIndex(), 0u);
}

TEST(SegmentedButtonView, ALaterButtonArrivingOnBecomesTheChoice) {
    TVKSegmentedButtonView group;
    auto* first = new QPushButton("A");
    group.addSubview(first);
    auto* second = new QPushButton("B");
    // A push button ignores setChecked() until it is checkable, so this has to come first.
    second->setCheckable(true);
    second->setChecked(true);
    group.addSubview(second);
    // The first button was already chosen when it was added alone, and it gives way to the
    // newcomer.
    EXPECT_EQ(group.selectedIndex(), 1u);
    EXPECT_TRUE(second->isChecked());
}

}  // namespace
