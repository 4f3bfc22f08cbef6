/*
 * Turns a plot set into a stacked bar chart in two stages. measure() derives the slot width and
 * both axis ranges from the set and keeps them; the draw methods then read the values live and
 * place them through plotPoint(), the single mapping from data units to the painter's. The ranges
 * are therefore those of the last measure(), which runs in the constructor and again in
 * setTitleRoom(). Label layout and painting go through the same index and font helpers, so what is
 * measured matches what is drawn.
 */
#include "desktop/views/graphs/stacked_bar_graph.h"

#include "common/analytics/plots/tvk_plot.h"
#include "desktop/views/graphs/human_readable_number_formatter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kHighlightColor = QColor::fromRgbF(0.85f, 0.77f, 0.55f, 0.3f);
const QColor kGridColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
const QColor kYLabelColor = QColor::fromRgbF(0.55f, 0.55f, 0.51f);
// The width of a y label's box and also the extra padding plotAreaPadding() reserves for it. With
// the 10 points of margin and a 4 point gap to the plot area, 6 points stay free at the outer
// edge.
constexpr double kYLabelRoom = 30;
const QColor kXLabelColor = QColor::fromRgbF(0.55f, 0.55f, 0.51f);

QFont xLabelFont() {
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setWeight(QFont::Medium);
    font.setPixelSize(12);
    return font;
}

// A missing value, or a zero the set skips, stands for nothing in a stack.
double stackValue(const std::optional<platform::Decimal>& value) {
    // A NaN let into the sum would carry into the base of every series above it.
    return value && !value->isNaN() ? value->toDouble() : 0.0;
}

}  // namespace

TVKStackedBarGraph::TVKStackedBarGraph(TVKPlotSet& plotSet) : m_plotSet(&plotSet) { measure(); }

// A title 120 points wide in a 600 point host with an x span of 10 takes 120 / 600 * 10 = 2 units.
// A host width of zero or less keeps the earlier room, but the ranges are still measured afresh.
void TVKStackedBarGraph::setTitleRoom(double titlePoints, double hostWidth) {
    if (hostWidth > 0) {
        const double minimum = m_plotSet->minimumXValue().toDouble();
        const double maximum = m_plotSet->plotLabels().isEmpty()
                                   ? 0.0
                                   : m_plotSet->numericValueForLabelIndex(m_plotSet->plotLabels().size() - 1);
        const double span = minimum < maximum ? maximum - minimum : 1.0;
        m_titleWidth = titlePoints / hostWidth * span;
    }
    measure();
}

// Five labels at x 0 to 4 have a span of 4 and a slot of 4 / 5 = 0.8. One slot is added at each
// end, so without a title the range starts at -0.8 and is 5.6 long. The title room widens the left
// end only. A single label has no span, so 1 stands in and the divisions by the range length keep
// a usable value.
void TVKStackedBarGraph::measure() {
    const qsizetype labels = m_plotSet->plotLabels().size();
    const double minimum = m_plotSet->minimumXValue().toDouble();
    const double maximum = labels == 0 ? 0.0 : m_plotSet->numericValueForLabelIndex(labels - 1);
    const double span = minimum < maximum ? maximum - minimum : 1.0;
    m_barWidth = labels > 0 ? span / double(labels) : span;
    const double paddedMinimum = minimum - (m_barWidth + m_titleWidth);
    const double paddedMaximum = maximum + m_barWidth;
    m_xRange = {paddedMinimum, paddedMaximum - paddedMinimum};
    m_maximumY = m_plotSet->maximumYSum().toDouble();
    m_yRange = tvk_graphs::yPlotRange(m_maximumY, m_plotSet->invertYAxis());
}

// Values are looked up by x rather than by record number, so series with different records still
// stack at the same place. With 3, 5 and 2 at one x and the second series hidden, the third still
// runs from 8 to 10.
std::vector<TVKBarSegment> TVKStackedBarGraph::segments() const {
    std::vector<TVKBarSegment> result;
    const QList<TVKPlotPtr>& plots = m_plotSet->plots();
    for (int p = 0; p < plots.size(); ++p) {
        const TVKPlot& plot = *plots[p];
        if (plot.isHidden()) continue;
        for (qsizetype k = 0; k < plot.values().size(); ++k) {
            const TVKXValue x = m_plotSet->xValueForPlot(plot, k);
            // The base counts every series below, hidden ones included, so that a
            // series keeps its place when another is hidden.
            double base = 0;
            for (int below = 0; below < p; ++below)
                base += stackValue(m_plotSet->yValue(*plots[below], x));
            const double value = stackValue(m_plotSet->yValue(plot, x));
            result.push_back({p, k, m_plotSet->numericValueForPlot(plot, k), base, base + value});
        }
    }
    return result;
}

// Both label layout and painting subtract this padding, so it has to give the same answer for
// both; changing the axis position between them would shift the labels against the bars.
QMarginsF TVKStackedBarGraph::plotAreaPadding() const {
    double bottom = 20;
    if (m_plotSet->hasAnnotations()) bottom += 30;
    const double left = m_yAxisPosition == 1 ? 10 + kYLabelRoom : 10;
    const double right = m_yAxisPosition > 1 ? 10 + kYLabelRoom : 10;
    return QMarginsF(left, 5, right, bottom);
}

// Maps data to painter coordinates; y is subtracted from the bottom because the painter's y grows
// downwards. A negative length turns the axis over: with location 100 and length -100, y 0 gives a
// fraction of 1 and lands on the top edge. A zero length puts the point on the left or bottom edge
// instead of dividing by zero.
QPointF TVKStackedBarGraph::plotPoint(const QRectF& area, double x, double y) const {
    const double px = m_xRange.length != 0 ? area.left() + (x - m_xRange.location) / m_xRange.length * area.width()
                                           : area.left();
    const double py = m_yRange.length != 0 ? area.bottom() - (y - m_yRange.location) / m_yRange.length * area.height()
                                           : area.bottom();
    return {px, py};
}

// The order is the stacking order: bands, then grid, then bars, all clipped to the plot area. The
// clip is lifted before the axis labels, which lie outside that area. The title comes last and so
// stays readable over the bars. A set without labels leaves just the white background.
void TVKStackedBarGraph::draw(QPainter& painter, const QRectF& frame) const {
    painter.fillRect(frame, Qt::white);
    if (m_plotSet->plotLabels().isEmpty()) return;
    const QRectF area = frame.marginsRemoved(plotAreaPadding());
    painter.save();
    painter.setClipRect(area);
    drawHighlights(painter, area);
    drawGrid(painter, area);
    drawBars(painter, area);
    painter.restore();
    drawYLabels(painter, area);
    drawXLabels(painter, frame, area);
    drawTitle(painter, frame);
}

namespace {
QFont titleFont() {
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setBold(true);
    font.setPixelSize(12);
    return font;
}
}  // namespace

// setGraphTitle() leaves the ranges alone, so a new title gets its room only once setTitleRoom()
// is called with a width.
double TVKStackedBarGraph::calculatedTitleWidth() const {
    if (m_graphTitle.isEmpty()) return 0;
    return QFontMetricsF(titleFont()).horizontalAdvance(m_graphTitle) + 20;
}

void TVKStackedBarGraph::drawTitle(QPainter& painter, const QRectF& frame) const {
    if (m_graphTitle.isEmpty()) return;
    const QMarginsF padding = plotAreaPadding();
    const QFontMetricsF metrics(titleFont());
    // Displaced from the graph's lower left corner by the plot area's padding.
    const QPointF origin(frame.left() + padding.left() + 18, frame.bottom() - padding.bottom() - 9);
    painter.save();
    painter.setPen(m_fontColor);
    painter.setFont(titleFont());
    // drawText() takes a baseline, so the descent is taken off to rest the lowest parts of the
    // letters on the origin.
    painter.drawText(QPointF(origin.x(), origin.y() - metrics.descent()), m_graphTitle);
    painter.restore();
}

std::vector<int> TVKStackedBarGraph::xLabelIndices(const QRectF& frame) const {
    const qsizetype count = m_plotSet->plotLabels().size();
    if (count == 0) return {};
    const QRectF area = frame.marginsRemoved(plotAreaPadding());
    const QFontMetricsF metrics(xLabelFont());
    const double first = m_plotSet->numericValueForLabelIndex(0);
    const double last = m_plotSet->numericValueForLabelIndex(count - 1);
    const double span = plotPoint(area, last, 0).x() - plotPoint(area, first, 0).x();
    // The first label, with two spaces on either side, serves as the sample for the room one label
    // needs.
    const QString sample = QStringLiteral("  %1  ").arg(m_plotSet->formattedLabelAtIndex(0, false));
    const double room = tvk_graphs::labelRoom(int(count), span, metrics.horizontalAdvance(sample));
    return tvk_graphs::thinnedLabelIndices(int(count), room, area.width(), [&](int i) {
        // Centres are counted from the plot area's left edge, to match the area width passed along
        // with them.
        const double centre = plotPoint(area, m_plotSet->numericValueForLabelIndex(i), 0).x() - area.left();
        return tvk_graphs::LabelPlacement{centre, metrics.horizontalAdvance(m_plotSet->formattedLabelAtIndex(i, false))};
    });
}

// The axis line is drawn together with the labels: when no label is chosen, the line is left out
// too.
void TVKStackedBarGraph::drawXLabels(QPainter& painter, const QRectF& frame, const QRectF& area) const {
    const std::vector<int> indices = xLabelIndices(frame);
    if (indices.empty()) return;
    painter.save();
    painter.setPen(QPen(kGridColor, 0.75));
    painter.drawLine(QPointF(area.left(), area.bottom() + 2), QPointF(area.right(), area.bottom() + 2));
    painter.setPen(kXLabelColor);
    painter.setFont(xLabelFont());
    const QFontMetricsF metrics(xLabelFont());
    for (int i : indices) {
        const QString text = m_plotSet->formattedLabelAtIndex(i, false);
        const double centre = plotPoint(area, m_plotSet->numericValueForLabelIndex(i), 0).x();
        const double width = metrics.horizontalAdvance(text);
        painter.drawText(QRectF(centre - width / 2, area.bottom() + 4, width, metrics.height()), Qt::AlignCenter,
                         text);
    }
    painter.restore();
}

std::vector<std::pair<double, QString>> TVKStackedBarGraph::yAxisLabels() const {
    std::vector<std::pair<double, QString>> labels;
    const tvk_graphs::YGrid grid = tvk_graphs::yGrid(m_maximumY);
    if (m_yAxisPosition == 0 || !grid.hasLines()) return labels;
    const double top = std::fabs(m_yRange.length);
    const TVKHumanReadableNumberFormatter formatter;
    // The tiny factor keeps the topmost label when the product rounds up: 3 * 0.1 comes out just
    // above 0.3 and would fail a plain comparison.
    for (int i = 0; i * grid.interval <= std::min(top, grid.visibleLength) * (1 + 1e-12); ++i)
        labels.emplace_back(i * grid.interval, formatter.stringFromNumber(i * grid.interval));
    return labels;
}

void TVKStackedBarGraph::drawYLabels(QPainter& painter, const QRectF& area) const {
    const auto labels = yAxisLabels();
    if (labels.empty()) return;
    painter.save();
    painter.setPen(kYLabelColor);
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(12);
    painter.setFont(font);
    const bool left = m_yAxisPosition == 1;
    for (const auto& [value, text] : labels) {
        const double y = plotPoint(area, 0, value).y();
        // With labels on the left of a frame starting at 0, the plot area begins at 40 and the box
        // runs from 6 to 36, its text against the right edge. The box is 16 high and centred on
        // the grid line.
        const QRectF box = left ? QRectF(area.left() - kYLabelRoom - 4, y - 8, kYLabelRoom, 16)
                                : QRectF(area.right() + 4, y - 8, kYLabelRoom, 16);
        painter.drawText(box, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
    }
    painter.restore();
}

void TVKStackedBarGraph::drawHighlights(QPainter& painter, const QRectF& area) const {
    const double width = m_plotSet->highlightWidth().toDouble();
    // The length can be negative for an inverted axis, so its size is taken to get the top value.
    const double top = std::fabs(m_yRange.length);
    for (qsizetype i = 0; i < m_plotSet->plotLabels().size(); ++i) {
        if (!m_plotSet->highlightIndex(i)) continue;
        const double x = m_plotSet->numericValueForLabelIndex(i);
        const QPointF a = plotPoint(area, x - width / 2, 0);
        const QPointF b = plotPoint(area, x + width / 2, top);
        // The second corner lies above the first on an upright axis, which gives a negative
        // height; normalized() puts the corners in order.
        painter.fillRect(QRectF(a, b).normalized(), kHighlightColor);
    }
}

// Sets the pen without saving it and relies on the save and restore in draw(); drawBars() does the
// same.
void TVKStackedBarGraph::drawGrid(QPainter& painter, const QRectF& area) const {
    const tvk_graphs::YGrid grid = tvk_graphs::yGrid(m_maximumY);
    if (!grid.hasLines()) return;
    painter.setPen(QPen(kGridColor, 0.25));
    // 0.3 / 0.1 comes out just below 3, and the small addition stops floor() from dropping the
    // last line. The loop includes both ends, so 3 intervals give 4 lines.
    const int lines = int(std::floor(grid.visibleLength / grid.interval + 1e-9));
    for (int i = 0; i <= lines; ++i) {
        const double y = plotPoint(area, 0, i * grid.interval).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
}

void TVKStackedBarGraph::drawBars(QPainter& painter, const QRectF& area) const {
    // Bars fill three quarters of their slot: a slot of 0.8 gives a bar of 0.6, reaching 0.3 to
    // each side of its centre.
    const double half = drawnBarWidth() / 2;
    const QList<TVKPlotPtr>& plots = m_plotSet->plots();
    painter.setPen(Qt::NoPen);
    for (const TVKBarSegment& segment : segments()) {
        // Missing and zero values have equal ends and nothing to paint.
        if (segment.tip == segment.base) continue;
        const QRectF bar = QRectF(plotPoint(area, segment.location - half, segment.tip),
                                  plotPoint(area, segment.location + half, segment.base))
                               .normalized();
        // A plot without a colour is drawn grey. Any alpha the colour brings along is replaced by
        // the two set here.
        QColor color = m_plotSet->colorForPlot(*plots[segment.plotIndex]).value_or(QColor(Qt::gray));
        QColor pale = color;
        pale.setAlphaF(0.6f);
        color.setAlphaF(1.0f);
        // Paler at the foot, full at the tip.
        QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
        gradient.setColorAt(0, pale);
        gradient.setColorAt(1, color);
        painter.fillRect(bar, gradient);
    }
}
