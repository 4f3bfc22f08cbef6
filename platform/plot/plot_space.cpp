/*
 * Converts between data values and plot-area points by linear interpolation over the two ranges,
 * turning y over because Qt's y grows downward. The setters return early on an equal value, so
 * setting the same range twice doesn't run the change handler a second time.
 */
#include "platform/plot/plot_space.h"

namespace platform::plot {

void PlotSpace::setXRange(const PlotRange& range) {
    if (range == m_xRange) return;
    m_xRange = range;
    changed();
}

void PlotSpace::setYRange(const PlotRange& range) {
    if (range == m_yRange) return;
    m_yRange = range;
    changed();
}

void PlotSpace::setPlotAreaSize(const QSizeF& size) {
    if (size == m_areaSize) return;
    m_areaSize = size;
    changed();
}

void PlotSpace::changed() const {
    if (m_onChange) m_onChange();
}

QPointF PlotSpace::plotAreaPointForPlotPoint(double x, double y) const {
    const double w = m_areaSize.width(), h = m_areaSize.height();
    const double px = m_xRange.length != 0 ? (x - m_xRange.location) / m_xRange.length * w : 0.0;
    // With the range {10, 20}, height 100 and y = 15 this gives 100 - 5 / 20 * 100 = 75.
    const double py = m_yRange.length != 0 ? h - (y - m_yRange.location) / m_yRange.length * h : h;
    return {px, py};
}

QPointF PlotSpace::plotPointForPlotAreaPoint(const QPointF& point) const {
    const double w = m_areaSize.width(), h = m_areaSize.height();
    const double x = w != 0 ? m_xRange.location + point.x() / w * m_xRange.length : m_xRange.location;
    const double y = h != 0 ? m_yRange.location + (h - point.y()) / h * m_yRange.length : m_yRange.location;
    return {x, y};
}

}  // namespace platform::plot
