// Navigation stacks on real widgets: the order of the appearance hooks, the slide
// timed by the manual clock, nested back actions, and the header's title.
#include "desktop/kit/navigation_controller.h"

#include "support/manual_clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Log = QStringList;

// Records its hooks as "name:hook:kind"; shows its title in the enclosing header.
class Recorder : public TVKNavigableController {
public:
    // A title left out stays a null QString, and viewWillAppear then leaves the header alone. An
    // empty but non-null title would still be sent.
    Recorder(QString name, Log* log, QString title = {}) : m_name(std::move(name)), m_log(log), m_title(std::move(title)) {}
    void viewWillAppear(int kind) override {
        note("willAppear", kind);
        if (!m_title.isNull())
            if (TVKNavigationController* nav = navigationController()) nav->setHeaderText(m_title, kind);
    }
    void viewDidAppear(int kind) override { note("didAppear", kind); }
    void viewWillDisappear(int kind) override { note("willDisappear", kind); }
    void viewDidDisappear(int kind) override { note("didDisappear", kind); }

private:
    // Gives entries such as "A:willAppear:0". The first arg call fills %1 and %2 in one pass, and
    // the second puts the kind into %3.
    void note(const char* hook, int kind) { *m_log << QStringLiteral("%1:%2:%3").arg(m_name, hook).arg(kind); }
    QString m_name;
    // Borrowed from the test, so it has to be alive whenever a hook runs.
    Log* m_log;
    QString m_title;
};

// A null pointer becomes a null QString rather than an empty one, which keeps a recorder without a
// title from touching the header.
std::unique_ptr<Recorder> recorder(const char* name, Log* log, const char* title = nullptr) {
    return std::make_unique<Recorder>(QString::fromLatin1(name), log, title ? QString::fromLatin1(title) : QString());
}

// A navigation controller's view in a shown window of 400 × 300.
std::unique_ptr<QWidget> showInWindow(TVKNavigationController& nav) {
    // The layout below makes this window the parent of the controller's view. The tests declare
    // the window after their controller, so the window is destroyed first.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav.view());
    window->resize(400, 300);
    window->show();
    // Applies the layout and delivers the pending events before returning, so that callers read
    // contentView()->rect() at its final size.
    layout->activate();
    QApplication::processEvents();
    return window;
}

// Looks at direct children, so widgets nested inside a controller's view are not counted.
// isVisible() also needs the ancestors shown, so call this after showInWindow.
QList<QWidget*> visibleContent(TVKNavigationController& nav) {
    QList<QWidget*> shown;
    for (QWidget* child : nav.contentView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown << child;
    return shown;
}

TEST(NavigationController, PushesBeforeLoadingShowOnlyTheLastWithHooksOfKindZeroThenOne) {
    Log log;
    TVKNavigationController nav;
    nav.setTransitionDuration(0);
    // Nothing is on screen yet, so the three pushes call no hook even though they ask for
    // animation.
    nav.pushViewController(recorder("A", &log), true);
    nav.pushViewController(recorder("B", &log), true);
    nav.pushViewController(recorder("C", &log), true);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(nav.loaded());

    auto window = showInWindow(nav);
    EXPECT_TRUE(nav.loaded());
    // Loading replays the pushes in order: A appears with kind 0, then B and C each arrive with
    // kind 1. Within a replacement both will hooks come before both did hooks, the outgoing
    // controller first, and with a duration of 0 each replacement ends before the next begins.
    EXPECT_EQ(log, (Log{"A:willAppear:0", "A:didAppear:0",  //
                        "A:willDisappear:1", "B:willAppear:1", "A:didDisappear:1", "B:didAppear:1",  //
                        "B:willDisappear:1", "C:willAppear:1", "B:didDisappear:1", "C:didAppear:1"}));
    EXPECT_EQ(visibleContent(nav), QList<QWidget*>{nav.currentViewController()->view()});
    EXPECT_EQ(nav.currentViewController()->view()->geometry(), nav.contentView()->rect());
}

TEST(NavigationController, AnimatedPushSlidesForThreeTenthsOfASecondAndEndsWithTheDidHooks) {
    ManualClock clock;
    // Set before the controller is made; from here the slide moves when the test calls
    // clock.advance, so positions in the middle of it can be checked.
    platform::Clock::Scope scope(clock);
    Log log;
    TVKNavigationController nav;
    EXPECT_DOUBLE_EQ(nav.transitionDuration(), 0.3);
    nav.pushViewController(recorder("A", &log), false);
    auto window = showInWindow(nav);
    QWidget* a = nav.currentViewController()->view();
    const QRect frame = nav.contentView()->rect();
    // Drops the hooks of A's own appearance, so the comparisons below hold the push alone.
    log.clear();

    nav.pushViewController(recorder("B", &log), true);
    QWidget* b = nav.currentViewController()->view();
    // The will hooks run inside the push call itself, while the did hooks wait for the end of the
    // slide.
    EXPECT_EQ(log, (Log{"A:willDisappear:1", "B:willAppear:1"}));
    // Half of the 0.3 seconds: B is partly in, and A has begun to leave on the left.
    clock.advance(0.15);
    EXPECT_GT(b->x(), 0);  // on its way in from the right
    EXPECT_LT(b->x(), frame.width());
    EXPECT_LT(a->x(), 0);
    // 0.15 + 0.14 = 0.29, just short of the end, so the log still holds the two will entries.
    clock.advance(0.14);
    EXPECT_EQ(log.size(), 2);
    EXPECT_TRUE(nav.isAnimating());
    // 0.31 in all, which passes the end: the did hooks run and both views reach their final state.
    clock.advance(0.02);
    EXPECT_EQ(log, (Log{"A:willDisappear:1", "B:willAppear:1", "A:didDisappear:1", "B:didAppear:1"}));
    EXPECT_FALSE(nav.isAnimating());
    EXPECT_EQ(b->geometry(), frame);
    // The covered view is taken out of the widget tree after the slide, although A itself stays on
    // the stack.
    EXPECT_EQ(a->parentWidget(), nullptr);

    // Popping slides the other way, with kind 2.
    log.clear();
    // The caller receives ownership of B. Holding on to it keeps B's view alive, because b is
    // still read while it slides out.
    std::unique_ptr<TVKNavigableController> popped = nav.popCurrentViewController();
    EXPECT_EQ(log, (Log{"B:willDisappear:2", "A:willAppear:2"}));
    clock.advance(0.15);
    EXPECT_GT(b->x(), 0);
    EXPECT_LT(a->x(), 0);
    // 0.15 + 0.2 = 0.35 seconds, past the end of the pop.
    clock.advance(0.2);
    EXPECT_EQ(log, (Log{"B:willDisappear:2", "A:willAppear:2", "B:didDisappear:2", "A:didAppear:2"}));
    EXPECT_EQ(a->geometry(), frame);
    EXPECT_EQ(popped->view()->parentWidget(), nullptr);
}

TEST(NavigationController, CanPopFollowsTheStackAndTheBackOverride) {
    TVKNavigationController nav;
    nav.setTransitionDuration(0);
    Log log;
    QList<bool> heard;
    // Collects each announced change, so an announcement without a real change would show up as an
    // extra entry in the last check.
    QObject::connect(&nav, &TVKNavigationController::canPopViewControllerChanged, [&](bool can) { heard << can; });
    EXPECT_EQ(nav.popCurrentViewController(), nullptr);  // an empty stack changes nothing
    nav.pushViewController(recorder("A", &log), false);
    auto window = showInWindow(nav);
    // A alone is the root of the stack, and there is nothing beneath it to go back to.
    EXPECT_FALSE(nav.canPopViewController());
    EXPECT_FALSE(nav.backButton()->isVisible());
    // A callback for the back button makes going back possible even with one controller on the
    // stack, and the button appears.
    nav.setButtonClickedCallback([] {});
    EXPECT_TRUE(nav.canPopViewController());
    EXPECT_TRUE(nav.backButton()->isVisible());
    // An empty function takes the override away, and the answer depends on the depth of the stack
    // again.
    nav.setButtonClickedCallback({});
    nav.pushViewController(recorder("B", &log), false);
    EXPECT_TRUE(nav.canPopViewController());
    nav.popCurrentViewController();
    EXPECT_FALSE(nav.canPopViewController());
    // Setting the callback gives true, clearing it false, pushing B true and popping B false. The
    // pop of the empty stack and the push of A leave the answer at false and announce nothing.
    EXPECT_EQ(heard, (QList<bool>{true, false, true, false}));
}

TEST(NavigationController, TheOuterBackButtonWalksBackThroughTheInnerStackFirst) {
    Log log;
    TVKNavigationController outer;
    outer.setTransitionDuration(0);
    outer.pushViewController(recorder("P", &log, "Products"), false);
    auto window = showInWindow(outer);

    auto innerOwned = std::make_unique<TVKNavigationController>(TVKNavigationController::Style::Plain);
    // Taken before the move below hands ownership to the outer controller, which would leave
    // innerOwned empty.
    TVKNavigationController* inner = innerOwned.get();
    inner->setTransitionDuration(0);
    // The inner controller has no view on screen yet, so A's appearance, and with it the title
    // "Apps", waits until the outer push shows it.
    inner->pushViewController(recorder("A", &log, "Apps"), false);
    outer.pushViewController(std::move(innerOwned), true);
    EXPECT_EQ(inner->navigationController(), &outer);
    EXPECT_EQ(outer.navigationController(), nullptr);
    EXPECT_EQ(outer.headerTextField()->text(), "Apps");  // the inner title shows outside
    inner->pushViewController(recorder("B", &log, "In-App Purchases"), true);
    EXPECT_EQ(outer.headerTextField()->text(), "In-App Purchases");
    // With two controllers on the inner stack, the outer back button is overridden so that it pops
    // the inner one first.
    EXPECT_TRUE(outer.hasButtonClickedCallback());

    // The inner stack drops to its root and the outer one keeps both entries. With nothing left to
    // pop inside, the override is removed.
    outer.backButton()->click();
    EXPECT_EQ(inner->viewControllers().size(), 1u);
    EXPECT_EQ(outer.viewControllers().size(), 2u);
    EXPECT_EQ(outer.headerTextField()->text(), "Apps");
    EXPECT_FALSE(outer.hasButtonClickedCallback());

    // Without the override the click pops the inner controller itself, and P puts "Products" back
    // from its viewWillAppear. The inner pointer is not read after this.
    outer.backButton()->click();
    EXPECT_EQ(outer.viewControllers().size(), 1u);
    EXPECT_EQ(outer.headerTextField()->text(), "Products");
    EXPECT_FALSE(outer.canPopViewController());
}

TEST(NavigationController, EachTitleChangeLeavesOneTitleFieldInTheHeader) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    TVKNavigationController nav;
    auto window = showInWindow(nav);
    // Searches the header anew on each call, because the fields come and go with each title.
    const auto fields = [&] { return nav.headerView()->findChildren<TVKHeaderTextField*>(); };
    // Covers both directions and a repeat: the last two rounds both set "Title 1", and even the
    // same text brings in a second field.
    for (int kind : {1, 2, 1, 1}) {
        nav.setHeaderText(QStringLiteral("Title %1").arg(kind), kind);
        EXPECT_EQ(fields().size(), 2);  // the old one fades while the new one comes
        // Longer than the default transition of 0.3 seconds, so the old field is gone afterwards.
        clock.advance(0.35);
        // An assertion rather than an expectation, because first() on the next line needs a list
        // that is not empty.
        ASSERT_EQ(fields().size(), 1);
        EXPECT_EQ(fields().first(), nav.headerTextField());
        EXPECT_DOUBLE_EQ(nav.headerTextField()->alpha(), 1.0);
    }
    nav.setHeaderText(QString());
    EXPECT_EQ(nav.headerTextField()->text(), "");
    // Qt compares null and empty strings as equal, so this accepts either.
    EXPECT_EQ(nav.headerText(), QString());
}

TEST(NavigationController, AnEditedTitleEndsWithReturnAndShowsTheCallbacksAnswer) {
    TVKNavigationController nav;
    nav.setTransitionDuration(0);
    auto window = showInWindow(nav);
    nav.setHeaderText("Collection");
    EXPECT_TRUE(nav.headerTextField()->isReadOnly());
    QStringList edited;
    nav.setHeaderTextCallback([&](const QString& text) {
        // Receives the text as typed, spaces included. What it returns becomes the title.
        edited << text;
        return text.trimmed().toUpper();
    });
    TVKHeaderTextField* field = nav.headerTextField();
    EXPECT_FALSE(field->isReadOnly());
    // With "Collection" selected, the typed letters replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, " favourites ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(edited, QStringList{" favourites "});
    // The answer goes to the field and to headerText alike: " favourites " trimmed and in capitals
    // is "FAVOURITES".
    EXPECT_EQ(nav.headerTextField()->text(), "FAVOURITES");
    EXPECT_EQ(nav.headerText(), "FAVOURITES");

    // A title brought by an animation starts read-only until the callback is set again.
    nav.setHeaderText("Next", TVKTransition::Forward);
    EXPECT_TRUE(nav.headerTextField()->isReadOnly());
}

}  // namespace
