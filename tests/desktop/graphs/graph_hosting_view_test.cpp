// Pointer routing of the graph hosting view: plots asked top first until one
// handles the move, hidden plots left out, responder layers entered and exited
// once per stay, nothing while the window is inactive, and the hide notice.
#include "desktop/graphs/graph_hosting_view.h"

#include "desktop/graphs/graph_notifications.h"
#include "platform/foundation/notification_center.h"
#include "platform/plot/bar_plot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform::plot;

namespace {

// One bar per plot over x 0..10 and y 0..10: the whole area.
class FullBar : public PlotDataSource {
public:
    qsizetype numberOfRecordsForPlot(const Plot&) override { return 1; }
    // The bar stands at x 5 and reaches from 0 to 10. Together with the bar width of 10 set in
    // addPlot() it covers x 0 to 10, so a move inside the plot area hits record 0.
    double numberForPlot(const Plot&, int field, qsizetype) override { return field == 0 ? 5 : field == 1 ? 10 : 0; }
};

// No records: the pointer is never over the plot.
class NoBars : public PlotDataSource {
public:
    qsizetype numberOfRecordsForPlot(const Plot&) override { return 0; }
    double numberForPlot(const Plot&, int, qsizetype) override { return 0; }
};

// Writes what a plot reports into the test's shared log, so the order of calls across plots and
// markers can be compared as one list. The log pointer is null until addPlot() fills it in, so a
// recorder must go through there before a move is sent.
struct Recorder : TVKPlotMouseEventDelegate {
    QString name;
    // Read again at each call, so a test can change the answer between two moves.
    bool handles = false;
    QStringList* log = nullptr;
    bool tvk_plot(Plot&, qsizetype index, const TVKMouseEvent&) override {
        *log << QStringLiteral("%1 over %2").arg(name).arg(index);
        return handles;
    }
    void tvk_mouseMovedOutsideOfPlot(Plot&, const TVKMouseEvent&) override { *log << name + " outside"; }
};

// A layer that is also a responder, logging to the same list as the recorders. Its sublayer is a
// plain Layer, so a hit on that part has to be traced up to the marker.
class Marker : public Layer, public TVKGraphResponder {
public:
    Marker(QString name, QStringList* log, QRectF frame) : m_name(std::move(name)), m_log(log) {
        setAnchorPoint({0, 0});
        setFrame(frame);
        addSublayer(std::make_shared<Layer>(QRectF(2, 2, 4, 4)));  // a part of the marker
    }
    void mouseEnteredGraphLayer() override { *m_log << m_name + " entered"; }
    void mouseExitedGraphLayer() override { *m_log << m_name + " exited"; }

private:
    QString m_name;
    QStringList* m_log;
};

class HostingViewTest : public ::testing::Test {
protected:
    // The window has to be active before a test starts, because moves in an inactive window are
    // not reported. The fatal assertion keeps a test from running on a view that did not become
    // active.
    void SetUp() override {
        view.resize(200, 100);
        graph = std::make_shared<XYGraph>();
        graph->defaultPlotSpace().setXRange({0, 10});
        graph->defaultPlotSpace().setYRange({0, 10});
        view.setHostedGraph(graph);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    // The order of these calls decides the order of asking: the plot added last is asked first.
    // The plot gets the addresses of the delegate and the source, so both must stay alive while
    // events are sent.
    std::shared_ptr<BarPlot> addPlot(Recorder& delegate, PlotDataSource& source, const QString& name, bool handles) {
        delegate.name = name;
        delegate.handles = handles;
        delegate.log = &log;
        auto plot = std::make_shared<BarPlot>();
        plot->setBarWidth(10);
        plot->setDataSource(&source);
        plot->setDelegate(&delegate);
        graph->addPlot(plot);
        plot->reloadData();
        return plot;
    }

    // sendEvent() delivers before it returns, so the log can be checked right after a move without
    // running the event loop.
    void move(QPointF point) {
        QMouseEvent event(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &event);
    }

    TVKGraphHostingView view;
    std::shared_ptr<XYGraph> graph;
    QStringList log;
    FullBar full;
    NoBars none;
};

}  // namespace

TEST_F(HostingViewTest, AsksThePlotAddedLastFirstUntilOneHandlesTheMove) {
    Recorder lower, upper;
    addPlot(lower, full, "lower", false);
    addPlot(upper, full, "upper", true);
    move({50, 50});
    EXPECT_EQ(log, QStringList({"upper over 0"}));

    log.clear();
    // The upper plot is still asked first but no longer ends the search, so the lower one hears of
    // the same move.
    upper.handles = false;
    move({60, 50});
    EXPECT_EQ(log, QStringList({"upper over 0", "lower over 0"}));
}

TEST_F(HostingViewTest, HiddenPlotsAreNeverAskedAndEmptyOnesReportEveryMoveOutside) {
    Recorder hidden, empty;
    addPlot(hidden, full, "hidden", true)->setHidden(true);
    // This recorder would handle a move, but with no records it only gets the outside call: once
    // for each of the two moves and once for the leave.
    addPlot(empty, none, "empty", true);
    move({50, 50});
    move({51, 50});
    leave();
    EXPECT_EQ(log, QStringList({"empty outside", "empty outside", "empty outside"}));
}

TEST_F(HostingViewTest, LeavingTheViewTellsThePlotsThePointerIsOutside) {
    Recorder only;
    addPlot(only, full, "only", true);
    move({50, 50});
    leave();
    EXPECT_EQ(log, QStringList({"only over 0", "only outside"}));
}

TEST_F(HostingViewTest, RespondersAreEnteredAndExitedOncePerStay) {
    // The markers touch at x 30: a covers x 10 to 30 and b covers 30 to 50, both over y 10 to 30.
    // This allows a move from one to the other with no empty place between.
    graph->addSublayer(std::make_shared<Marker>("a", &log, QRectF(10, 10, 20, 20)));
    graph->addSublayer(std::make_shared<Marker>("b", &log, QRectF(30, 10, 20, 20)));
    move({12, 12});
    move({13, 13});  // onto the marker's own sublayer: still the same stay
    move({20, 20});
    EXPECT_EQ(log, QStringList({"a entered"}));
    move({35, 20});  // straight onto the other marker
    // The old responder is exited before the new one is entered.
    EXPECT_EQ(log, QStringList({"a entered", "a exited", "b entered"}));
    move({100, 80});
    move({35, 20});
    leave();
    EXPECT_EQ(log, QStringList({"a entered", "a exited", "b entered", "b exited", "b entered", "b exited"}));
    EXPECT_EQ(view.currentResponder(), nullptr);
}

TEST_F(HostingViewTest, NothingIsReportedWhileTheWindowIsInactive) {
    Recorder only;
    addPlot(only, full, "only", true);
    graph->addSublayer(std::make_shared<Marker>("a", &log, QRectF(10, 10, 20, 20)));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(view.isActiveWindow());
    // The point lies on both the marker and the full bar, so an empty log shows that responders
    // and plots are both left alone.
    move({12, 12});
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(HostingViewTest, HidingPostsTheWillHideNotification) {
    int posts = 0;
    const void* object = nullptr;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(TVKGraphWillHideNotification,
                                                                           [&](const platform::Notification& n) {
                                                                               ++posts;
                                                                               object = n.sender;
                                                                           });
    view.hide();
    EXPECT_EQ(posts, 1);
    // The sender is the view itself, which lets an observer tell which graph is going away.
    EXPECT_EQ(object, &view);
}
