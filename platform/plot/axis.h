#pragma once
// An axis of an XY graph: a layer over the plot area that draws the axis line and
// its major ticks, holds its labels as sublayers and tells the grid where its major
// grid lines go. Labels are either made by the caller (a content layer at a tick
// location) or, at a fixed interval, texts of the axis's formatter.

#include "platform/plot/plot_layer.h"
#include "platform/plot/plot_space.h"
#include "platform/plot/text_layer.h"

#include <QColor>

#include <functional>
#include <optional>
#include <vector>

namespace platform::plot {

// An invalid colour or a width of 0 draws nothing.
struct LineStyle {
    double width = 0;
    QColor color;
    bool isVisible() const { return width > 0 && color.isValid() && color.alpha() > 0; }
};

// A caller-made label: its content (a text layer or any layer) stands at the tick
// location, offset from the axis line outward (below an x axis, beside a y axis).
struct AxisLabel {
    LayerPtr content;
    double tickLocation = 0;
    double offset = 0;

    static AxisLabel text(const QString& text, const TextStyle& style, double tickLocation, double offset);
};

class Axis : public Layer {
public:
    enum class Coordinate { X, Y };
    enum class LabelingPolicy { None, FixedInterval };
    enum class TickDirection { None, Negative, Positive };
    // The axis line is held at an edge of the plot area: Lower is the bottom edge of
    // an x axis (the left edge of a y axis), Upper the top (right); the offset moves
    // it toward the upper side (negative: below, or to the left).
    struct Constraint {
        enum Edge { Lower, Upper } edge = Lower;
        double offset = 0;
    };

    Axis(Coordinate coordinate, PlotSpace* space);

    Coordinate coordinate() const { return m_coordinate; }

    LineStyle axisLineStyle;
    LineStyle majorTickLineStyle;
    LineStyle majorGridLineStyle;
    double majorTickLength = 3;
    TickDirection tickDirection = TickDirection::None;
    Constraint constraint;

    LabelingPolicy labelingPolicy() const { return m_policy; }
    void setLabelingPolicy(LabelingPolicy policy);
    // Fixed interval: ticks, grid lines and labels every interval inside the visible
    // range (the whole plot range when none); an interval of 0 or less gives none.
    double majorIntervalLength = 0;
    std::optional<PlotRange> visibleRange;
    // Fixed-interval labels: none without a text style.
    std::optional<TextStyle> labelTextStyle;
    std::function<QString(double)> labelFormatter;
    double labelOffset = 0;

    // Caller-made labels (policy None); replaces the previous ones.
    const std::vector<AxisLabel>& axisLabels() const { return m_labels; }
    void setAxisLabels(std::vector<AxisLabel> labels);
    // Caller-given tick locations (policy None); none by default.
    std::vector<double> majorTickLocations;

    // The tick locations in effect, inside the plot range.
    std::vector<double> effectiveTickLocations() const;
    // Where the axis line lies: a y in the plot area for an x axis, an x for a y axis.
    double axisLinePosition() const;
    // Rebuilds the fixed-interval labels (after ranges or styles changed).
    void relabel();

    void drawInContext(QPainter& painter) override;
    void drawGridLines(QPainter& painter) const;

protected:
    void layoutSublayers() override;

private:
    double areaPosition(double value) const;  // along the axis, in the plot area
    PlotRange axisRange() const;

    Coordinate m_coordinate;
    PlotSpace* m_space;
    LabelingPolicy m_policy = LabelingPolicy::None;
    std::vector<AxisLabel> m_labels;
};

}  // namespace platform::plot
