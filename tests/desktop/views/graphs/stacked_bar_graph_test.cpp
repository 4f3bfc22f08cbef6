// Stacked bars: slot widths and x range, stack bases, and pixel probes of the drawn
// graph (gradient segments, gaps, highlight bands).
#include "desktop/views/graphs/stacked_bar_graph.h"

#include "common/analytics/plots/tvk_plot.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using platform::Decimal;

// Three series over the labels a, b, c (x 1, 2, 3): at b the stack is 5, 0, 7.
// Text x values are placed by their index among a series' own values, so every
// series has a value at every label.
TVKPlotSet threeSeries(bool skipZeros) {
    TVKPlotSet set;
    set.setSkipZeroValues(skipZeros);
    TVKPlotPtr red = set.addPlot("red", {{"a", Decimal::fromInt64(2)}, {"b", Decimal::fromInt64(5)}, {"c", Decimal::fromInt64(1)}});
    TVKPlotPtr green = set.addPlot("green", {{"a", Decimal::fromInt64(1)}, {"b", Decimal::fromInt64(0)}, {"c", Decimal::fromInt64(1)}});
    TVKPlotPtr blue = set.addPlot("blue", {{"a", Decimal::fromInt64(0)}, {"b", Decimal::fromInt64(7)}, {"c", Decimal::fromInt64(1)}});
    red->setColor(QColor(255, 0, 0));
    green->setColor(QColor(0, 160, 0));
    blue->setColor(QColor(0, 0, 255));
    set.setPlotLabels({"a", "b", "c"});
    set.setHighlightTest([](const TVKXValue& x) { return x == TVKXValue("c"); });
    return set;
}

const TVKBarSegment* segmentAt(const std::vector<TVKBarSegment>& segments, int plot, double location) {
    for (const TVKBarSegment& s : segments)
        if (s.plotIndex == plot && s.location == location) return &s;
    return nullptr;
}

}  // namespace

TEST(StackedBarGraph, StacksEachSeriesOnTheOnesBefore) {
    for (bool skipZeros : {false, true}) {
        SCOPED_TRACE(skipZeros);
        TVKPlotSet set = threeSeries(skipZeros);
        TVKStackedBarGraph graph(set);
        const std::vector<TVKBarSegment> segments = graph.segments();
        const TVKBarSegment* first = segmentAt(segments, 0, 2);
        const TVKBarSegment* third = segmentAt(segments, 2, 2);
        ASSERT_TRUE(first && third);
        EXPECT_DOUBLE_EQ(first->base, 0);
        EXPECT_DOUBLE_EQ(first->tip, 5);
        EXPECT_DOUBLE_EQ(third->base, 5);
        EXPECT_DOUBLE_EQ(third->tip, 12);
    }
    TVKPlotSet plain = threeSeries(false);
    TVKStackedBarGraph measured(plain);
    EXPECT_DOUBLE_EQ(measured.maximumY(), 12);
    EXPECT_NEAR(measured.yRange().length, 14.4, 1e-9);

    // A hidden series draws nothing but keeps its place in the stacks above it.
    TVKPlotSet set = threeSeries(false);
    set.plots()[1]->setHidden(true);
    TVKStackedBarGraph graph(set);
    const std::vector<TVKBarSegment> segments = graph.segments();
    EXPECT_EQ(segmentAt(segments, 1, 1), nullptr);
    ASSERT_NE(segmentAt(segments, 2, 3), nullptr);
    EXPECT_DOUBLE_EQ(segmentAt(segments, 2, 3)->base, 2);
}

TEST(StackedBarGraph, SlotsAndRangeFromTheLabels) {
    TVKPlotSet set = threeSeries(false);
    TVKStackedBarGraph graph(set);
    EXPECT_NEAR(graph.barWidth(), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(graph.drawnBarWidth(), 0.5, 1e-12);
    EXPECT_NEAR(graph.xRange().location, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(graph.xRange().length, 10.0 / 3.0, 1e-12);

    // The title's room (64 points of a 320 wide host, span 2) widens the left side.
    graph.setTitleRoom(64, 320);
    EXPECT_NEAR(graph.xRange().location, 1.0 / 3.0 - 0.4, 1e-12);

    // One label: span 1, one slot each side of it.
    TVKPlotSet single;
    single.addPlot("only", {{"a", Decimal::fromInt64(3)}});
    single.setPlotLabels({"a"});
    TVKStackedBarGraph one(single);
    EXPECT_DOUBLE_EQ(one.barWidth(), 1);
    EXPECT_DOUBLE_EQ(one.drawnBarWidth(), 0.75);
    EXPECT_DOUBLE_EQ(one.xRange().location, 0);
    EXPECT_DOUBLE_EQ(one.xRange().length, 2);
}

TEST(StackedBarGraph, DrawsGradientSegmentsGapsAndHighlightBands) {
    TVKPlotSet set = threeSeries(false);
    TVKStackedBarGraph graph(set);
    QImage image(340, 170, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        graph.draw(painter, QRectF(0, 0, 340, 170));
    }
    const QRectF area = QRectF(0, 0, 340, 170).marginsRemoved(graph.plotAreaPadding());
    auto probe = [&](double x, double y) {
        const QPointF p = graph.plotPoint(area, x, y);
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
    // Above the stack and between the slots: white.
    EXPECT_EQ(probe(2, 13.5), QColor(Qt::white));
    EXPECT_EQ(probe(1.5, 1), QColor(Qt::white));
    // Above c's stack of 3: the translucent highlight band.
    const QColor band = probe(3, 13);
    EXPECT_NE(band, QColor(Qt::white));
    EXPECT_GT(band.red(), band.blue());
    EXPECT_GT(band.blue(), 200);
}

TEST(StackedBarGraph, YAxisPositionPadsItsSideAndLabelsTheGrid) {
    TVKPlotSet set = threeSeries(false);
    TVKStackedBarGraph graph(set);
    struct Case {
        unsigned position;
        double left, right;
        std::vector<QString> labels;
    };
    const Case cases[] = {
        {0, 10, 10, {}},
        {1, 40, 10, {"0", "10"}},
        {2, 10, 40, {"0", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        graph.setYAxisPosition(c.position);
        EXPECT_DOUBLE_EQ(graph.plotAreaPadding().left(), c.left);
        EXPECT_DOUBLE_EQ(graph.plotAreaPadding().right(), c.right);
        std::vector<QString> texts;
        for (const auto& label : graph.yAxisLabels()) texts.push_back(label.second);
        EXPECT_EQ(texts, c.labels);
    }

    // Thousands: a largest stack of 1234 has lines every 1000 up to 1480.8.
    TVKPlotSet large;
    large.addPlot("big", {{"a", Decimal::fromInt64(1234)}});
    large.setPlotLabels({"a"});
    TVKStackedBarGraph big(large);
    big.setYAxisPosition(1);
    std::vector<QString> texts;
    for (const auto& label : big.yAxisLabels()) texts.push_back(label.second);
    EXPECT_EQ(texts, (std::vector<QString>{"0", "1K"}));

    // Nothing above 0: no grid and no labels.
    TVKPlotSet zero;
    zero.addPlot("none", {{"a", Decimal::fromInt64(0)}});
    zero.setPlotLabels({"a"});
    TVKStackedBarGraph flat(zero);
    flat.setYAxisPosition(1);
    EXPECT_TRUE(flat.yAxisLabels().empty());
}

TEST(StackedBarGraph, XLabelsThinToTheAxisWidth) {
    TVKPlotSet set;
    TVKPlotValues values;
    QList<TVKXValue> labels;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        values.insert(name, Decimal::fromInt64(1));
        labels << name;
    }
    set.addPlot("one", values);
    set.setPlotLabels(labels);
    TVKStackedBarGraph graph(set);

    // Wide: every label fits.
    EXPECT_EQ(graph.xLabelIndices(QRectF(0, 0, 4000, 200)).size(), 30u);
    // Narrow: thinned to a regular step, all inside the axis.
    const std::vector<int> narrow = graph.xLabelIndices(QRectF(0, 0, 400, 200));
    ASSERT_GE(narrow.size(), 2u);
    EXPECT_LT(narrow.size(), 30u);
    const int step = narrow[1] - narrow[0];
    EXPECT_GT(step, 1);
    for (size_t i = 1; i < narrow.size(); ++i) EXPECT_EQ(narrow[i] - narrow[i - 1], step);
    // No width at all: nothing fits, nothing is drawn, and nothing fails.
    EXPECT_TRUE(graph.xLabelIndices(QRectF(0, 0, 20, 200)).empty());
}

TEST(StackedBarGraph, TitleReservesRoomAndIsDrawnAtTheLowerLeft) {
    TVKPlotSet set = threeSeries(false);
    TVKStackedBarGraph graph(set);
    EXPECT_DOUBLE_EQ(graph.calculatedTitleWidth(), 0);
    graph.setGraphTitle(QStringLiteral("Downloads"));
    EXPECT_GT(graph.calculatedTitleWidth(), 40);
    graph.setFontColor(QColor(0, 0, 0));

    // Pixels that change when the title is drawn lie just above the plot area's
    // bottom padding, from x 28 on.
    auto render = [&]() {
        QImage image(340, 170, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        graph.draw(painter, QRectF(0, 0, 340, 170));
        return image;
    };
    const QImage titled = render();
    const double titleRoom = graph.calculatedTitleWidth();
    graph.setGraphTitle(QString());
    const QImage plain = render();
    int changed = 0, changedElsewhere = 0;
    for (int y = 0; y < 170; ++y)
        for (int x = 0; x < 340; ++x) {
            if (titled.pixel(x, y) == plain.pixel(x, y)) continue;
            const bool inTitle = y >= 126 && y < 146 && x >= 28 && x < 28 + int(titleRoom);
            ++(inTitle ? changed : changedElsewhere);
        }
    EXPECT_GT(changed, 10);
    EXPECT_EQ(changedElsewhere, 0);
}

TEST(StackedBarGraph, NoLabelsDrawsAnEmptyGraph) {
    TVKPlotSet set;
    TVKStackedBarGraph graph(set);
    QImage image(100, 80, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        graph.draw(painter, QRectF(0, 0, 100, 80));
    }
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::white));
    EXPECT_TRUE(graph.segments().empty());
}
