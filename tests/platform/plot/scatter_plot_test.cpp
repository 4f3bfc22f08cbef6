#include "platform/plot/scatter_plot.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform::plot;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Points with optional symbols, for one plot.
class Source : public PlotDataSource, public ScatterPlotDataSource {
public:
    std::vector<QPointF> points;
    std::function<std::optional<PlotSymbol>(qsizetype)> symbol;

    qsizetype numberOfRecordsForPlot(const Plot&) override { return qsizetype(points.size()); }
    double numberForPlot(const Plot&, int field, qsizetype i) override {
        return field == ScatterPlot::FieldX ? points[std::size_t(i)].x() : points[std::size_t(i)].y();
    }
    std::optional<PlotSymbol> symbolForScatterPlot(const ScatterPlot&, qsizetype i) override {
        return symbol ? symbol(i) : std::nullopt;
    }
};

// A plot over a 100 x 100 area showing x 0..10 and y 0..10, so one data unit is 10 points.
struct Fixture {
    Source source;
    PlotSpace space;
    std::shared_ptr<ScatterPlot> plot = std::make_shared<ScatterPlot>();

    explicit Fixture(std::vector<QPointF> points, std::function<std::optional<PlotSymbol>(qsizetype)> symbol = {}) {
        source.points = std::move(points);
        source.symbol = std::move(symbol);
        space.setPlotAreaSize(QSizeF(100, 100));
        space.setXRange({0, 10});
        space.setYRange({0, 10});
        plot->setFrame(QRectF(0, 0, 100, 100));
        plot->setPlotSpace(&space);
        plot->setDataSource(&source);
        plot->reloadData();
    }
};

QImage render(ScatterPlot& plot) {
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    plot.render(painter);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(ScatterPlot, PlacesRecordsWithYUpAndInvertedRanges) {
    Fixture f({{2, 3}, {2, kNaN}});
    EXPECT_EQ(f.plot->plotAreaPointForRecord(0), QPointF(20, 70));
    EXPECT_EQ(f.plot->plotAreaPointForRecord(1), std::nullopt);

    // A ranking range: from 10 running down by 12, so rank 1 lies near the top.
    f.source.points = {{0, 1}, {0, 10}};
    f.space.setYRange({10, -12});
    f.plot->reloadData();
    EXPECT_NEAR(f.plot->plotAreaPointForRecord(0)->y(), 100 - 9.0 / 12 * 100, 1e-9);
    EXPECT_EQ(f.plot->plotAreaPointForRecord(1)->y(), 100);
}

TEST(ScatterPlot, DrawsTheLineAndFillsTheAreaDownToTheBaseOnly) {
    // Two points: a painter path; 400: pixel columns. Both look the same.
    std::vector<QPointF> dense;
    for (int i = 0; i < 400; ++i) dense.emplace_back(1 + 8.0 * i / 399, 5);
    for (const auto& points : {std::vector<QPointF>{{1, 5}, {9, 5}}, dense}) {
        SCOPED_TRACE(points.size());
        Fixture f(points);
        auto& plot = f.plot;
        EXPECT_EQ(plot->drawsDense(1), points.size() > 2);
        plot->setDataLineStyle({Qt::blue, 2, 0});
        plot->setAreaFill(Qt::red);
        plot->setAreaBaseValue(2);
        const QImage image = render(*plot);

        EXPECT_TRUE(near(image.pixelColor(50, 50), Qt::blue));  // the line at y 5
        EXPECT_TRUE(near(image.pixelColor(50, 65), Qt::red));  // between the line and the base
        EXPECT_TRUE(near(image.pixelColor(50, 85), Qt::white));  // below the base value 2
        EXPECT_TRUE(near(image.pixelColor(50, 30), Qt::white));  // above the line
        EXPECT_TRUE(near(image.pixelColor(5, 65), Qt::white));  // left of the first point
    }
}

TEST(ScatterPlot, ADenseLineCoversEveryStepsWholeRise) {
    // 400 values swinging between 2 and 8 over 100 points: each pixel column holds
    // steep steps that together cover the band from 2 to 8.
    std::vector<QPointF> points;
    for (int i = 0; i < 400; ++i) points.emplace_back(1 + 8.0 * i / 399, i % 2 ? 8 : 2);
    Fixture f(points);
    f.plot->setDataLineStyle({Qt::blue, 1.5, 0});
    ASSERT_TRUE(f.plot->drawsDense(1));
    const QImage image = render(*f.plot);
    for (int y : {22, 35, 50, 65, 78}) EXPECT_TRUE(near(image.pixelColor(50, y), Qt::blue)) << y;
    EXPECT_TRUE(near(image.pixelColor(50, 15), Qt::white));
    EXPECT_TRUE(near(image.pixelColor(50, 85), Qt::white));
    // At twice the scale the same data is no longer dense.
    EXPECT_FALSE(f.plot->drawsDense(10));
}

TEST(ScatterPlot, ARecordWithoutAFiniteValueBreaksTheLineAndIsNeverHit) {
    Fixture f({{1, 5}, {4, 5}, {5, kNaN}, {6, 5}, {9, 5}});
    auto& plot = f.plot;
    plot->setDataLineStyle({Qt::blue, 2, 0});
    const QImage image = render(*plot);
    EXPECT_TRUE(near(image.pixelColor(25, 50), Qt::blue));
    EXPECT_TRUE(near(image.pixelColor(50, 50), Qt::white));
    EXPECT_TRUE(near(image.pixelColor(75, 50), Qt::blue));

    EXPECT_NE(plot->recordIndexForPoint({50, 50}), std::optional<qsizetype>(2));
}

TEST(ScatterPlot, DrawsEachRecordsOwnSymbol) {
    Fixture f({{3, 5}, {7, 5}}, [](qsizetype i) -> std::optional<PlotSymbol> {
        if (i == 1) return std::nullopt;
        return PlotSymbol{QSizeF(21, 21), Qt::green, Qt::black, 3};
    });
    const QImage image = render(*f.plot);
    EXPECT_TRUE(near(image.pixelColor(30, 50), Qt::green));  // centre: the fill
    EXPECT_TRUE(near(image.pixelColor(30, 40), Qt::black, 60));  // rim: the outline
    EXPECT_TRUE(near(image.pixelColor(70, 50), Qt::white));  // no symbol, no line

    // Symbols are asked again at every reload.
    f.source.symbol = {};
    EXPECT_TRUE(f.plot->symbolForRecord(0));
    f.plot->reloadData();
    EXPECT_FALSE(f.plot->symbolForRecord(0));
    EXPECT_TRUE(near(render(*f.plot).pixelColor(30, 50), Qt::white));
}

TEST(ScatterPlot, FindsTheRecordNearestInPointsNotInDataUnits) {
    // x: 10 points per unit, y: 0.1 point per unit. From (0, 70) in points, that is
    // data (0, 300), record 0 at (0, 100) is 30 points away and record 1 at (30, 80)
    // 31.6, although record 1 is the nearer one in data units.
    Fixture f({{0, 0}, {3, 200}});
    f.space.setYRange({0, 1000});
    EXPECT_EQ(f.plot->recordIndexForPoint({0, 70}), std::optional<qsizetype>(0));
    EXPECT_EQ(f.plot->recordIndexForPoint({20, 80}), std::optional<qsizetype>(1));

    EXPECT_EQ(Fixture({}).plot->recordIndexForPoint({0, 0}), std::nullopt);
    EXPECT_EQ(Fixture({{kNaN, kNaN}}).plot->recordIndexForPoint({0, 0}), std::nullopt);
}
