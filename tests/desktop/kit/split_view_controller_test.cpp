// The split view controller on real widgets: where collapsing and expanding put the
// divider, the state every resize re-derives, and the children's hooks.
#include "desktop/kit/split_view_controller.h"
#include "desktop/kit/split_view_geometry.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Log = QStringList;

// Writes each hook it receives into a log shared with its sibling, so a test can check the order
// across both children and not just that a hook was called.
class Child : public TVKNavigableController {
public:
    Child(QString name, Log* log) : m_name(std::move(name)), m_log(log) {}
    void viewWillAppear(int kind) override { note("willAppear", kind); }
    void viewDidAppear(int kind) override { note("didAppear", kind); }
    void viewWillDisappear(int kind) override { note("willDisappear", kind); }
    void viewDidDisappear(int kind) override { note("didDisappear", kind); }
    // These two hooks carry no kind, so their entries have two parts, as in "first:collapsed".
    void viewCollapsed() override { *m_log << m_name + QStringLiteral(":collapsed"); }
    void viewExpanded() override { *m_log << m_name + QStringLiteral(":expanded"); }

private:
    // Produces entries such as "first:willAppear:0", the exact strings the tests compare with.
    void note(const char* hook, int kind) { *m_log << QStringLiteral("%1:%2:%3").arg(m_name, hook).arg(kind); }
    QString m_name;
    // Borrowed: the log must outlive the child.
    Log* m_log;
};

struct Fixture {
    // Declared before the controller so that it is destroyed after it; the children held there
    // write through a pointer to this list.
    Log log;
    TVKSplitViewController split;
    QWidget window;

    Fixture() {
        // With no duration the divider is at its final place as soon as a collapse or expand call
        // returns, so tests can read it without waiting.
        split.setAnimationDuration(0);
        split.setFirstViewController(std::make_unique<Child>("first", &log));
        split.setSecondViewController(std::make_unique<Child>("second", &log));
        auto* layout = new QVBoxLayout(&window);
        // Without margins the split view is exactly as high as the window, which the figures based
        // on 600 rely on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(split.view());
        resize(600);
        window.show();
        QApplication::processEvents();
    }
    void resize(int height) {
        window.resize(300, height);
        // Applies the new size to the split view at once instead of leaving it to a later layout
        // pass.
        window.layout()->activate();
        QApplication::processEvents();
    }
    double position() { return split.splitView()->splitPosition(); }
};

// The figures worked through by hand from the rule: collapsing at 600 with the
// divider at `from`, then expanding once the view is `height` high.
struct ExpandCase {
    double from, height, expected;
    const char* why;
};
// Expanding keeps the lower pane's old height: expected = height - (600 - from), so 500 - 200 =
// 300. If that is not more than half the height, half is used: 380 - 200 = 180 is below 190. Half
// is also used if the lower pane was under 68, twice the collapse height of 34, as with 600 - 550
// = 50.
const ExpandCase kExpandCases[] = {
    {400, 600, 400, "same height: back where it was"},       {400, 500, 300, "shrank by 100: moves up by 100"},
    {400, 420, 220, "shrank to 420: 220 is more than half"}, {400, 380, 190, "shrank to 380: 180 is not more than half, so half"},
    {400, 700, 500, "grew by 100: moves down by 100"},       {550, 600, 300, "550 leaves the lower pane less than 68: half"},
};

TEST(SplitViewGeometry, CollapseAndExpandFigures) {
    EXPECT_EQ(tvk_collapsedSplitPosition(600, 34), 566);
    for (const ExpandCase& c : kExpandCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(tvk_expandedSplitPosition(c.height, 34, c.from, 600), c.expected);
    }
    // The collapsed position is 566, and one point short of it still counts as collapsed; two
    // points short does not.
    EXPECT_TRUE(tvk_isSecondPaneCollapsed(565, 600, 34));
    EXPECT_FALSE(tvk_isSecondPaneCollapsed(564, 600, 34));
}

TEST(SplitViewController, CollapsingAndExpandingMoveTheRealDivider) {
    for (const ExpandCase& c : kExpandCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        EXPECT_EQ(f.split.collapseHeight(), 34);
        f.split.splitView()->setSplitPosition(c.from);
        // Stops here if the divider did not take the position, as the later figures would then
        // mean nothing.
        ASSERT_EQ(f.position(), c.from);
        EXPECT_FALSE(f.split.collapsed());

        f.split.collapseSecondView();
        EXPECT_EQ(f.position(), 566);
        // This position and the height below are what the expansion is worked out from.
        EXPECT_EQ(f.split.lastSplitPosition(), c.from);
        EXPECT_EQ(f.split.lastSplitViewHeight(), 600);
        EXPECT_TRUE(f.split.collapsed());

        // Resized while collapsed. The remembered position and height must survive this, because
        // the expected figure is still measured against 600.
        f.resize(int(c.height));
        ASSERT_EQ(f.split.view()->height(), c.height);
        f.split.expandSecondView();
        EXPECT_EQ(f.position(), c.expected);
        EXPECT_FALSE(f.split.collapsed());
    }
}

TEST(SplitViewController, EveryResizeReDerivesTheStateAndTellsBothChildren) {
    Fixture f;
    f.split.splitView()->setSplitPosition(300);
    EXPECT_FALSE(f.split.collapsed());
    QList<bool> heard;
    QObject::connect(&f.split, &TVKSplitViewController::collapsedChanged, [&](bool c) { heard << c; });
    // Drops the appearance hooks logged while the fixture was set up, so the first two entries
    // below belong to the collapse.
    f.log.clear();
    f.split.splitView()->setSplitPosition(565);  // dragged down to the strip
    EXPECT_TRUE(f.split.collapsed());
    EXPECT_EQ(f.log.mid(0, 2), (Log{"first:collapsed", "second:collapsed"}));
    f.split.splitView()->setSplitPosition(564);
    EXPECT_FALSE(f.split.collapsed());
    EXPECT_EQ(f.log.mid(f.log.size() - 2), (Log{"first:expanded", "second:expanded"}));
    // One signal for each change of state, with no repeats in between.
    EXPECT_EQ(heard, (QList<bool>{true, false}));
}

TEST(SplitViewController, TheCollapseAnimatesForThreeTenthsOfASecond) {
    Fixture f;
    f.split.setAnimationDuration(0.3);
    f.split.splitView()->setSplitPosition(400);
    f.split.collapseSecondView();
    EXPECT_TRUE(f.split.isAnimating());
    // The state switches when the animation starts, while the divider is still on its way. Code
    // that needs the final position must not rely on collapsed() alone.
    EXPECT_TRUE(f.split.collapsed());
    EXPECT_LT(f.position(), 566);
    // Jumps to the end, so the test does not depend on real time passing.
    f.split.finishAnimation();
    EXPECT_EQ(f.position(), 566);
    EXPECT_TRUE(f.split.collapsed());
}

TEST(SplitViewController, ReplacingAChildAfterLoadingSendsHooksOfKindZero) {
    Fixture f;
    EXPECT_TRUE(f.log.contains("first:willAppear:0"));
    EXPECT_TRUE(f.log.contains("second:didAppear:0"));
    f.log.clear();
    // Ownership of the replaced controller passes to the caller. It is kept so that its view can
    // be inspected below.
    std::unique_ptr<TVKNavigableController> old = f.split.setFirstViewController(std::make_unique<Child>("third", &f.log));
    // The old child has gone completely before the new one is told that it will appear.
    EXPECT_EQ(f.log, (Log{"first:willDisappear:0", "first:didDisappear:0", "third:willAppear:0", "third:didAppear:0"}));
    EXPECT_EQ(old->view()->parentWidget(), nullptr);
    EXPECT_EQ(f.split.firstViewController()->view()->parentWidget(), f.split.firstViewContainer());
    EXPECT_EQ(f.split.firstViewController()->splitViewController(), &f.split);

    // Pushed on a navigation controller, it hands the hooks to both children.
    f.log.clear();
    // The kind is passed on unchanged, Forward being logged as 1, first child before second.
    f.split.viewWillAppear(TVKTransition::Forward);
    EXPECT_EQ(f.log, (Log{"third:willAppear:1", "second:willAppear:1"}));
}

}  // namespace
