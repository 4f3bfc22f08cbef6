/*
 * Turns tick values into positions in the plot area, draws the axis line, ticks and grid lines
 * there, and places the labels. Ticks, grid lines and fixed-interval labels share
 * effectiveTickLocations, and areaPosition maps each value, so they line up. Ticks and grid lines
 * are worked out anew at each drawing, but labels are stored: after a change of interval, range or
 * label style they stay as they were until relabel is called.
 */
#include "platform/plot/axis.h"

#include <QPainter>

#include <cmath>

namespace platform::plot {

AxisLabel AxisLabel::text(const QString& text, const TextStyle& style, double tickLocation, double offset) {
    return {std::make_shared<TextLayer>(text, style), tickLocation, offset};
}

// The space is held as a plain pointer and used without a null test, so it must exist and outlive
// the axis.
Axis::Axis(Coordinate coordinate, PlotSpace* space) : m_coordinate(coordinate), m_space(space) { setAnchorPoint({0, 0}); }

// Switching to FixedInterval replaces the present labels at once; switching to None leaves them in
// place, as relabel then returns early.
void Axis::setLabelingPolicy(LabelingPolicy policy) {
    m_policy = policy;
    relabel();
}

void Axis::setAxisLabels(std::vector<AxisLabel> labels) {
    // The old contents are detached first, or they would remain sublayers after the list forgets
    // them.
    for (const AxisLabel& label : m_labels)
        if (label.content) label.content->removeFromSuperlayer();
    m_labels = std::move(labels);
    for (const AxisLabel& label : m_labels)
        if (label.content) addSublayer(label.content);
    setNeedsLayout();
}

PlotRange Axis::axisRange() const { return m_coordinate == Coordinate::X ? m_space->xRange() : m_space->yRange(); }

// The mapping takes a pair, so the other coordinate is passed as 0 and its result ignored.
double Axis::areaPosition(double value) const {
    const QPointF p = m_coordinate == Coordinate::X ? m_space->plotAreaPointForPlotPoint(value, 0)
                                                    : m_space->plotAreaPointForPlotPoint(0, value);
    return m_coordinate == Coordinate::X ? p.x() : p.y();
}

std::vector<double> Axis::effectiveTickLocations() const {
    const PlotRange range = axisRange();
    std::vector<double> ticks;
    if (m_policy == LabelingPolicy::None) {
        for (double t : majorTickLocations)
            if (range.contains(t)) ticks.push_back(t);
        return ticks;
    }
    // Written as a negated comparison so that NaN is refused as well.
    if (!(majorIntervalLength > 0) || !std::isfinite(majorIntervalLength)) return ticks;
    const PlotRange visible = visibleRange.value_or(range);
    const double low = std::max(visible.minLimit(), range.minLimit());
    const double high = std::min(visible.maxLimit(), range.maxLimit());
    if (!(high >= low)) return ticks;
    // Ticks stand on whole multiples of the interval counted from the visible start.
    const double start = visible.minLimit();
    const double tolerance = majorIntervalLength * 1e-9;
    // Index of the first tick at or after `low`. With a visible start of 5, a plot range of 12 to
    // 40 and an interval of 10, 0.7 rounds up to 1 and the ticks are 15, 25 and 35, if the visible
    // range reaches that far. The small subtraction keeps a quotient like 3.0000000001 at 3, where
    // rounding up would skip a tick.
    const double first = std::ceil((low - start) / majorIntervalLength - 1e-9);
    for (double k = first;; ++k) {
        // Multiplied out each time, because repeated adding would pile up rounding errors.
        const double t = start + k * majorIntervalLength;
        // The tolerance keeps a last tick that rounding puts just past the end.
        if (t > high + tolerance) break;
        ticks.push_back(t);
        if (ticks.size() > 10000) break;  // a guard against a degenerate interval
    }
    return ticks;
}

double Axis::axisLinePosition() const {
    const QSizeF size = m_space->plotAreaSize();
    if (m_coordinate == Coordinate::X) {
        const double edge = constraint.edge == Constraint::Lower ? size.height() : 0.0;
        // y grows downward here, so moving up means subtracting: in an area 200 high, Lower with
        // offset 10 gives 190, and offset -10 gives 210, below the area.
        return edge - constraint.offset;
    }
    const double edge = constraint.edge == Constraint::Lower ? 0.0 : size.width();
    return edge + constraint.offset;
}

void Axis::relabel() {
    // Keeps caller-made labels from being overwritten under None.
    if (m_policy != LabelingPolicy::FixedInterval) return;
    std::vector<AxisLabel> labels;
    if (labelTextStyle) {
        for (double t : effectiveTickLocations()) {
            // Without a formatter QString::number gives six significant digits, so 1234567 reads
            // "1.23457e+06".
            const QString text = labelFormatter ? labelFormatter(t) : QString::number(t);
            labels.push_back(AxisLabel::text(text, *labelTextStyle, t, labelOffset));
        }
    }
    setAxisLabels(std::move(labels));
}

void Axis::layoutSublayers() {
    const double line = axisLinePosition();
    // Labels stand on the tick side; an x axis without a direction labels below, a
    // y axis to the left.
    const bool positive = tickDirection == TickDirection::Positive;
    for (const AxisLabel& label : m_labels) {
        if (!label.content) continue;
        const double along = areaPosition(label.tickLocation);
        if (m_coordinate == Coordinate::X) {
            // Centres the label on its tick and puts its near edge at the offset. With the line at
            // 190 and offset 5, the top edge lies at 195, or for Positive the bottom edge at 185.
            label.content->setAnchorPoint({0.5, positive ? 1.0 : 0.0});
            label.content->setPosition({along, positive ? line - label.offset : line + label.offset});
        } else {
            label.content->setAnchorPoint({positive ? 0.0 : 1.0, 0.5});
            label.content->setPosition({positive ? line + label.offset : line - label.offset, along});
        }
    }
}

void Axis::drawInContext(QPainter& painter) {
    const QSizeF size = m_space->plotAreaSize();
    const double line = axisLinePosition();
    painter.save();
    if (axisLineStyle.isVisible()) {
        painter.setPen(QPen(axisLineStyle.color, axisLineStyle.width));
        if (m_coordinate == Coordinate::X) painter.drawLine(QPointF(0, line), QPointF(size.width(), line));
        else painter.drawLine(QPointF(line, 0), QPointF(line, size.height()));
    }
    if (majorTickLineStyle.isVisible() && majorTickLength > 0) {
        painter.setPen(QPen(majorTickLineStyle.color, majorTickLineStyle.width));
        // Outward is down for an x axis, left for a y axis; no direction: both ways.
        double from = -majorTickLength / 2, to = majorTickLength / 2;
        if (tickDirection == TickDirection::Negative) from = -majorTickLength, to = 0;
        if (tickDirection == TickDirection::Positive) from = 0, to = majorTickLength;
        for (double t : effectiveTickLocations()) {
            const double along = areaPosition(t);
            if (m_coordinate == Coordinate::X) painter.drawLine(QPointF(along, line - from), QPointF(along, line - to));
            else painter.drawLine(QPointF(line + from, along), QPointF(line + to, along));
        }
    }
    painter.restore();
}

// Lines span the whole plot area, wherever the constraint puts the axis line.
void Axis::drawGridLines(QPainter& painter) const {
    if (!majorGridLineStyle.isVisible()) return;
    const QSizeF size = m_space->plotAreaSize();
    painter.save();
    painter.setPen(QPen(majorGridLineStyle.color, majorGridLineStyle.width));
    for (double t : effectiveTickLocations()) {
        const double along = areaPosition(t);
        if (m_coordinate == Coordinate::X) painter.drawLine(QPointF(along, 0), QPointF(along, size.height()));
        else painter.drawLine(QPointF(0, along), QPointF(size.width(), along));
    }
    painter.restore();
}

}  // namespace platform::plot
