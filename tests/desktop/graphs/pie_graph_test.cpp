// The pie graph: its measures in a hosting view, slices and per-cent labels of the
// plot set, rings for several plots, the legend of x values, and pixel probes of
// the slices as the hosting view paints them.
#include "support/test_helpers.h"
#include "desktop/graphs/pie_graph_view_controller.h"

#include <QImage>
#include <QLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using platform::Decimal;
using platform::PieChart;

const QColor kRed(220, 0, 0), kGreen(0, 180, 0), kBlue(0, 0, 220);

// One plot per list of values over the x values a, b, c, ... coloured red, green, blue.
TVKPlotSet plotSet(const QList<QList<int>>& plots) {
    TVKPlotSet set;
    const QStringList names = {"a", "b", "c", "d"};
    for (qsizetype p = 0; p < plots.size(); ++p) {
        TVKPlotValues values;
        for (qsizetype i = 0; i < plots.at(p).size(); ++i) values.insert(names.at(i), Decimal::fromInt64(plots.at(p).at(i)));
        set.addPlot(QString("plot %1").arg(p), values);
    }
    set.setColor(kRed, TVKXValue("a"));
    set.setColor(kGreen, TVKXValue("b"));
    set.setColor(kBlue, TVKXValue("c"));
    return set;
}

QList<std::optional<QString>> labels(const PieChart& pie) {
    QList<std::optional<QString>> texts;
    for (qsizetype i = 0; i < pie.dataSource().recordCount(); ++i) texts << pie.dataSource().labelText(i);
    return texts;
}

const QSizeF kHost(302, 202);

}  // namespace

TEST(PieGraph, MeasuresThePieFromTheHostingView) {
    TVKPieGraphViewController controller;
    controller.setPlotSet(plotSet({{1, 1, 1}}));
    // The view puts the legend at the right of the hosting view.
    QWidget* view = controller.view();
    EXPECT_EQ(view->objectName(), "PieGraphView");
    view->resize(302 + TVKPieGraphViewController::kLegendWidth, 202);
    view->layout()->activate();
    ASSERT_EQ(controller.hostView()->size(), QSize(302, 202));
    EXPECT_EQ(controller.legendView()->geometry(), QRect(302, 0, TVKPieGraphViewController::kLegendWidth, 202));

    const std::vector<PieChart> pies = controller.graphForHostSize(controller.hostView()->size());
    ASSERT_EQ(pies.size(), 1u);
    EXPECT_DOUBLE_EQ(TVKPieGraphViewController::diameter(kHost), 170);
    EXPECT_DOUBLE_EQ(pies[0].outerRadius(), 85);
    EXPECT_DOUBLE_EQ(pies[0].innerRadius(), 0);
    // The middle of the plot area: 20 in from the left, 10 from the right, 6 from the
    // top and 34 from the bottom.
    EXPECT_EQ(pies[0].centre(), QPointF(156, 87));
    EXPECT_DOUBLE_EQ(pies[0].startAngle(), std::numbers::pi / 4);
    EXPECT_EQ(pies[0].direction(), PieChart::Direction::CounterClockwise);
    // Labels 50 in from the rim would stand nearer the centre than the disc's middle.
    EXPECT_DOUBLE_EQ(pies[0].labelOffset(), -42.5);
    EXPECT_TRUE(pies[0].keepsLabelsInsideSlices());
    ASSERT_TRUE(pies[0].labelShadow());
    EXPECT_EQ(pies[0].labelShadow()->offset, QPointF(0, -1));
    EXPECT_EQ(pies[0].labelStyle().color, QColor(Qt::white));
    EXPECT_EQ(pies[0].labelStyle().font.pixelSize(), 16);
    EXPECT_EQ(pies[0].identifier(), controller.plotSet().plots().at(0)->identifier());

    // Each slice fades from its x value's colour at alpha 0.7 to the full colour, at
    // the default angle.
    const PieChart::Fill fill = pies[0].dataSource().sliceFill(1);
    QColor faint = kGreen;
    faint.setAlphaF(0.7f);
    EXPECT_EQ(fill.start, faint);
    EXPECT_EQ(fill.end, kGreen);
    EXPECT_EQ(fill.angle, 0);
}

TEST(PieGraph, LabelsEachSliceWithItsWholePerCent) {
    struct Case {
        const char* name;
        QList<int> values;
        QList<std::optional<QString>> labels;
    };
    const Case cases[] = {
        {"three equal slices", {1, 1, 1}, {"33%", "33%", "33%"}},
        // Each share is rounded on its own, halves to even as the C library's printf does.
        {"rounded each on its own", {1, 2, 5}, {"12%", "25%", "62%"}},
        {"a single x value", {7}, {"100%"}},
        {"a sum of 0", {0, 0}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVKPieGraphViewController controller;
        controller.setPlotSet(plotSet({c.values}));
        const std::vector<PieChart> pies = controller.graphForHostSize(kHost);
        ASSERT_EQ(pies.size(), 1u);
        EXPECT_EQ(labels(pies[0]), c.labels);
    }
}

TEST(PieGraph, ASingleXValueIsAFullDiscLabelledAtItsCentre) {
    TVKPieGraphViewController controller;
    controller.setPlotSet(plotSet({{4}}));
    const std::vector<PieChart> pies = controller.graphForHostSize(kHost);
    ASSERT_EQ(pies.size(), 1u);
    EXPECT_DOUBLE_EQ(pies[0].labelOffset(), -85);
    const QList<PieChart::Slice> slices = pies[0].slices();
    ASSERT_EQ(slices.size(), 1);
    EXPECT_NEAR(slices[0].endAngle - slices[0].startAngle, 2 * std::numbers::pi, 1e-12);
    const std::optional<QPointF> label = pies[0].labelCentre(0);
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->x(), 156, 1e-9);
    EXPECT_NEAR(label->y(), 87, 1e-9);

    // A sum of 0 has no slices to draw.
    controller.setPlotSet(plotSet({{0, 0}}));
    EXPECT_TRUE(controller.graphForHostSize(kHost)[0].slices().isEmpty());
}

TEST(PieGraph, SeveralPlotsAreRingsAroundTheFirst) {
    TVKPieGraphViewController controller;
    controller.setPlotSet(plotSet({{1, 2, 3}, {3, 2, 1}}));
    const std::vector<PieChart> pies = controller.graphForHostSize(kHost);
    ASSERT_EQ(pies.size(), 2u);
    EXPECT_DOUBLE_EQ(pies[0].innerRadius(), 0);
    EXPECT_DOUBLE_EQ(pies[0].outerRadius(), 42.5);
    EXPECT_DOUBLE_EQ(pies[1].innerRadius(), 42.5);
    EXPECT_DOUBLE_EQ(pies[1].outerRadius(), 85);
    EXPECT_EQ(labels(pies[1]), QList<std::optional<QString>>({"50%", "33%", "17%"}));
    // The legend lists each x value once, by its short text.
    ASSERT_EQ(controller.legendPlots().size(), 3);
    EXPECT_EQ(controller.legendPlots().at(2)->name(), "c");
}

// Each ring's labels stand at the middle of their own ring (a disc's 50 in from the
// rim, but never nearer the centre than its middle), and those drawn never overlap.
TEST(PieGraph, LabelsStandInTheirOwnRingAndNeverOverlap) {
    struct Case {
        const char* name;
        QList<QList<int>> plots;
        QSizeF host;
        QList<double> radii;  // per pie, innermost first
    };
    const Case cases[] = {
        {"a large disc", {{5, 3, 2}}, QSizeF(302, 302), {255 / 2.0 - 50}},  // D 255: 50 in from the rim
        {"disc and ring", {{45, 25, 20, 10}, {40, 30, 20, 10}}, kHost, {21.25, 63.75}},
        {"three rings", {{1, 1}, {1, 1}, {1, 1}}, QSizeF(402, 402), {340 / 12.0, 340 / 4.0, 340 * 5 / 12.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVKPieGraphViewController controller;
        controller.setPlotSet(plotSet(c.plots));
        const std::vector<PieChart> pies = controller.graphForHostSize(c.host);
        ASSERT_EQ(pies.size(), size_t(c.radii.size()));
        QList<QRectF> drawn;
        for (size_t p = 0; p < pies.size(); ++p) {
            const PieChart& pie = pies[p];
            EXPECT_NEAR(pie.outerRadius() + pie.labelOffset(), c.radii[p], 1e-9) << "pie " << p;
            for (const PieChart::Slice& slice : pie.slices()) {
                const std::optional<QPointF> at = pie.labelCentre(slice.record);
                ASSERT_TRUE(at);
                const double r = std::hypot(at->x() - pie.centre().x(), at->y() - pie.centre().y());
                EXPECT_GT(r, pie.innerRadius());
                EXPECT_LT(r, pie.outerRadius());
                const std::optional<QRectF> box = pie.labelRect(slice.record);
                if (box && pie.sliceContains(slice, *box)) drawn << *box;
            }
        }
        EXPECT_FALSE(drawn.isEmpty());
        for (qsizetype i = 0; i < drawn.size(); ++i)
            for (qsizetype j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(drawn[i].intersects(drawn[j])) << "labels " << i << " and " << j;
    }
}

// Slices take the colour of their x value, as the legend does, also in a plot that
// lacks some of the values.
TEST(PieGraph, SlicesAreColouredByTheirXValue) {
    TVKPlotSet set = plotSet({{1, 2, 3}});
    set.addPlot("no b", {{TVKXValue("a"), Decimal::fromInt64(1)}, {TVKXValue("c"), Decimal::fromInt64(1)}});
    TVKPieGraphViewController controller;
    controller.setPlotSet(set);
    const std::vector<PieChart> pies = controller.graphForHostSize(kHost);
    ASSERT_EQ(pies.size(), 2u);
    EXPECT_EQ(pies[0].dataSource().sliceFill(2).end, kBlue);
    ASSERT_EQ(pies[1].dataSource().recordCount(), 2);
    EXPECT_EQ(pies[1].dataSource().sliceFill(0).end, kRed);
    EXPECT_EQ(pies[1].dataSource().sliceFill(1).end, kBlue);  // c, though it is the plot's second value
    TVKLegendView* legendView = controller.legendView();  // made on first use, with a reload
    const QList<TVKPlotPtr> legend = controller.legendPlots();
    ASSERT_EQ(legend.size(), 3);
    EXPECT_EQ(controller.colorForPlot(legendView, legend.at(2)), kBlue);
}

TEST(PieGraph, LegendNamesTheXValuesInTheirColours) {
    TVKPieGraphViewController controller;
    controller.setPlotSet(plotSet({{1, 1, 1}}));
    TVKLegendView* legend = controller.legendView();
    EXPECT_TRUE(legend->isVertical());
    EXPECT_TRUE(legend->alwaysShown());
    EXPECT_EQ(legend->delegate(), &controller);
    const QList<TVKPlotPtr> plots = controller.plotsForLegend(legend);
    ASSERT_EQ(plots.size(), 3);
    EXPECT_EQ(legend->textForPlot(plots.at(0)->identifier()), "a");
    EXPECT_EQ(controller.colorForPlot(legend, plots.at(1)), kGreen);
    EXPECT_EQ(controller.legend(legend, plots.at(2)), kBlue);

    // After a reload the earlier legend plots are stale and drawn black.
    controller.reloadData();
    EXPECT_EQ(controller.colorForPlot(legend, plots.at(1)), QColor(0, 0, 0));
    EXPECT_EQ(controller.colorForPlot(legend, controller.legendPlots().at(1)), kGreen);
}

TEST(PieGraph, PaintsSlicesCounterClockwiseFromFortyFiveDegrees) {
    TVKPieGraphViewController controller;
    controller.setPlotSet(plotSet({{1, 1, 1}}));
    QWidget* view = controller.view();
    view->resize(302 + TVKPieGraphViewController::kLegendWidth, 202);
    view->layout()->activate();
    QWidget* host = controller.hostView();
    QImage image(host->size(), QImage::Format_ARGB32);
    host->render(&image);
    ASSERT_EQ(host->size(), QSize(302, 202));

    // Slice middles: a at 105 degrees, b at 225, c at 345; probed 75 from the centre,
    // clear of the labels 42.5 from it.
    const auto probe = [&](double degrees, double radius) {
        const double a = degrees * std::numbers::pi / 180;
        return image.pixelColor(qRound(156 + radius * std::cos(a)), qRound(87 - radius * std::sin(a)));
    };
    const QColor a = probe(105, 75), b = probe(225, 75), c = probe(345, 75);
    EXPECT_GT(a.red(), 200);
    EXPECT_LT(a.green(), 100);
    EXPECT_GT(b.green(), 150);
    EXPECT_LT(b.red(), 100);
    EXPECT_GT(c.blue(), 200);
    EXPECT_LT(c.red(), 100);
    // Just either side of the first boundary, at 45 degrees: c below it, a above.
    EXPECT_GT(probe(40, 70).blue(), 200);
    EXPECT_GT(probe(50, 70).red(), 200);
    // Outside the disc the graph is opaque white.
    EXPECT_EQ(probe(45, 95), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));

    // For people to look at: the whole view with its legend.
    QImage shot(view->size(), QImage::Format_ARGB32);
    shot.fill(QColor(236, 236, 236));
    view->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    testing_support::keepTestPicture(shot, QStringLiteral("pie_graph.png"));
}
