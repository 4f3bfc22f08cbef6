#pragma once
// What an XY graph says in words about its plot set: the lines of a hover tooltip,
// the series its legend lists and, for readers, every figure it draws.

#include "common/analytics/plots/tvk_plot.h"

#include <QStringList>

#include <optional>

namespace tvk_graphs {

// Top to bottom: the series' own tooltip lines (or its name), the x value in long
// form, the detail text of the series' value at x.
QStringList tooltipLines(const TVKPlotSet& plotSet, const TVKPlot& plot, const TVKXValue& x);

// The series that are not hidden, in the set's order.
QList<TVKPlotPtr> legendPlots(const TVKPlotSet& plotSet);

// The figures the graph draws, as a reader hears them: each x label with the value of
// every shown series there ("Dec 11: $12" for one series, "Dec 11: Alpha $12,
// Beta $3" for more), the labels in the graph's order, separated by "; ".
QString figuresInWords(TVKPlotSet& plotSet);

// The label above a stack: the sum at x, by the set's y formatter (or as plain
// text); none for a sum of 0.
std::optional<QString> stackTotalLabel(const TVKPlotSet& plotSet, const TVKXValue& x);

// Data labels are drawn only when the widest one fits between two neighbouring
// labels, except the one at the largest value, which is always kept.
bool keepsDataLabel(qsizetype labelCount, bool atLargestValue, double widestLabel, double labelDistance);

// Makes the theme's stand-ins for its face names known (once), so that the plot
// layer, which resolves face names itself, draws them and not a fallback face.
void registerThemeFaces();

}  // namespace tvk_graphs
