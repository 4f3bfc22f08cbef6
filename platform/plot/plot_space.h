#pragma once
// Plot ranges and the plot space: where data values (plot units) land in a plot
// area. A range is a location and a length; a negative length runs downward (an
// inverted y axis). Qt coordinates: plot-area y grows downward, so y values rise
// toward the top of the area.

#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <functional>

namespace platform::plot {

struct PlotRange {
    double location = 0;
    double length = 0;

    double end() const { return location + length; }
    double minLimit() const { return std::min(location, end()); }
    double maxLimit() const { return std::max(location, end()); }
    bool contains(double value) const { return value >= minLimit() && value <= maxLimit(); }
    friend bool operator==(const PlotRange&, const PlotRange&) = default;
};

class PlotSpace {
public:
    PlotRange xRange() const { return m_xRange; }
    void setXRange(const PlotRange& range);
    PlotRange yRange() const { return m_yRange; }
    void setYRange(const PlotRange& range);

    // The plot area the space maps into; the graph keeps it current.
    QSizeF plotAreaSize() const { return m_areaSize; }
    void setPlotAreaSize(const QSizeF& size);

    // A data point as a point of the plot area; a range of length 0 maps to the
    // area's left (x) or bottom (y) edge.
    QPointF plotAreaPointForPlotPoint(double x, double y) const;
    // The data point at a plot-area point.
    QPointF plotPointForPlotAreaPoint(const QPointF& point) const;

    // Called after a range or the area changed (the graph lays its plots out again).
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

private:
    void changed() const;

    PlotRange m_xRange{0, 1};
    PlotRange m_yRange{0, 1};
    QSizeF m_areaSize;
    std::function<void()> m_onChange;
};

}  // namespace platform::plot
