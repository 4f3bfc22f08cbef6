// The legend: rows and columns from the width, item widths with slack lent to wide
// names, row and item rectangles (widget coordinates), and pixel probes of a swatch,
// a circle and a name cut to its item.
#include "desktop/graphs/legend_view.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class FakeDelegate : public TVKLegendDelegate {
public:
    QList<TVKPlotPtr> plots;
    QColor color = QColor(255, 0, 0);
    QList<TVKPlotPtr> plotsForLegend(TVKLegendView*) override { return plots; }
    QColor colorForPlot(TVKLegendView*, const TVKPlotPtr&) override { return color; }
};

// Answers the legend's colour question by its own name only.
class ColourByLegendDelegate : public TVKLegendDelegate {
public:
    QList<TVKPlotPtr> plots;
    QList<TVKPlotPtr> plotsForLegend(TVKLegendView*) override { return plots; }
    QColor legend(TVKLegendView*, const TVKPlotPtr&) override { return QColor(0, 0, 255); }
};

QList<qsizetype> itemCounts(const TVKLegendLayout& layout) {
    QList<qsizetype> counts;
    for (const QList<QRect>& row : layout.items) counts << row.size();
    return counts;
}

QList<TVKPlotPtr> plotsNamed(const QStringList& names) {
    QList<TVKPlotPtr> plots;
    for (const QString& name : names) plots << std::make_shared<TVKPlot>(name, TVKPlotValues());
    return plots;
}

// What the legend paints, over white, without a window background.
QImage paint(TVKLegendView& legend) {
    QImage image(legend.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    legend.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool isBlank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

}  // namespace

TEST(LegendView, RowsAndColumnsFromTheWidth) {
    struct Case {
        const char* name;
        QList<double> widths;
        QSize size;
        bool vertical;
        unsigned rows, columns;
        QList<qsizetype> counts;
    };
    // Names of 40 make a column estimate of 72; one name above 88 makes it 120.
    const QList<double> five(5, 40.0), seven(7, 40.0);
    const Case cases[] = {
        {"no series", {}, {300, 40}, false, 0, 9, {}},
        {"no series, vertical", {}, {300, 40}, true, 0, 1, {}},
        {"narrower than one column", {40, 40}, {71, 40}, false, 0, 0, {}},
        {"a wide name asks for 120", {40, 89}, {119, 40}, false, 0, 0, {}},
        {"five with room for four", five, {300, 60}, false, 2, 2, {2, 3}},
        {"seven with room for three", seven, {220, 80}, false, 3, 2, {2, 2, 3}},
        {"three with room for two", {40, 40, 40}, {150, 60}, false, 2, 1, {1, 2}},
        {"all in one row", {40, 40, 40}, {400, 20}, false, 1, 3, {3}},
        {"vertical", {40, 300, 10}, {100, 100}, true, 3, 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVKLegendLayout layout = TVKLegendView::layoutItems(c.widths, c.size, c.vertical);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(itemCounts(layout), c.counts);
        EXPECT_EQ(layout.rowRects.size(), qsizetype(c.rows));
    }
}

// Whatever the count and the width, every series gets one item and every item lies
// inside the legend: the last row holds no more than fits beside each other.
TEST(LegendView, EveryRowStaysInsideTheWidth) {
    for (const double name : {40.0, 100.0}) {
        for (int n = 1; n <= 12; ++n) {
            for (int width = 72; width <= 420; width += 3) {
                SCOPED_TRACE(testing::Message() << n << " names of " << name << " in " << width);
                const TVKLegendLayout layout = TVKLegendView::layoutItems(QList<double>(n, name), {width, 200}, false);
                if (layout.columns == 0) continue;  // not even one fits
                qsizetype items = 0;
                for (const QList<QRect>& row : layout.items) {
                    for (const QRect& item : row) {
                        EXPECT_GE(item.left(), 0);
                        EXPECT_LE(item.x() + item.width(), width);
                    }
                    items += row.size();
                }
                ASSERT_EQ(items, n);
            }
        }
    }
    // One column of five: one series a row, not three side by side in the last.
    const TVKLegendLayout one = TVKLegendView::layoutItems(QList<double>(5, 40.0), {150, 100}, false);
    EXPECT_EQ(itemCounts(one), QList<qsizetype>({1, 1, 1, 1, 1}));
}

TEST(LegendView, ShortNamesLendTheirSlackToWideOnes) {
    // Share per item: max(88, floor((300 - 64) / 2)) = 118; the short name leaves 98.
    const TVKLegendLayout lent = TVKLegendView::layoutItems({20, 200}, {300, 40}, false);
    ASSERT_EQ(itemCounts(lent), QList<qsizetype>({2}));
    // Widths 52 and 232, gap (300 - 284) * 0.3 / 2 = 2.4, row 288.8 wide centred at 5.6.
    // Rows are centred in the height and widened to whole points (the row to 17 high).
    EXPECT_EQ(lent.rowRects.at(0), QRect(5, 8, 290, 17));
    EXPECT_EQ(lent.items.at(0).at(0), QRect(5, 9, 52, 16));
    EXPECT_EQ(lent.items.at(0).at(1), QRect(59, 9, 233, 16));

    // Two wide names share the slack of the third; widths are whole points.
    const TVKLegendLayout shared = TVKLegendView::layoutItems({10.2, 150, 150}, {400, 40}, false);
    ASSERT_EQ(itemCounts(shared), QList<qsizetype>({3}));
    // share = floor((400 - 96) / 3) = 101; slack 101 - 11 = 90, 45 each: widths 43,
    // 178, 178 with gaps of 0.1; rectangles at a fractional x widen by a point.
    EXPECT_EQ(shared.items.at(0).at(0), QRect(0, 9, 43, 16));
    EXPECT_EQ(shared.items.at(0).at(1), QRect(43, 9, 179, 16));
    EXPECT_EQ(shared.items.at(0).at(2), QRect(221, 9, 179, 16));

    // A name wider than the room is held to it: the row ends inside the legend.
    const TVKLegendLayout capped = TVKLegendView::layoutItems({60, 500}, {300, 40}, false);
    EXPECT_EQ(capped.items.at(0).at(1).width(), 118 + 58 + 32);
    EXPECT_LE(capped.rowRects.at(0).right(), 300);
}

TEST(LegendView, VerticalLegendStacksRowsFromTheTopAtTheLeftEdge) {
    // Spare height (100 - 48) * 0.3 = 15.6, spread between the rows; the block is
    // centred, row 0 on top.
    const TVKLegendLayout layout = TVKLegendView::layoutItems({20, 300, 50}, {200, 100}, true);
    ASSERT_EQ(layout.rows, 3u);
    EXPECT_EQ(layout.rowRects.at(0), QRect(0, 18, 52, 17));
    EXPECT_EQ(layout.rowRects.at(1), QRect(0, 39, 200, 17));
    EXPECT_EQ(layout.rowRects.at(2), QRect(0, 60, 82, 17));
    // Item widths: the name up to max(88, 200 - 32) = 168, plus 32.
    EXPECT_EQ(layout.items.at(0).at(0), QRect(0, 19, 52, 16));
    EXPECT_EQ(layout.items.at(1).at(0), QRect(0, 40, 200, 16));
    EXPECT_EQ(layout.items.at(2).at(0), QRect(0, 61, 82, 16));
}

TEST(LegendView, DrawsNothingWithoutSeriesOrRoom) {
    FakeDelegate delegate;
    TVKLegendView legend;
    legend.setDelegate(&delegate);
    legend.resize(300, 40);
    for (bool alwaysShown : {false, true}) {
        SCOPED_TRACE(alwaysShown);
        legend.setAlwaysShown(alwaysShown);
        legend.build();
        EXPECT_TRUE(isBlank(paint(legend)));
        EXPECT_EQ(legend.rows(), 0u);
    }

    // Laid out at a width that fits, then drawn again too narrow for one column.
    delegate.plots = plotsNamed({"One", "Two"});
    legend.build();
    EXPECT_FALSE(isBlank(paint(legend)));
    EXPECT_EQ(legend.rows(), 1u);
    EXPECT_EQ(legend.columns(), 2u);
    legend.resize(30, 40);
    EXPECT_TRUE(isBlank(paint(legend)));
    EXPECT_EQ(legend.rows(), 0u);
}

TEST(LegendView, TakesNamesAtBuildAndLaysOutTheDelegatesSeries) {
    FakeDelegate delegate;
    delegate.plots = plotsNamed({"Apples", "Pears"});
    delegate.plots.at(1)->setDisplayName("Ripe pears");
    TVKLegendView legend;
    legend.setDelegate(&delegate);
    legend.resize(400, 30);
    legend.build();
    EXPECT_EQ(legend.textForPlot(delegate.plots.at(0)->identifier()), "Apples");
    EXPECT_EQ(legend.textForPlot(delegate.plots.at(1)->identifier()), "Ripe pears");

    // A series added after the build has no name and the narrowest item.
    delegate.plots << plotsNamed({"Plums"});
    const TVKLegendLayout layout = legend.currentLayout();
    ASSERT_EQ(itemCounts(layout), QList<qsizetype>({3}));
    EXPECT_NEAR(layout.items.at(0).at(2).width(), 32, 1);  // 32, widened at a fractional x
    EXPECT_TRUE(legend.textForPlot(delegate.plots.at(2)->identifier()).isEmpty());
}

TEST(LegendView, PaintsSwatchesCirclesAndCutsLongNames) {
    FakeDelegate delegate;
    delegate.plots = plotsNamed({QString("A name far too long for the legend ").repeated(4)});
    TVKLegendView legend;
    legend.setDelegate(&delegate);
    legend.setIsVertical(true);
    legend.resize(160, 40);
    legend.build();
    const QRect item = legend.currentLayout().items.at(0).at(0);
    ASSERT_EQ(item.width(), 160);  // max(88, 128) + 32: the whole width
    const int markX = item.x() + 4;

    const QImage swatch = paint(legend);
    // The swatch fades from the colour at its top towards alpha 0.6 at its bottom.
    const QColor top = swatch.pixelColor(markX + 8, item.y() + 2);
    const QColor bottom = swatch.pixelColor(markX + 8, item.y() + 14);
    EXPECT_GT(top.red(), 240);
    EXPECT_LT(top.green(), 30);
    EXPECT_GT(bottom.green(), 60);
    EXPECT_LT(bottom.green(), 130);
    EXPECT_EQ(swatch.pixelColor(markX, item.y() + 8), QColor(255, 0, 0));  // its border
    // The name stays inside its box: nothing is drawn at the legend's right edge.
    for (int y = 0; y < swatch.height(); ++y) EXPECT_EQ(swatch.pixel(159, y), qRgb(255, 255, 255));

    legend.setDrawCircles(true);
    const QImage circle = paint(legend);
    // A 6 × 6 dot 13 points right of the mark's origin and 4 above the item's bottom.
    EXPECT_EQ(circle.pixelColor(markX + 16, item.y() + 9), QColor(255, 0, 0));
    EXPECT_EQ(circle.pixelColor(markX + 8, item.y() + 8), QColor(255, 255, 255));
    EXPECT_EQ(circle.pixelColor(markX + 16, item.y() + 3), QColor(255, 255, 255));
}

TEST(LegendView, MarksTakeTheDelegatesColourAndRowsTheirColumnPadding) {
    ColourByLegendDelegate delegate;
    delegate.plots = plotsNamed({"One", "Two"});
    TVKLegendView legend;
    legend.setDelegate(&delegate);
    legend.resize(300, 40);
    legend.build();
    const QRect item = legend.currentLayout().items.at(0).at(0);
    EXPECT_EQ(paint(legend).pixelColor(item.x() + 4, item.y() + 8), QColor(0, 0, 255));

    // The gap after each item: (W - the row's minimum width) × 0.3 / columns.
    const QFontMetricsF metrics(TVKLegendView::textFont());
    const double minimum = std::ceil(metrics.horizontalAdvance("One")) + std::ceil(metrics.horizontalAdvance("Two")) + 64;
    EXPECT_DOUBLE_EQ(legend.columnPaddingForRow(0), (300 - minimum) * 0.3 / 2);
    EXPECT_EQ(legend.columnPaddingForRow(1), 0.0);

    // A delegate that answers by the older name is still asked through legend().
    FakeDelegate plain;
    plain.plots = delegate.plots;
    EXPECT_EQ(static_cast<TVKLegendDelegate&>(plain).legend(&legend, plain.plots.at(0)), QColor(255, 0, 0));
}
