// The line and area graph as built and hovered: symbols up to 61 values, areas
// stacked with the first series on top, weekend outlines, the tooltip's opening,
// keeping, closing and moving on, and rank 1 near the top of a ranking graph.
#include "desktop/graphs/line_graph_view_controller.h"

#include "graph_fixtures.h"
#include "platform/plot/scatter_plot.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using platform::Decimal;
using platform::plot::ScatterPlot;

namespace {

// 2026-03-02, a Monday, at noon UTC: records 5 and 6 of every week are weekend days.
constexpr double kMonday = 1772452800;
constexpr double kLineGraphDay = 86400;

TVKXValue lineDay(int i) { return TVKXValue(platform::Date::fromUnixSeconds(kMonday + i * kLineGraphDay)); }

// Series of constant values over `days` days, in the colours given.
TVKPlotSet constantSeries(int days, const QList<std::pair<QColor, int>>& series) {
    TVKPlotSet set;
    QList<TVKXValue> labels;
    for (int i = 0; i < days; ++i) labels << lineDay(i);
    int n = 0;
    for (const auto& [color, value] : series) {
        TVKPlotValues values;
        for (int i = 0; i < days; ++i) values.insert(lineDay(i), Decimal::fromInt64(value));
        set.addPlot(QStringLiteral("series %1").arg(n++), values)->setColor(color);
    }
    set.setPlotLabels(labels);
    set.setHighlightTest([](const TVKXValue& x) {
        const int index = int(std::lround((x.date().unixSeconds() - kMonday) / kLineGraphDay));
        return index % 7 == 5 || index % 7 == 6;
    });
    return set;
}

bool nearColour(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class LineGraphTest : public ::testing::Test {
protected:
    void SetUp() override { graph_fixtures::showAt(controller, 640, 320); }

    ScatterPlot& plotOf(int series) {
        const QString identifier = controller.plotSet()->plots().at(series)->identifier();
        auto* plot = dynamic_cast<ScatterPlot*>(controller.graph()->plotWithIdentifier(identifier));
        EXPECT_TRUE(plot);
        return *plot;
    }
    // A record's point, in the host view's coordinates.
    QPointF pointOf(int series, qsizetype record) {
        ScatterPlot& plot = plotOf(series);
        return plot.plotAreaLayer()->convertPointToLayer(*plot.plotAreaPointForRecord(record), nullptr);
    }
    // A data point, in the host view's coordinates.
    QPointF viewPoint(double x, double y) {
        const QPointF inArea = controller.graph()->defaultPlotSpace().plotAreaPointForPlotPoint(x, y);
        return controller.graph()->plotArea()->convertPointToLayer(inArea, nullptr);
    }
    void moveTo(const QPointF& point) { controller.hostView()->delegateMouseMovedForEvent({point, controller.hostView()}); }
    QImage render() {
        QImage image(controller.hostView()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        controller.hostView()->renderGraph(painter);
        return image;
    }
    bool tooltipOpen() const { return controller.tooltipController() && controller.tooltipController()->anchorView(); }

    TVKLineGraphViewController controller{TVKXYGraphViewController::Layout::GraphHostingView};
};

}  // namespace

TEST_F(LineGraphTest, SymbolsUpTo61ValuesAndAShrunkenHitBoxWithout) {
    controller.setPlotSet(constantSeries(61, {{Qt::red, 5}, {Qt::blue, 2}}));
    ASSERT_FALSE(controller.skipSymbolDrawing());
    // Record 30 is a Wednesday. Its symbol reaches 3.5 points above the line, the
    // line itself only 0.75.
    const QPointF centre = pointOf(0, 30);
    EXPECT_TRUE(nearColour(render().pixelColor((centre - QPointF(0, 2.5)).toPoint()), Qt::red));
    moveTo(centre + QPointF(3.5 + 1, 0));
    EXPECT_TRUE(tooltipOpen());

    // One series of 62 values takes every series' symbols away.
    TVKPlotSet longer = constantSeries(61, {{Qt::red, 5}});
    TVKPlotValues values;
    for (int i = 0; i < 62; ++i) values.insert(lineDay(i), Decimal::fromInt64(2));
    longer.addPlot("long", values)->setColor(Qt::blue);
    QList<TVKXValue> labels;
    for (int i = 0; i < 62; ++i) labels << lineDay(i);
    longer.setPlotLabels(labels);
    controller.setPlotSet(longer);
    ASSERT_TRUE(controller.skipSymbolDrawing());
    EXPECT_FALSE(plotOf(0).symbolForRecord(30));
    EXPECT_FALSE(plotOf(1).symbolForRecord(30));
    const QPointF bare = pointOf(0, 30);
    EXPECT_TRUE(nearColour(render().pixelColor((bare - QPointF(0, 2.5)).toPoint()), Qt::white));

    // The box is now 4 x 4 around the value.
    moveTo(bare + QPointF(0, 1.5));
    EXPECT_TRUE(tooltipOpen());
    EXPECT_EQ(controller.plotForTooltip(), &plotOf(0));
    moveTo(bare + QPointF(0, 2.5));
    EXPECT_FALSE(tooltipOpen());
}

TEST_F(LineGraphTest, AreasStackWithTheFirstSeriesOnTop) {
    controller.setPlotSet(constantSeries(10, {{Qt::red, 3}, {Qt::blue, 4}}));
    controller.setAreaGraph(true);
    EXPECT_EQ(controller.numberForPlot(plotOf(0), ScatterPlot::FieldY, 2), 3);
    EXPECT_EQ(controller.numberForPlot(plotOf(1), ScatterPlot::FieldY, 2), 7);

    // Wednesday, record 2: red from 0 to 3 over the blue area, blue from 3 to 7.
    const double x = kMonday + 2 * kLineGraphDay;
    const QImage image = render();
    EXPECT_TRUE(nearColour(image.pixelColor(viewPoint(x, 1.5).toPoint()), Qt::red));
    EXPECT_TRUE(nearColour(image.pixelColor(viewPoint(x, 5).toPoint()), Qt::blue));
    EXPECT_TRUE(nearColour(image.pixelColor(viewPoint(x, 8).toPoint()), Qt::white));

    // As lines, the second series stands at its own value.
    controller.setAreaGraph(false);
    EXPECT_EQ(controller.numberForPlot(plotOf(1), ScatterPlot::FieldY, 2), 4);
    EXPECT_TRUE(nearColour(render().pixelColor(viewPoint(x, 1.5).toPoint()), Qt::white));
}

TEST_F(LineGraphTest, WeekendSymbolsHaveTheCreamOutline) {
    controller.setPlotSet(constantSeries(14, {{Qt::red, 5}}));
    const auto saturday = plotOf(0).symbolForRecord(5);
    const auto friday = plotOf(0).symbolForRecord(4);
    ASSERT_TRUE(saturday && friday);
    EXPECT_EQ(saturday->lineColor, QColor::fromRgbF(0.96f, 0.94f, 0.87f));
    EXPECT_EQ(friday->lineColor, QColor::fromRgbF(1, 1, 1, 0.8f));
    EXPECT_EQ(friday->fill, QColor(Qt::red));
}

TEST_F(LineGraphTest, TheTooltipOpensKeepsClosesAndMovesOn) {
    TVKPlotSet set = constantSeries(20, {{Qt::red, 5}});
    set.setXFormatter([](const TVKXValue& x) { return x.toString(); });
    controller.setPlotSet(set);
    const QPointF centre = pointOf(0, 9);

    // 3 points outside the symbol: nothing opens.
    moveTo(centre + QPointF(0, 3.5 + 3));
    EXPECT_FALSE(tooltipOpen());
    // 1 point outside: open, pointing just above the symbol's box.
    moveTo(centre + QPointF(0, 3.5 + 1));
    ASSERT_TRUE(tooltipOpen());
    TVKGraphTooltipWindowController* tooltip = controller.tooltipController();
    EXPECT_EQ(tooltip->anchorPoint(), centre - QPointF(0, 5.5 + 1));
    EXPECT_EQ(tooltip->values(), controller.tooltipValuesForPlot(*controller.plotSet()->plots().at(0), lineDay(9)));
    EXPECT_EQ(controller.indexForTooltip(), 9);

    int closes = 0;
    const auto inner = tooltip->onTooltipDidClose();
    tooltip->setOnTooltipDidClose([&closes, inner](TVKGraphTooltipWindowController* t) {
        ++closes;
        inner(t);
    });

    // Along the same symbol: kept, not shown again.
    moveTo(centre + QPointF(1, -1));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(tooltipOpen());

    // The neighbouring symbol: closed and opened again there.
    const QPointF next = pointOf(0, 10);
    moveTo(next);
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(tooltipOpen());
    EXPECT_EQ(controller.indexForTooltip(), 10);
    EXPECT_EQ(tooltip->anchorPoint(), next - QPointF(0, 5.5 + 1));

    // 3 points off it: closed.
    moveTo(next + QPointF(0, 3.5 + 3));
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(tooltipOpen());
    EXPECT_EQ(controller.plotForTooltip(), nullptr);
}

TEST_F(LineGraphTest, ALowerPlotsSymbolUnderThePointerTakesTheTooltip) {
    // Equal values: both symbols lie under the pointer. The first series is on top
    // and asked first; the second, asked after it, shows the tooltip.
    controller.setPlotSet(constantSeries(10, {{Qt::red, 5}, {Qt::blue, 5}}));
    moveTo(pointOf(0, 4));
    ASSERT_TRUE(tooltipOpen());
    EXPECT_EQ(controller.plotForTooltip(), &plotOf(1));
    EXPECT_EQ(controller.tooltipController()->values().first(), "series 1");
}

TEST_F(LineGraphTest, ARankingSetShowsRankOneNearTheTop) {
    TVKPlotSet set = constantSeries(10, {{Qt::red, 1}});
    set.plots().at(0)->setValues([] {
        TVKPlotValues values;
        for (int i = 0; i < 10; ++i) values.insert(lineDay(i), Decimal::fromInt64(i == 0 ? 100 : 1));
        return values;
    }());
    set.setInvertYAxis(true);
    controller.setYAxisPosition(2);
    controller.setPlotSet(set);

    const QPointF rankOne = pointOf(0, 3);
    const QRectF area = controller.graph()->plotArea()->frame();
    EXPECT_LT(rankOne.y() - area.top(), 0.2 * area.height());
    EXPECT_GT(pointOf(0, 0).y(), area.top() + 0.8 * area.height());
    EXPECT_TRUE(nearColour(render().pixelColor(rankOne.toPoint()), Qt::red, 90));
}

TEST(LineGraph, ItsLegendDrawsCircles) {
    TVKLineGraphViewController controller;
    ASSERT_TRUE(controller.legendView());
    controller.setPlotSet(constantSeries(5, {{Qt::red, 1}}));
    EXPECT_TRUE(controller.legendView()->drawCircles());
}

TEST_F(LineGraphTest, PlotsInReverseOrderTitleFurtherRightAndUnknownFields) {
    controller.setGraphTitle("Ranking");
    controller.setPlotSet(constantSeries(5, {{Qt::red, 1}, {Qt::green, 2}, {Qt::blue, 3}}));
    QStringList order;
    for (const auto& plot : controller.graph()->allPlots()) order << plot->identifier();
    const QList<TVKPlotPtr>& plots = controller.plotSet()->plots();
    EXPECT_EQ(order, QStringList({TVKXYGraphViewController::kHighlightPlotIdentifier, plots[2]->identifier(),
                                  plots[1]->identifier(), plots[0]->identifier()}));

    ASSERT_TRUE(controller.titleAnnotation());
    EXPECT_EQ(controller.titleAnnotation()->displacement.x(), controller.graph()->plotAreaPadding().left() + 26);

    try {
        controller.numberForPlot(plotOf(0), 2, 3);
        FAIL() << "no exception";
    } catch (const TVKGraphingError& e) {
        EXPECT_EQ(e.name(), "TarvekGraphingError");
        EXPECT_EQ(e.reason(), "An unrecognized field was requested for the graph. field:2 index: 3");
    }
}
