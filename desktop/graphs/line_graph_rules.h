#pragma once
// The rules of the line and area graph as plain functions: its measures and x
// range, the value of a record (areas stack over the series before them), the
// symbol of a record, the box around a symbol that the pointer must hit, and what
// a pointer move over a plot does to the open tooltip.

#include "common/analytics/plots/tvk_plot.h"
#include "desktop/graphs/xy_axis_layout.h"
#include "platform/plot/scatter_plot.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <optional>

namespace tvk_graphs {

// Symbols are drawn only while no series has more values than this.
inline constexpr qsizetype kMaximumValuesWithSymbols = 61;
inline constexpr double kLineSymbolSize = 7;
// Room around a symbol that still counts as on it, on each side.
inline constexpr double kSymbolHitMargin = 2;
// The line graph's title stands this much further right than the bar graph's.
inline constexpr double kLineGraphTitleShift = 8;

struct LineGraphMeasures {
    double span = 1;  // x units from the first to the last label; 1 for a single x
    double padding = 1;  // room at both ends: span / number of labels
};

// Span = maximum - minimum when the minimum is smaller, else 1. No labels count as one.
LineGraphMeasures lineGraphMeasures(double minimumX, double maximumX, qsizetype labelCount);

// The title's width in points turned into x units over a host this wide; without a
// width yet the previous value stays.
double titleWidthInXUnits(double titlePoints, double hostWidth, double span, double previous);

// From minimum - padding - titleWidth to maximum + padding.
PlotRange lineGraphXRange(double minimumX, double maximumX, double padding, double titleWidth);

// Whether some series has more values than symbols are drawn for.
bool skipsSymbolDrawing(const TVKPlotSet& plotSet);

// Field 0: the numeric x of the series' k-th value; field 1: its y value, in an
// area graph plus the values at that x of every series before it (hidden ones
// included, missing ones as 0), so that the areas stack. A value the set skips is
// NaN (a gap). Any other field throws TVKGraphingError.
double lineGraphValue(TVKPlotSet& plotSet, const TVKPlot& plot, qsizetype record, int field, bool areaGraph);

// The exception for a field the graph does not know.
[[noreturn]] void throwUnrecognizedField(long field, long index);

// A 7 x 7 ellipse in the series' colour, outlined in white at 0.8 or, for a
// highlighted x (a weekend), in cream; none while symbols are skipped.
std::optional<platform::plot::PlotSymbol> lineGraphSymbol(bool skipSymbols, const QColor& plotColor, bool highlighted);

// The box the pointer must hit: the symbol's size + 4 centred on the record's point
// (4 x 4 without symbols). Plot-area coordinates, y down.
QRectF symbolHitBox(const QPointF& centre, const std::optional<platform::plot::PlotSymbol>& symbol);

// The spot just above the symbol, where a tooltip points (the box's middle x, one
// point above its top); none when the pointer misses the box.
std::optional<QPointF> spotOverSymbol(const QPointF& pointer, const QPointF& centre,
                                      const std::optional<platform::plot::PlotSymbol>& symbol);

// What one pointer move over a plot does to the tooltip.
enum class HoverAction {
    None,  // leave everything as it is
    Close,  // close the open tooltip
    Keep,  // the same point: the tooltip stays without being shown again
    Replace,  // close any open tooltip and show one for this plot and record
};

struct HoverDecision {
    HoverAction action = HoverAction::None;
    bool handled = false;  // whether the plots below need not be asked
};

// Only scatter plots take part. A move off the symbol closes the tooltip of that
// plot. Every answer but Keep lets the plots below be asked, so that a lower
// plot's symbol under the pointer takes the tooltip over.
HoverDecision lineGraphHover(bool isScatterPlot, bool overSymbol, bool isTooltipPlot, bool isTooltipIndex,
                             bool hasTooltipController);

}  // namespace tvk_graphs
