#include "platform/plot/scatter_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <limits>

namespace platform::plot {

std::optional<QPointF> ScatterPlot::plotAreaPointForRecord(qsizetype index) const
{
    const PlotSpace* space = plotSpace();
    if (!space) return std::nullopt;
    const double x = cachedNumber(FieldX, index);
    const double y = cachedNumber(FieldY, index);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return space->plotAreaPointForPlotPoint(x, y);
}

void ScatterPlot::refreshSymbolsIfStale() const
{
    if (m_symbolsReadAt == displayRequests() && m_symbols.size() == static_cast<std::size_t>(numberOfRecords()))
        return;
    m_symbolsReadAt = displayRequests();
    m_symbols.assign(static_cast<std::size_t>(numberOfRecords()), std::nullopt);
    auto* source = dynamic_cast<ScatterPlotDataSource*>(dataSource());
    if (!source) return;
    for (qsizetype i = 0; i < numberOfRecords(); ++i)
        m_symbols[static_cast<std::size_t>(i)] = source->symbolForScatterPlot(*this, i);
}

std::optional<PlotSymbol> ScatterPlot::symbolForRecord(qsizetype index) const
{
    if (index < 0 || index >= numberOfRecords()) return std::nullopt;
    refreshSymbolsIfStale();
    return m_symbols[static_cast<std::size_t>(index)];
}

std::optional<qsizetype> ScatterPlot::indexOfVisiblePointClosestToPlotAreaPoint(const QPointF& point) const
{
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

std::optional<qsizetype> ScatterPlot::recordIndexForPoint(const QPointF& plotAreaPoint) const
{
    return indexOfVisiblePointClosestToPlotAreaPoint(plotAreaPoint);
}

void ScatterPlot::drawInContext(QPainter& painter)
{
    Layer::drawInContext(painter);
    const PlotSpace* space = plotSpace();
    if (!space || numberOfRecords() == 0) return;

    const bool drawsLine = m_lineStyle.color.isValid() && m_lineStyle.width > 0;
    const bool drawsArea = m_areaFill.isValid();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    if (drawsLine || drawsArea) {
        // Runs of records with a point; a record without one starts a new run.
        QPainterPath line;
        QPainterPath area;
        const double baseY = space->plotAreaPointForPlotPoint(0, m_areaBaseValue).y();
        QPolygonF run;
        run.reserve(numberOfRecords() + 2);
        auto flush = [&] {
            if (run.isEmpty()) return;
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
        for (qsizetype i = 0; i < numberOfRecords(); ++i) {
            const std::optional<QPointF> p = plotAreaPointForRecord(i);
            if (p)
                run.append(*p);
            else
                flush();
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

    refreshSymbolsIfStale();
    for (qsizetype i = 0; i < numberOfRecords(); ++i) {
        const std::optional<PlotSymbol>& symbol = m_symbols[static_cast<std::size_t>(i)];
        if (!symbol) continue;
        const std::optional<QPointF> centre = plotAreaPointForRecord(i);
        if (!centre) continue;
        const QSizeF size = symbol->size;
        const QRectF box(centre->x() - size.width() / 2, centre->y() - size.height() / 2, size.width(), size.height());
        painter.setBrush(symbol->fill.isValid() ? QBrush(symbol->fill) : QBrush(Qt::NoBrush));
        painter.setPen(symbol->lineColor.isValid() ? QPen(symbol->lineColor, symbol->lineWidth) : QPen(Qt::NoPen));
        painter.drawEllipse(box);
    }
    painter.restore();
}

}  // namespace platform::plot
