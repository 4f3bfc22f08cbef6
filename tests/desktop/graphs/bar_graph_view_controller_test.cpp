// The stacked bar graph: slots and x range, stacked fields, stack totals, the
// hover tooltip with its lift over a stack's top, and pixel probes of the bars.
#include "desktop/graphs/bar_graph_view_controller.h"

#include "graph_fixtures.h"

#include <gtest/gtest.h>

using namespace graph_fixtures;
using platform::plot::BarPlot;

namespace {

class BarGraphTest : public ::testing::Test {
protected:
    void build(const TVKPlotSet& set, int width = 340, int height = 170) {
        showAt(controller, width, height);
        controller.setPlotSet(set);
    }
    BarPlot* series(int index) { return barPlot(controller, controller.plotSet()->plots()[index]->identifier()); }
    // Moves the pointer to a point of the plot area, given in plot units.
    void moveTo(double x, double y) { moveToHost(hostPoint(controller, x, y)); }
    void moveToHost(QPointF point) { controller.hostView()->delegateMouseMovedForEvent({point, controller.hostView()}); }
    bool tooltipShown() const { return controller.tooltipController() && controller.tooltipController()->anchorView(); }

    TVKBarGraphViewController controller{TVKXYGraphViewController::Layout::GraphHostingView};
};

}  // namespace

TEST_F(BarGraphTest, OneLabelGivesOneSlotEachSide) {
    TVKPlotSet set;
    set.addPlot("only", {{"a", Decimal::fromInt64(3)}});
    set.setPlotLabels({"a"});
    build(set);
    EXPECT_DOUBLE_EQ(controller.barWidth(), 1);
    EXPECT_DOUBLE_EQ(series(0)->barWidth(), 0.75);
    const auto range = controller.graph()->defaultPlotSpace().xRange();
    EXPECT_NEAR(range.location, 1 - 1 - controller.titleWidth(), 1e-12);
    EXPECT_NEAR(range.end(), 2, 1e-12);
    EXPECT_TRUE(controller.stacksYValues());
    EXPECT_EQ(controller.maximumXValueForData(), Decimal::fromInt64(1));
    EXPECT_EQ(controller.paddedMaximumXValueForData(), Decimal::fromInt64(2));
    EXPECT_NEAR(controller.xAxisLength().toDouble(), 2 + controller.titleWidth(), 1e-12);
    EXPECT_DOUBLE_EQ(controller.calculatedTitleWidth(), 0);

    // A title keeps its room, in x units, left of the first bar.
    controller.setGraphTitle(QStringLiteral("Sales"));
    const double room = controller.titleWidth();
    EXPECT_GT(room, 0);
    EXPECT_NEAR(controller.graph()->defaultPlotSpace().xRange().location, -room, 1e-12);
}

TEST_F(BarGraphTest, TenDailyLabelsGiveSlotsOfNineTenthsOfADay) {
    build(dailySet(10));
    EXPECT_NEAR(controller.barWidth(), 9 * 86400.0 / 10, 1e-6);
    EXPECT_NEAR(series(0)->barWidth(), 0.75 * 9 * 86400.0 / 10, 1e-6);
    EXPECT_NEAR(controller.graph()->defaultPlotSpace().xRange().end(), day(9).unixSeconds() + 9 * 8640.0, 1e-3);
}

TEST_F(BarGraphTest, StacksEachSeriesOnTheOnesBeforeWithOneTotalPerStack) {
    for (bool skipZeros : {false, true}) {
        SCOPED_TRACE(skipZeros);
        TVKPlotSet set = threeSeries(skipZeros);
        set.setYFormatter([](const Decimal& d) { return QStringLiteral("$%1").arg(d.toString()); });
        build(set);
        // b is record 1 of every series: 0-5, 5-5 (empty), 5-12.
        EXPECT_DOUBLE_EQ(series(0)->baseOf(1), 0);
        EXPECT_DOUBLE_EQ(series(0)->cachedNumber(BarPlot::Tip, 1), 5);
        EXPECT_DOUBLE_EQ(series(1)->baseOf(1), 5);
        EXPECT_FALSE(series(1)->recordIndexForPoint(controller.graph()->defaultPlotSpace().plotAreaPointForPlotPoint(2, 5)));
        EXPECT_DOUBLE_EQ(series(2)->baseOf(1), 5);
        EXPECT_DOUBLE_EQ(series(2)->cachedNumber(BarPlot::Tip, 1), 12);
        // Totals only on the last series, none on the others.
        for (int s = 0; s < 2; ++s)
            for (const auto& label : series(s)->dataLabels()) EXPECT_EQ(label, nullptr);
        const auto& totals = series(2)->dataLabels();
        ASSERT_EQ(totals.size(), 3u);
        // The set's sum of a stack with a skipped zero is not a number: no total then.
        if (!skipZeros) {
            ASSERT_TRUE(totals[1]);
            EXPECT_EQ(dynamic_cast<platform::plot::TextLayer*>(totals[1].get())->text(), "$12");
        }
    }

    // A hidden series keeps its place in the stacks above it.
    TVKPlotSet set = threeSeries();
    set.plots()[1]->setHidden(true);
    build(set);
    EXPECT_DOUBLE_EQ(series(2)->baseOf(2), 2);
    // The top of b's stack is the third series; a stack of zeros has none.
    EXPECT_EQ(controller.lastPlotIndexWithValuesForValue(TVKXValue("b")), 2);
    EXPECT_EQ(controller.lastPlotIndexWithValuesForValue(TVKXValue("zz")), std::nullopt);
}

TEST_F(BarGraphTest, AZeroStackHasNoTotal) {
    TVKPlotSet set;
    set.addPlot("one", {{"a", Decimal::fromInt64(0)}, {"b", Decimal::fromInt64(4)}});
    set.setPlotLabels({"a", "b"});
    build(set);
    EXPECT_EQ(series(0)->dataLabels()[0], nullptr);
    EXPECT_NE(series(0)->dataLabels()[1], nullptr);
}

TEST_F(BarGraphTest, TooltipStandsOnTheHoveredSegmentAndClearsTheTotalOnTop) {
    TVKPlotSet set = threeSeries();
    build(set);
    moveTo(2, 2);  // the first series' segment of b
    ASSERT_TRUE(tooltipShown());
    EXPECT_EQ(controller.plotForTooltip(), series(0));
    EXPECT_EQ(controller.tooltipController()->values(), QStringList({"red", "b", "5"}));
    const QPointF firstTop = hostPoint(controller, 2, 5);
    EXPECT_NEAR(controller.tooltipController()->anchorPoint().x(), firstTop.x(), 1);
    EXPECT_NEAR(controller.tooltipController()->anchorPoint().y(), firstTop.y(), 1);

    moveTo(2, 9);  // the third series, the top of the stack
    EXPECT_EQ(controller.plotForTooltip(), series(2));
    const QPointF stackTop = hostPoint(controller, 2, 12);
    EXPECT_NEAR(controller.tooltipController()->anchorPoint().y(), stackTop.y() - 18, 1);
    EXPECT_EQ(controller.tooltipController()->anchorView(), controller.hostView());
}

TEST_F(BarGraphTest, CrossingAGapReopensTheTooltipWhileMovesOnABarKeepIt) {
    build(threeSeries());
    moveTo(1, 1);
    ASSERT_TRUE(tooltipShown());
    // A mark on the lines: a fresh tooltip gets new ones.
    controller.tooltipController()->setValues({"kept"});
    moveTo(1.05, 1.2);  // the same bar
    EXPECT_EQ(controller.tooltipController()->values(), QStringList({"kept"}));
    moveTo(1.5, 1);  // the gap between a and b
    EXPECT_FALSE(tooltipShown());
    EXPECT_EQ(controller.plotForTooltip(), nullptr);
    moveTo(2, 1);
    EXPECT_TRUE(tooltipShown());
    EXPECT_EQ(controller.tooltipController()->values()[1], "b");
}

TEST_F(BarGraphTest, AHighlightBandAloneOpensNoTooltipAndReloadClosesAnOpenOne) {
    build(threeSeries());
    moveTo(3, 10);  // above c's stack, inside its band
    EXPECT_FALSE(tooltipShown());
    moveTo(3, 0.5);
    ASSERT_TRUE(tooltipShown());
    controller.reloadData();
    EXPECT_FALSE(tooltipShown());
    EXPECT_EQ(controller.plotForTooltip(), nullptr);
}

TEST_F(BarGraphTest, DrawsGradientSegmentsGapsAndHighlightBands) {
    build(threeSeries());
    const QImage image = render(controller);
    auto probe = [&](double x, double y) {
        const QPointF p = hostPoint(controller, x, y);
        return image.pixelColor(int(p.x()), int(p.y()));
    };
    // Red segment of b: full red near its tip, paler near its foot.
    const QColor redTip = probe(2, 4.8), redFoot = probe(2, 0.3);
    EXPECT_GT(redTip.red(), 240);
    EXPECT_LT(redTip.green(), 40);
    EXPECT_GT(redFoot.red(), 240);
    EXPECT_GT(redFoot.green(), redTip.green() + 50);
    // Blue segment from 5 to 12.
    const QColor blue = probe(2, 8.5);
    EXPECT_GT(blue.blue(), 200);
    EXPECT_LT(blue.red(), 120);
    // Between the slots and above a stack, beside its total, off the grid lines: white.
    EXPECT_EQ(probe(1.5, 1), QColor(Qt::white));
    EXPECT_EQ(probe(2.3, 13.5), QColor(Qt::white));
    // Above c's stack of 3: the translucent highlight band.
    const QColor band = probe(3, 13);
    EXPECT_NE(band, QColor(Qt::white));
    EXPECT_GT(band.red(), band.blue());
    EXPECT_GT(band.blue(), 200);
}
