/*
 * Computes the line and area graph's measures, record values and symbols, and decides how it
 * answers the pointer, all from its arguments. Nothing is kept between calls: the controller
 * stores padding and title width and passes them back in. The span comes first, since both of
 * those derive from it, and the x range then needs both. For the pointer, the hit box yields the
 * spot, and whether there is a spot feeds the hover decision.
 */
#include "desktop/graphs/line_graph_rules.h"

#include "desktop/graphs/xy_graph_view_controller.h"

#include <limits>

namespace tvk_graphs {

LineGraphMeasures lineGraphMeasures(double minimumX, double maximumX, qsizetype labelCount) {
    LineGraphMeasures measures;
    measures.span = minimumX < maximumX ? maximumX - minimumX : 1;
    // Labels from x 0 to 10, five of them, give a padding of 2; the floor of one label prevents a
    // division by zero.
    measures.padding = measures.span / double(std::max<qsizetype>(labelCount, 1));
    return measures;
}

double titleWidthInXUnits(double titlePoints, double hostWidth, double span, double previous) {
    // Written as a negation so that a NaN width also keeps the previous value. A 50 point title on
    // a 400 point host with span 10 takes 1.25 units.
    if (!(hostWidth > 0)) return previous;
    return titlePoints / hostWidth * span;
}

PlotRange lineGraphXRange(double minimumX, double maximumX, double padding, double titleWidth) {
    const double location = minimumX - padding - titleWidth;
    // The second member is a length, not an end: 0 to 10 with padding 2 and title 1.25 starts at
    // -3.25 and runs 15.25, ending at 12.
    return {location, maximumX + padding - location};
}

bool skipsSymbolDrawing(const TVKPlotSet& plotSet) {
    for (const TVKPlotPtr& plot : plotSet.plots())
        if (plot->values().size() > kMaximumValuesWithSymbols) return true;
    return false;
}

void throwUnrecognizedField(long field, long index) { throw TVKGraphingError::unrecognizedField(int(field), qsizetype(index)); }

double lineGraphValue(TVKPlotSet& plotSet, const TVKPlot& plot, qsizetype record, int field, bool areaGraph) {
    if (field != platform::plot::ScatterPlot::FieldX && field != platform::plot::ScatterPlot::FieldY)
        throwUnrecognizedField(field, long(record));
    if (field == platform::plot::ScatterPlot::FieldX) return plotSet.numericValueForPlot(plot, record);

    const TVKXValue x = plotSet.xValueForPlot(plot, record);
    const std::optional<platform::Decimal> own = plotSet.yValue(plot, x);
    // The series' own gap wins over the stack: no sum of earlier series is returned where this one
    // has no value.
    if (!own || own->isNaN()) return std::numeric_limits<double>::quiet_NaN();
    double y = own->toDouble();
    if (!areaGraph) return y;
    for (const TVKPlotPtr& earlier : plotSet.plots()) {
        // Compared by address, so the plot must be the set's own object; a copy would match
        // nothing and add up every series. With 2, 3 and 4 at one x, the third series yields 9.
        if (earlier.get() == &plot) break;
        const std::optional<platform::Decimal> v = plotSet.yValue(*earlier, x);
        if (v && !v->isNaN()) y += v->toDouble();
    }
    return y;
}

std::optional<platform::plot::PlotSymbol> lineGraphSymbol(bool skipSymbols, const QColor& plotColor, bool highlighted) {
    if (skipSymbols) return std::nullopt;
    platform::plot::PlotSymbol symbol;
    symbol.size = QSizeF(kLineSymbolSize, kLineSymbolSize);
    symbol.fill = plotColor;
    symbol.lineColor = highlighted ? QColor::fromRgbF(0.96f, 0.94f, 0.87f, 1.0f) : QColor::fromRgbF(1, 1, 1, 0.8f);
    return symbol;
}

QRectF symbolHitBox(const QPointF& centre, const std::optional<platform::plot::PlotSymbol>& symbol) {
    const QSizeF size = symbol ? symbol->size : QSizeF(0, 0);
    const double width = size.width() + 2 * kSymbolHitMargin;
    const double height = size.height() + 2 * kSymbolHitMargin;
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

std::optional<QPointF> spotOverSymbol(const QPointF& pointer, const QPointF& centre,
                                      const std::optional<platform::plot::PlotSymbol>& symbol) {
    const QRectF box = symbolHitBox(centre, symbol);
    if (!box.contains(pointer)) return std::nullopt;
    // For a 7 x 7 symbol centred at (50, 50) the box spans 44.5 to 55.5, so the spot is (50,
    // 43.5).
    return QPointF(box.center().x(), box.top() - 1);
}

HoverDecision lineGraphHover(bool isScatterPlot, bool overSymbol, bool isTooltipPlot, bool isTooltipIndex,
                             bool hasTooltipController) {
    if (!isScatterPlot) return {HoverAction::None, false};
    if (!overSymbol) return {isTooltipPlot && hasTooltipController ? HoverAction::Close : HoverAction::None, false};
    // Both must match: another record of the same plot falls through to Replace, which moves the
    // tooltip.
    if (isTooltipPlot && isTooltipIndex) return {HoverAction::Keep, true};
    return {HoverAction::Replace, false};
}

}  // namespace tvk_graphs
