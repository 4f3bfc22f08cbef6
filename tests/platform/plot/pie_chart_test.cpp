// The pie chart: slice angles in both directions, values that make no slice, label
// places, and pixel probes of a ring, its empty middle and a shadowed label.
#include "platform/plot/pie_chart.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using platform::PieChart;

constexpr double kPi = std::numbers::pi;

PieChart pieOf(QList<double> values, QList<QColor> colors = {}) {
    PieChart pie;
    PieChart::DataSource source;
    source.recordCount = [values] { return values.size(); };
    source.sliceValue = [values](qsizetype i) { return values.at(i); };
    source.sliceFill = [colors](qsizetype i) {
        const QColor c = i < colors.size() ? colors.at(i) : QColor(Qt::black);
        return PieChart::Fill{c, c, 0};
    };
    pie.setDataSource(source);
    pie.setCentre(QPointF(50, 50));
    pie.setOuterRadius(40);
    return pie;
}

QImage paint(const PieChart& pie) {
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    pie.draw(painter);
    return image;
}

}  // namespace

TEST(PieChart, LaysSlicesOutFromTheStartAngle) {
    struct Case {
        const char* name;
        QList<double> values;
        PieChart::Direction direction;
        QList<double> ends;  // in units of pi, after the start of pi / 4
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"counter-clockwise", {1, 2, 1}, PieChart::Direction::CounterClockwise, {0.75, 1.75, 2.25}},
        {"clockwise", {1, 2, 1}, PieChart::Direction::Clockwise, {-0.25, -1.25, -1.75}},
        {"negative and not-a-number make none", {1, -3, nan, 1}, PieChart::Direction::CounterClockwise, {1.25, 1.25, 1.25, 2.25}},
        {"no positive total", {0, -1}, PieChart::Direction::CounterClockwise, {}},
        {"no records", {}, PieChart::Direction::CounterClockwise, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieChart pie = pieOf(c.values);
        pie.setStartAngle(kPi / 4);
        pie.setDirection(c.direction);
        const QList<PieChart::Slice> slices = pie.slices();
        ASSERT_EQ(slices.size(), c.ends.size());
        double start = kPi / 4;
        for (qsizetype i = 0; i < slices.size(); ++i) {
            EXPECT_EQ(slices[i].record, i);
            EXPECT_NEAR(slices[i].startAngle, start, 1e-12);
            EXPECT_NEAR(slices[i].endAngle, c.ends[i] * kPi, 1e-12);
            start = slices[i].endAngle;
        }
    }
}

TEST(PieChart, PlacesLabelsAtTheSliceMiddleInsideOrOutsideTheRim) {
    PieChart pie = pieOf({1, 1});
    pie.setLabelOffset(-10);  // 30 from the centre
    // The first slice runs from 0 to pi: its middle points straight up on screen.
    const std::optional<QPointF> first = pie.labelCentre(0);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->x(), 50, 1e-9);
    EXPECT_NEAR(first->y(), 20, 1e-9);
    pie.setLabelOffset(5);
    EXPECT_NEAR(pie.labelCentre(1)->y(), 95, 1e-9);
    EXPECT_FALSE(pie.labelCentre(2));
    EXPECT_FALSE(pieOf({0}).labelCentre(0));
}

TEST(PieChart, PaintsARingAndShadowedLabels) {
    PieChart ring = pieOf({1, 1}, {QColor(255, 0, 0), QColor(0, 0, 255)});
    ring.setInnerRadius(20);
    ring.setDirection(PieChart::Direction::Clockwise);
    const QImage image = paint(ring);
    EXPECT_EQ(image.pixelColor(50, 20), QColor(0, 0, 255));  // above: the second slice, clockwise
    EXPECT_EQ(image.pixelColor(50, 80), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));  // the empty middle
    EXPECT_EQ(image.pixelColor(50, 95), QColor(Qt::white));  // beyond the rim

    // A label whose shadow falls below it: the shadow shows under the text only.
    PieChart labelled = pieOf({1});
    PieChart::DataSource source = labelled.dataSource();
    source.labelText = [](qsizetype) { return std::optional<QString>(QStringLiteral("\u2588")); };
    source.sliceFill = [](qsizetype) { return PieChart::Fill{Qt::white, Qt::white, 0}; };
    labelled.setDataSource(source);
    labelled.setLabelOffset(-40);
    QFont font;
    font.setPixelSize(16);
    labelled.setLabelStyle({font, Qt::white});
    labelled.setLabelShadow(PieChart::Shadow{Qt::black, 1, QPointF(0, -3)});
    const QImage shadowed = paint(labelled);
    int darkBelow = 0, darkAbove = 0;
    for (int x = 40; x < 60; ++x) {
        for (int y = 30; y < 70; ++y) {
            if (qGray(shadowed.pixel(x, y)) > 100) continue;
            (y >= 50 ? darkBelow : darkAbove)++;
        }
    }
    EXPECT_GT(darkBelow, 0);
    EXPECT_EQ(darkAbove, 0);
}

// With labels kept inside their slices, a label is drawn only where its whole box
// lies within its own slice: between the slice's edges and inside its ring.
TEST(PieChart, KeepsLabelsInsideTheirSlices) {
    struct Case {
        const char* name;
        QList<double> values;
        double inner;
        double offset;  // label offset from the rim of 40
        QList<bool> fits;  // per slice
    };
    const Case cases[] = {
        {"halves of a disc", {1, 1}, 0, -20, {true, true}}, {"a sliver beside a wide slice", {1, 60}, 0, -15, {false, true}},
        {"a ring's middle", {1, 1}, 20, -10, {true, true}}, {"reaching into the empty middle", {1, 1}, 20, -17, {false, false}},
        {"outside the rim", {1, 1}, 0, 5, {false, false}},  {"a lone slice at the centre", {3}, 0, -40, {true}},
    };
    QFont font;
    font.setPixelSize(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieChart pie = pieOf(c.values, {Qt::red, Qt::blue});
        PieChart::DataSource source = pie.dataSource();
        source.labelText = [](qsizetype) { return std::optional<QString>(QStringLiteral("50%")); };
        pie.setDataSource(source);
        pie.setInnerRadius(c.inner);
        pie.setLabelOffset(c.offset);
        pie.setLabelStyle({font, Qt::white});
        pie.setKeepsLabelsInsideSlices(true);
        const QList<PieChart::Slice> slices = pie.slices();
        ASSERT_EQ(slices.size(), c.fits.size());
        for (qsizetype i = 0; i < slices.size(); ++i) {
            const std::optional<QRectF> box = pie.labelRect(i);
            ASSERT_TRUE(box);
            EXPECT_EQ(pie.sliceContains(slices[i], *box), c.fits[i]) << "slice " << i;
        }
    }

    // A sliver's label is not painted; the wide slice's is.
    PieChart pie = pieOf({1, 60}, {Qt::red, Qt::blue});
    PieChart::DataSource source = pie.dataSource();
    source.labelText = [](qsizetype) { return std::optional<QString>(QStringLiteral("\u2588\u2588")); };
    pie.setDataSource(source);
    pie.setLabelOffset(-15);
    pie.setLabelStyle({font, Qt::green});
    const auto greenPixels = [](const QImage& image, const QRectF& box) {
        int count = 0;
        const QRect r = box.toAlignedRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.rect().contains(x, y) && image.pixelColor(x, y).green() > 200 && image.pixelColor(x, y).red() < 100)
                    ++count;
        return count;
    };
    const QRectF sliver = *pie.labelRect(0), wide = *pie.labelRect(1);
    EXPECT_GT(greenPixels(paint(pie), sliver), 0);  // drawn while nothing is kept inside
    pie.setKeepsLabelsInsideSlices(true);
    const QImage kept = paint(pie);
    EXPECT_EQ(greenPixels(kept, sliver), 0);
    EXPECT_GT(greenPixels(kept, wide), 0);
}
