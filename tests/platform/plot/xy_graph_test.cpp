// The XY graph: plot-space conversions, the plot area inside its paddings, fixed
// interval axes, bars from their fields with hit tests, and pixel probes.
#include "platform/plot/bar_plot.h"
#include "platform/plot/xy_graph.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace platform::plot;

namespace {

// Bars from three columns: location, tip, base (NaN: no bar).
class TableSource : public PlotDataSource {
public:
    std::vector<std::array<double, 3>> rows;
    std::vector<QString> labels;
    int asked = 0;

    qsizetype numberOfRecordsForPlot(const Plot&) override { return qsizetype(rows.size()); }
    double numberForPlot(const Plot&, int field, qsizetype index) override {
        ++asked;
        return rows[size_t(index)][size_t(field)];
    }
    LayerPtr dataLabelForPlot(const Plot&, qsizetype index) override {
        if (size_t(index) >= labels.size() || labels[size_t(index)].isEmpty()) return nullptr;
        return std::make_shared<TextLayer>(labels[size_t(index)], TextStyle{});
    }
};

QImage render(XYGraph& graph) {
    QImage image(graph.bounds().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    graph.layoutIfNeeded();
    graph.render(painter);
    return image;
}

}  // namespace

TEST(PlotSpace, ConvertsBothWaysIncludingInvertedAndEmptyRanges) {
    struct Case {
        PlotRange x, y;
        QPointF data, area;
    };
    // A 200 x 100 area.
    const Case cases[] = {
        {{0, 10}, {0, 5}, {0, 0}, {0, 100}},
        {{0, 10}, {0, 5}, {10, 5}, {200, 0}},
        {{-5, 10}, {0, 5}, {0, 2.5}, {100, 50}},
        {{0, 10}, {400, -480}, {0, 400}, {0, 100}},  // inverted: the largest value at the bottom
        {{0, 10}, {400, -480}, {0, 0}, {0, 100 - 400.0 / 480 * 100}},
        {{0, 10}, {0, 5}, {20, -5}, {400, 200}},  // outside the range: outside the area
    };
    for (const Case& c : cases) {
        PlotSpace space;
        space.setPlotAreaSize({200, 100});
        space.setXRange(c.x);
        space.setYRange(c.y);
        const QPointF area = space.plotAreaPointForPlotPoint(c.data.x(), c.data.y());
        EXPECT_NEAR(area.x(), c.area.x(), 1e-9);
        EXPECT_NEAR(area.y(), c.area.y(), 1e-9);
        const QPointF back = space.plotPointForPlotAreaPoint(area);
        EXPECT_NEAR(back.x(), c.data.x(), 1e-9);
        EXPECT_NEAR(back.y(), c.data.y(), 1e-9);
    }
    // Length 0 ranges pin to the left and bottom edges rather than divide by zero.
    PlotSpace flat;
    flat.setPlotAreaSize({200, 100});
    flat.setXRange({3, 0});
    flat.setYRange({0, 0});
    EXPECT_EQ(flat.plotAreaPointForPlotPoint(7, 7), QPointF(0, 100));
}

TEST(PlotRange, LimitsAndContainment) {
    const PlotRange down{400, -480};
    EXPECT_DOUBLE_EQ(down.minLimit(), -80);
    EXPECT_DOUBLE_EQ(down.maxLimit(), 400);
    EXPECT_TRUE(down.contains(0));
    EXPECT_FALSE(down.contains(401));
}

TEST(XYGraph, PaddingsPlaceThePlotAreaAndFollowResizes) {
    XYGraph graph(QRectF(0, 0, 300, 200));
    graph.setPadding(QMarginsF(1, 2, 3, 4));
    graph.setPlotAreaPadding(QMarginsF(10, 5, 10, 20));
    graph.defaultPlotSpace().setXRange({0, 10});
    graph.defaultPlotSpace().setYRange({0, 10});
    EXPECT_EQ(graph.plotArea()->convertRectToLayer(graph.plotArea()->bounds(), &graph), QRectF(11, 7, 276, 169));
    EXPECT_EQ(graph.defaultPlotSpace().plotAreaSize(), QSizeF(276, 169));
    graph.setFrame(QRectF(0, 0, 100, 50));
    EXPECT_EQ(graph.defaultPlotSpace().plotAreaSize(), QSizeF(76, 19));
    // Paddings wider than the graph leave an empty area, not a negative one.
    graph.setFrame(QRectF(0, 0, 10, 10));
    EXPECT_EQ(graph.defaultPlotSpace().plotAreaSize(), QSizeF(0, 0));
}

TEST(Axis, FixedIntervalTicksInsideTheVisibleAndPlotRanges) {
    struct Case {
        PlotRange plot;
        std::optional<PlotRange> visible;
        double interval;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {{0, 1480.8}, PlotRange{0, 10000}, 1000, {0, 1000}},
        {{0, 14.4}, PlotRange{0, 100}, 10, {0, 10}},
        {{400, -480}, PlotRange{0, 1000}, 100, {0, 100, 200, 300, 400}},
        {{0, 50}, std::nullopt, 20, {0, 20, 40}},
        {{0, 0}, PlotRange{0, 0}, 0, {}},  // nothing above zero: no ticks, no loop
    };
    for (const Case& c : cases) {
        PlotSpace space;
        space.setPlotAreaSize({100, 100});
        space.setYRange(c.plot);
        Axis axis(Axis::Coordinate::Y, &space);
        axis.majorIntervalLength = c.interval;
        axis.visibleRange = c.visible;
        axis.labelTextStyle = TextStyle{};
        axis.labelFormatter = [](double v) { return QString::number(v); };
        axis.setLabelingPolicy(Axis::LabelingPolicy::FixedInterval);
        const std::vector<double> ticks = axis.effectiveTickLocations();
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-6);
        EXPECT_EQ(axis.axisLabels().size(), c.ticks.size());
    }
}

TEST(Axis, CallerLabelsStandAtTheirTicksOutsideTheArea) {
    XYGraph graph(QRectF(0, 0, 300, 200));
    graph.setPlotAreaPadding(QMarginsF(10, 5, 10, 20));
    graph.defaultPlotSpace().setXRange({0, 10});
    graph.xAxis().constraint = {Axis::Constraint::Lower, -2};
    auto content = std::make_shared<Layer>(QRectF(0, 0, 24, 24));
    graph.xAxis().setAxisLabels({AxisLabel{content, 5, 4.5}});
    graph.layoutIfNeeded();
    // Centred on x 5 (138 in the area), its top 4.5 below the line 2 below the area.
    const QRectF inArea = content->frame();
    EXPECT_DOUBLE_EQ(inArea.center().x(), 140);
    EXPECT_DOUBLE_EQ(inArea.top(), 175 + 2 + 4.5);
    // It hangs below the plot area yet is still found by a hit test of the graph.
    const QPointF hit = graph.plotArea()->convertPointToLayer(inArea.center(), &graph);
    EXPECT_EQ(graph.hitTest(hit), content.get());
}

TEST(BarPlot, BarsFromTheirFieldsAndTheBarUnderAPoint) {
    XYGraph graph(QRectF(0, 0, 200, 100));
    graph.defaultPlotSpace().setXRange({0, 4});
    graph.defaultPlotSpace().setYRange({0, 10});
    TableSource source;
    const double nan = std::nan("");
    source.rows = {{1, 5, 0}, {2, 5, 5}, {3, 12, 5}, {nan, 3, 0}};
    auto bars = std::make_shared<BarPlot>();
    bars->setBarBasesVary(true);
    bars->setBarWidth(0.5);
    bars->setDataSource(&source);
    graph.addPlot(bars);
    graph.reloadData();
    EXPECT_EQ(source.asked, 12);

    EXPECT_EQ(bars->barRect(0), QRectF(37.5, 50, 25, 50));
    EXPECT_EQ(bars->barRect(1)->height(), 0);  // tip on base: an empty bar
    EXPECT_FALSE(bars->barRect(3));  // no location: no bar
    EXPECT_EQ(bars->recordIndexForPoint({50, 75}), 0);
    EXPECT_EQ(bars->recordIndexForPoint({100, 50}), std::nullopt);  // the empty bar takes no pointer
    EXPECT_EQ(bars->recordIndexForPoint({150, 20}), 2);
    EXPECT_EQ(bars->recordIndexForPoint({75, 75}), std::nullopt);  // the gap between bars

    // A common base ignores the third field.
    bars->setBarBasesVary(false);
    bars->setBaseValue(2);
    graph.reloadData();
    EXPECT_EQ(bars->barRect(2), QRectF(137.5, -20, 25, 100));  // beyond the range: cut when drawn
}

TEST(BarPlot, DrawsGradientBarsDataLabelsAndAlignsToPixels) {
    XYGraph graph(QRectF(0, 0, 200, 100));
    graph.setBackgroundColor(Qt::white);
    graph.defaultPlotSpace().setXRange({0, 4});
    graph.defaultPlotSpace().setYRange({0, 10});
    TableSource source;
    source.rows = {{1, 8, 0}, {3, 4, 0}};
    source.labels = {"8", ""};
    auto bars = std::make_shared<BarPlot>();
    bars->setBarWidth(0.5);
    bars->setFill(BarPlot::Fill::linearGradient(QColor(255, 0, 0, 153), QColor(255, 0, 0, 255), 90));
    bars->setDataSource(&source);
    graph.addPlot(bars);
    graph.reloadData();
    const QImage image = render(graph);

    const QColor top = image.pixelColor(50, 22), foot = image.pixelColor(50, 98);
    EXPECT_EQ(top.red(), 255);
    EXPECT_LT(top.green(), 20);
    EXPECT_GT(foot.green(), top.green() + 60);  // paler at the foot
    EXPECT_EQ(image.pixelColor(100, 90), QColor(Qt::white));  // between the bars
    EXPECT_EQ(image.pixelColor(150, 55), QColor(Qt::white));  // above the second bar
    // One data label, standing on the first bar's tip.
    ASSERT_EQ(bars->dataLabels().size(), 2u);
    ASSERT_TRUE(bars->dataLabels()[0]);
    EXPECT_FALSE(bars->dataLabels()[1]);
    EXPECT_DOUBLE_EQ(bars->dataLabels()[0]->frame().bottom(), 20);
    EXPECT_DOUBLE_EQ(bars->dataLabels()[0]->frame().center().x(), 50);

    // Aligned bars have whole-pixel edges.
    graph.defaultPlotSpace().setXRange({0, 3.9});
    bars->setAlignsPointsToPixels(true);
    const QRectF aligned = *bars->barRect(0);
    EXPECT_EQ(aligned.left(), std::round(aligned.left()));
    EXPECT_EQ(aligned.right(), std::round(aligned.right()));
}

// Tall bars are filled in slices of device rows; the pixels must stay those of one
// antialiased fill per bar (the gradient spanning the whole bar), at any scale and
// with the plot area at a fractional offset. A gap or overlap between slices, or a
// gradient per slice, is off by far more than the rounding allowed here.
TEST(BarPlot, TallBarsDrawTheSamePixelsAsOneFillPerBar) {
    const QMarginsF areaPadding(3.25, 2.5, 4, 3.75);
    struct Case {
        const char* name;
        int bars;
        double width;
        BarPlot::Fill fill;
        double scale;
    };
    const BarPlot::Fill gradient = BarPlot::Fill::linearGradient(QColor(30, 90, 200, 153), QColor(30, 90, 200), 90);
    const BarPlot::Fill band = BarPlot::Fill::solid(QColor::fromRgbF(0.85f, 0.77f, 0.55f, 0.3f));
    const Case cases[] = {
        {"narrow gradient bars", 700, 0.75, gradient, 1},
        {"narrow gradient bars at scale 2", 700, 0.75, gradient, 2},
        {"wide translucent bands", 9, 2, band, 1},
        {"wide translucent bands at scale 2", 9, 2, band, 2},
        {"narrow translucent bands at scale 1.5", 400, 2, band, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XYGraph graph(QRectF(0, 0, 317, 253));
        graph.setPlotAreaPadding(areaPadding);
        graph.defaultPlotSpace().setXRange({-1, double(c.bars + 1)});
        graph.defaultPlotSpace().setYRange({0, 100});
        TableSource source;
        for (int i = 0; i < c.bars; ++i) source.rows.push_back({double(i), 10.0 + (i * 37) % 90, (i % 3) * 1.7});
        auto bars = std::make_shared<BarPlot>();
        bars->setBarBasesVary(true);
        bars->setBarWidth(c.width);
        bars->setFill(c.fill);
        bars->setDataSource(&source);
        graph.addPlot(bars);
        graph.reloadData();

        const QSize pixels = (graph.bounds().size() * c.scale).toSize();
        QImage sliced(pixels, QImage::Format_ARGB32_Premultiplied);
        sliced.setDevicePixelRatio(c.scale);
        sliced.fill(Qt::white);
        {
            QPainter painter(&sliced);
            painter.setRenderHint(QPainter::Antialiasing);
            graph.layoutIfNeeded();
            graph.render(painter);
        }
        QImage whole(pixels, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(c.scale);
        whole.fill(Qt::white);
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(areaPadding.left(), areaPadding.top());
            painter.setClipRect(QRectF(QPointF(0, 0), graph.plotArea()->bounds().size()));
            QBrush brush(c.fill.color);
            if (c.fill.gradient) {
                QLinearGradient g(QPointF(0.5, 1), QPointF(0.5, 0));
                g.setCoordinateMode(QGradient::ObjectBoundingMode);
                g.setColorAt(0, c.fill.gradientStart);
                g.setColorAt(1, c.fill.gradientEnd);
                brush = QBrush(g);
            }
            for (int i = 0; i < c.bars; ++i) painter.fillRect(*bars->barRect(i), brush);
        }
        int largest = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb a = sliced.pixel(x, y), b = whole.pixel(x, y);
                if (a == b) continue;
                for (int shift : {0, 8, 16, 24})
                    largest = std::max(largest, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
            }
        EXPECT_LE(largest, 2);
        EXPECT_NE(sliced.pixel(pixels.width() / 2, pixels.height() - int(10 * c.scale)), qRgb(255, 255, 255));
    }
}

TEST(XYGraph, GridBehindPlotsAndAnnotationsAtACorner) {
    XYGraph graph(QRectF(0, 0, 200, 100));
    graph.setBackgroundColor(Qt::white);
    graph.defaultPlotSpace().setXRange({0, 4});
    graph.defaultPlotSpace().setYRange({0, 10});
    graph.yAxis().majorGridLineStyle = {1, Qt::blue};
    graph.yAxis().majorIntervalLength = 5;
    graph.yAxis().setLabelingPolicy(Axis::LabelingPolicy::FixedInterval);
    TableSource source;
    source.rows = {{1, 8, 0}};
    auto bars = std::make_shared<BarPlot>();
    bars->setFill(BarPlot::Fill::solid(Qt::red));
    bars->setDataSource(&source);
    graph.addPlot(bars);
    auto title = std::make_shared<Layer>(QRectF(0, 0, 20, 10));
    title->setBackgroundColor(Qt::green);
    graph.addAnnotation(std::make_shared<LayerAnnotation>(LayerAnnotation{title, {0, 1}, {30, -10}, {0, 1}}));
    graph.reloadData();
    const QImage image = render(graph);
    EXPECT_EQ(image.pixelColor(150, 50), QColor(Qt::blue));  // the grid line at 5
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::red));  // the bar covers it
    EXPECT_EQ(title->frame(), QRectF(30, 80, 20, 10));
    EXPECT_EQ(image.pixelColor(40, 85), QColor(Qt::green));
}
