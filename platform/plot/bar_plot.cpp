#include "platform/plot/bar_plot.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace platform::plot {

double BarPlot::baseOf(qsizetype index) const { return m_barBasesVary ? cachedNumber(Base, index) : m_baseValue; }

std::optional<QRectF> BarPlot::barRect(qsizetype index) const {
    const PlotSpace* space = plotSpace();
    if (!space) return std::nullopt;
    const double location = cachedNumber(Location, index);
    const double tip = cachedNumber(Tip, index);
    const double base = baseOf(index);
    if (!std::isfinite(location) || !std::isfinite(tip) || !std::isfinite(base)) return std::nullopt;
    const double half = m_barWidth / 2;
    QRectF rect =
        QRectF(space->plotAreaPointForPlotPoint(location - half, tip), space->plotAreaPointForPlotPoint(location + half, base))
            .normalized();
    if (m_alignsToPixels) {
        const double left = std::round(rect.left()), right = std::round(rect.right());
        const double top = std::round(rect.top()), bottom = std::round(rect.bottom());
        rect = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    return rect;
}

std::optional<qsizetype> BarPlot::recordIndexForPoint(const QPointF& point) const {
    // The bar drawn last lies on top.
    for (qsizetype i = numberOfRecords() - 1; i >= 0; --i) {
        const std::optional<QRectF> rect = barRect(i);
        if (rect && rect->width() > 0 && rect->height() > 0 && rect->contains(point)) return i;
    }
    return std::nullopt;
}

std::optional<QPointF> BarPlot::dataLabelAnchor(qsizetype index) const {
    const PlotSpace* space = plotSpace();
    if (!space) return std::nullopt;
    const double location = cachedNumber(Location, index);
    const double tip = cachedNumber(Tip, index);
    if (!std::isfinite(location) || !std::isfinite(tip)) return std::nullopt;
    return space->plotAreaPointForPlotPoint(location, tip);
}

namespace {

// Qt's raster engine hands a fill of more than about a hundred spans to its thread
// pool. A narrow antialiased bar gives up to three short spans a row, so a tall one
// cost far more in hand-overs than in filling: thousands of bars took a tenth of a
// second. Filled a few device rows at a time, each fill stays on this thread.
constexpr int kDeviceRowsPerFill = 24;

// Fills the rect in slices cut on whole device rows: every pixel lies in one slice
// and gets the same coverage as from one fill of the whole rect.
void fillInRowSlices(QPainter& painter, const QRectF& rect, const QBrush& brush, const QTransform& device) {
    const double top = device.m22() * rect.top() + device.dy();
    const double bottom = device.m22() * rect.bottom() + device.dy();
    double y = rect.top();
    for (double row = std::floor(top) + kDeviceRowsPerFill; row < bottom; row += kDeviceRowsPerFill) {
        const double cut = (row - device.dy()) / device.m22();
        painter.fillRect(QRectF(rect.left(), y, rect.width(), cut - y), brush);
        y = cut;
    }
    painter.fillRect(QRectF(rect.left(), y, rect.width(), rect.bottom() - y), brush);
}

}  // namespace

void BarPlot::drawInContext(QPainter& painter) {
    Layer::drawInContext(painter);
    if (!plotSpace() || numberOfRecords() == 0) return;
    QBrush brush;
    // A sliced bar's gradient still runs over the whole bar: the unit square's
    // gradient moved onto the bar by the brush transform.
    QBrush sliceBrush;
    if (m_fill.gradient) {
        const double radians = m_fill.gradientAngle * M_PI / 180.0;
        const double dx = std::cos(radians) / 2, dy = std::sin(radians) / 2;
        QLinearGradient gradient(QPointF(0.5 - dx, 0.5 + dy), QPointF(0.5 + dx, 0.5 - dy));
        gradient.setColorAt(0, m_fill.gradientStart);
        gradient.setColorAt(1, m_fill.gradientEnd);
        sliceBrush = QBrush(gradient);
        // One brush for every bar: the gradient spans each bar's own rectangle.
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        brush = QBrush(gradient);
    } else {
        brush = QBrush(m_fill.color);
        sliceBrush = brush;
    }
    painter.save();
    const bool outline = m_lineColor.isValid() && m_lineColor.alpha() > 0;
    painter.setPen(outline ? QPen(m_lineColor, 1) : QPen(Qt::NoPen));
    painter.setBrush(brush);
    const QTransform device = painter.deviceTransform();
    const bool slices = device.type() <= QTransform::TxScale && device.m22() > 0;
    const QRectF visible = bounds();
    for (qsizetype i = 0; i < numberOfRecords(); ++i) {
        const std::optional<QRectF> rect = barRect(i);
        if (!rect || rect->height() <= 0 || rect->width() <= 0) continue;
        if (rect->right() < visible.left() || rect->left() > visible.right()) continue;
        if (m_cornerRadius > 0) {
            painter.drawRoundedRect(*rect, m_cornerRadius, m_cornerRadius);
        } else if (outline) {
            painter.drawRect(*rect);
        } else if (slices && rect->height() * device.m22() > kDeviceRowsPerFill) {
            if (m_fill.gradient) sliceBrush.setTransform(QTransform(rect->width(), 0, 0, rect->height(), rect->x(), rect->y()));
            fillInRowSlices(painter, *rect, sliceBrush, device);
        } else {
            painter.fillRect(*rect, brush);
        }
    }
    painter.restore();
}

}  // namespace platform::plot
