/*
 * Draws a plot's records as an optional area, a line over it and symbols on top. drawInContext
 * turns the records into points once, with NaN standing for a record that has none, and hands the
 * same vector to drawDenseColumns or drawPaths; when the former returns false, the latter does the
 * work. The symbols come from a cache that refreshSymbolsIfStale fills from the data source, so
 * code reading m_symbols has to call it first.
 */
#include "platform/plot/scatter_plot.h"

#include "platform/foundation/guarded_call.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::plot {

std::optional<QPointF> ScatterPlot::plotAreaPointForRecord(qsizetype index) const {
    const PlotSpace* space = plotSpace();
    if (!space) return std::nullopt;
    const double x = cachedNumber(FieldX, index);
    const double y = cachedNumber(FieldY, index);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return space->plotAreaPointForPlotPoint(x, y);
}

// The cache is stale when displayRequests() has moved on or the record count differs. Stamp and
// size are set before the source is asked, so a source that calls symbolForRecord while answering
// finds the cache current and gets what is filled so far instead of recursing.
void ScatterPlot::refreshSymbolsIfStale() const {
    if (m_symbolsReadAt == displayRequests() && m_symbols.size() == static_cast<std::size_t>(numberOfRecords())) return;
    m_symbolsReadAt = displayRequests();
    m_symbols.assign(static_cast<std::size_t>(numberOfRecords()), std::nullopt);
    auto* source = dynamic_cast<ScatterPlotDataSource*>(dataSource());
    if (!source) return;
    for (qsizetype i = 0; i < numberOfRecords(); ++i)
        m_symbols[static_cast<std::size_t>(i)] =
            guarded("ScatterPlotDataSource::symbolForScatterPlot", [&] { return source->symbolForScatterPlot(*this, i); });
}

std::optional<PlotSymbol> ScatterPlot::symbolForRecord(qsizetype index) const {
    if (index < 0 || index >= numberOfRecords()) return std::nullopt;
    refreshSymbolsIfStale();
    return m_symbols[static_cast<std::size_t>(index)];
}

// Compares squared distances, which order points as distances do without a square root. The strict
// < keeps the lowest index among equally near records, and records without a point are passed
// over.
std::optional<qsizetype> ScatterPlot::indexOfVisiblePointClosestToPlotAreaPoint(const QPointF& point) const {
    std::optional<qsizetype> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < numberOfRecords(); ++i) {
        const std::optional<QPointF> p = plotAreaPointForRecord(i);
        if (!p) continue;
        const double dx = p->x() - point.x();
        const double dy = p->y() - point.y();
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

std::optional<qsizetype> ScatterPlot::recordIndexForPoint(const QPointF& plotAreaPoint) const {
    return indexOfVisiblePointClosestToPlotAreaPoint(plotAreaPoint);
}

namespace {

// Premultiplied ARGB times an 8-bit factor, per channel.
inline quint32 byteMul(quint32 x, quint32 a) {
    // Two channels are multiplied at once, 16 bits apart so that their products can't run into
    // each other. Adding t >> 8 and 0x80 before the shift divides by 255 with rounding: 200 * 128
    // = 25600, plus 100 plus 128 is 25828, and >> 8 gives 100.
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    // The other two channels end up in the high byte of their 16 bits, which is already their
    // place in the result, so they are masked but not shifted back.
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Source over, both premultiplied.
inline void blend(quint32& dst, quint32 src) { dst = src + byteMul(dst, 255 - qAlpha(src)); }

// Blends a premultiplied colour over rows [top, bottom) of one pixel column, the
// partly covered end pixels by their share.
void fillColumnSpan(QImage& image, int column, double top, double bottom, quint32 colour) {
    top = std::max(top, 0.0);
    bottom = std::min(bottom, double(image.height()));
    // A NaN limit fails this comparison too, so it returns before the casts to int.
    if (!(bottom > top)) return;
    const int first = int(std::floor(top));
    const int last = int(std::ceil(bottom)) - 1;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<quint32*>(image.bits()) + column;
    for (int y = first; y <= last; ++y) {
        // For top 2.25 and bottom 4.5 the rows 2, 3 and 4 get 0.75, 1 and 0.5.
        const double cover = std::min(bottom, y + 1.0) - std::max(top, double(y));
        quint32& dst = pixels[y * stride];
        if (cover >= 1) blend(dst, colour);
        else if (cover > 0) blend(dst, byteMul(colour, quint32(std::lround(cover * 255))));
    }
}

}  // namespace

// Dense means at least one finite record for two device pixels: a plot 300 wide at scale 2 has 600
// pixels and turns dense at 300 records. The count ignores where the records fall on the x axis.
bool ScatterPlot::drawsDense(double scale) const {
    qsizetype finite = 0;
    for (qsizetype i = 0; i < numberOfRecords(); ++i)
        if (std::isfinite(cachedNumber(FieldX, i)) && std::isfinite(cachedNumber(FieldY, i))) ++finite;
    return finite > 1 && finite * 2 >= bounds().width() * scale;
}

void ScatterPlot::drawPaths(QPainter& painter, const std::vector<QPointF>& points) const {
    const bool drawsLine = m_lineStyle.color.isValid() && m_lineStyle.width > 0;
    const bool drawsArea = m_areaFill.isValid();
    // Runs of records with a point; a record without one starts a new run.
    QPainterPath line;
    QPainterPath area;
    const double baseY = plotSpace()->plotAreaPointForPlotPoint(0, m_areaBaseValue).y();
    QPolygonF run;
    run.reserve(qsizetype(points.size()) + 2);
    auto flush = [&] {
        if (run.isEmpty()) return;
        // The line takes the run before the two base corners are appended, or it would be stroked
        // down to the base and back.
        if (drawsLine) line.addPolygon(run);
        if (drawsArea) {
            const double firstX = run.first().x();
            const double lastX = run.last().x();
            run.append({lastX, baseY});
            run.append({firstX, baseY});
            area.addPolygon(run);
            area.closeSubpath();
        }
        run.clear();
    };
    for (const QPointF& p : points) {
        if (std::isfinite(p.x())) run.append(p);
        else flush();
    }
    flush();

    if (drawsArea) painter.fillPath(area, m_areaFill);
    if (drawsLine) {
        QPen pen(m_lineStyle.color, m_lineStyle.width);
        pen.setCapStyle(Qt::FlatCap);
        if (m_lineStyle.miterLimit <= 1) {
            pen.setJoinStyle(Qt::BevelJoin);
        } else {
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(m_lineStyle.miterLimit);
        }
        painter.strokePath(line, pen);
    }
}

bool ScatterPlot::drawDenseColumns(QPainter& painter, const std::vector<QPointF>& points) const {
    const QTransform transform = painter.deviceTransform();
    // QTransform's types are ordered, so this turns away rotation, shear and projection, and the
    // sign tests turn away mirroring; the caller then draws paths.
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m22() <= 0) return false;
    const double scale = transform.m11();
    const QRectF area = bounds();
    const int width = int(std::ceil(area.width() * scale));
    const int height = int(std::ceil(area.height() * scale));
    if (width <= 0 || height <= 0) return true;

    // The vertical extent of the line in every pixel column, in image pixels.
    const double inf = std::numeric_limits<double>::infinity();
    // These start values mark an untouched column: top > bottom holds until the first mark, and
    // the drawing loop below skips such columns.
    std::vector<double> top(std::size_t(width), inf), bottom(std::size_t(width), -inf);
    auto toImage = [&](const QPointF& p) { return QPointF((p.x() - area.left()) * scale, (p.y() - area.top()) * scale); };
    auto mark = [&](int column, double y0, double y1) {
        if (column < 0 || column >= width) return;
        top[std::size_t(column)] = std::min({top[std::size_t(column)], y0, y1});
        bottom[std::size_t(column)] = std::max({bottom[std::size_t(column)], y0, y1});
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x())) continue;
        QPointF a = toImage(points[i]);
        const bool hasNext = i + 1 < points.size() && std::isfinite(points[i + 1].x());
        const bool hasPrevious = i > 0 && std::isfinite(points[i - 1].x());
        // The segment that ends here was marked in the previous round, so the last point of a
        // longer run adds nothing.
        if (!hasNext) {
            if (!hasPrevious) mark(int(std::floor(a.x())), a.y(), a.y());  // a lone point
            continue;
        }
        QPointF b = toImage(points[i + 1]);
        if (b.x() < a.x()) std::swap(a, b);
        const int first = std::max(0, int(std::floor(a.x())));
        const int last = std::min(width - 1, int(std::floor(b.x())));
        const double dx = b.x() - a.x();
        for (int c = first; c <= last; ++c) {
            const double x0 = std::max(double(c), a.x());
            const double x1 = std::min(c + 1.0, b.x());
            // The line's heights where it enters and leaves the column. From (2.5, 10) to (4.5,
            // 30), column 2 gets 10 to 15, column 3 gets 15 to 25 and column 4 gets 25 to 30. A
            // vertical step has dx 0 and gives its column the full height without dividing.
            const double y0 = dx > 0 ? a.y() + (x0 - a.x()) / dx * (b.y() - a.y()) : a.y();
            const double y1 = dx > 0 ? a.y() + (x1 - a.x()) / dx * (b.y() - a.y()) : b.y();
            mark(c, y0, y1);
        }
    }

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    int left = width, right = -1;
    const double baseY = (plotSpace()->plotAreaPointForPlotPoint(0, m_areaBaseValue).y() - area.top()) * scale;
    const quint32 fill = m_areaFill.isValid() ? qPremultiply(m_areaFill.rgba()) : 0;
    const quint32 stroke = m_lineStyle.color.isValid() ? qPremultiply(m_lineStyle.color.rgba()) : 0;
    const double halfWidth = m_lineStyle.width * scale / 2;
    for (int c = 0; c < width; ++c) {
        if (top[std::size_t(c)] > bottom[std::size_t(c)]) continue;
        left = std::min(left, c);
        right = c;
        // Taking min and max with the base lets the fill hang down from a line above the base or
        // reach up to it from a line below. It goes in before the stroke, so the line stays on
        // top.
        if (fill) fillColumnSpan(image, c, std::min(top[std::size_t(c)], baseY), std::max(bottom[std::size_t(c)], baseY), fill);
        if (stroke && halfWidth > 0)
            fillColumnSpan(image, c, top[std::size_t(c)] - halfWidth, bottom[std::size_t(c)] + halfWidth, stroke);
    }
    if (right < left) return true;
    const QRect source(left, 0, right - left + 1, height);
    // Just the span from the first to the last marked column is drawn; dividing by scale turns
    // image pixels back into the layer's units.
    painter.drawImage(QRectF(area.left() + left / scale, area.top(), source.width() / scale, height / scale), image, source);
    return true;
}

void ScatterPlot::drawInContext(QPainter& painter) {
    Layer::drawInContext(painter);
    if (!plotSpace() || numberOfRecords() == 0) return;

    std::vector<QPointF> points(static_cast<std::size_t>(numberOfRecords()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (qsizetype i = 0; i < numberOfRecords(); ++i)
        points[std::size_t(i)] = plotAreaPointForRecord(i).value_or(QPointF(nan, nan));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool drawsLine = m_lineStyle.color.isValid() && m_lineStyle.width > 0;
    if (drawsLine || m_areaFill.isValid()) {
        const double scale = painter.deviceTransform().m11();
        if (!(drawsDense(scale > 0 ? scale : 1) && drawDenseColumns(painter, points))) drawPaths(painter, points);
    }

    refreshSymbolsIfStale();
    for (qsizetype i = 0; i < numberOfRecords(); ++i) {
        const std::optional<PlotSymbol>& symbol = m_symbols[static_cast<std::size_t>(i)];
        const QPointF& centre = points[std::size_t(i)];
        if (!symbol || !std::isfinite(centre.x())) continue;
        const QSizeF size = symbol->size;
        const QRectF box(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
        // Brush and pen are set for each drawn symbol, even to none, or the previous symbol's
        // would carry over.
        painter.setBrush(symbol->fill.isValid() ? QBrush(symbol->fill) : QBrush(Qt::NoBrush));
        painter.setPen(symbol->lineColor.isValid() ? QPen(symbol->lineColor, symbol->lineWidth) : QPen(Qt::NoPen));
        painter.drawEllipse(box);
    }
    painter.restore();
}

}  // namespace platform::plot
