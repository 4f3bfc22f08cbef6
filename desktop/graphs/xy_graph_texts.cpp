/*
 * Puts a plot set into words by asking it for formatted values and joining them. legendPlots
 * decides which series count as shown, and figuresInWords walks the x labels over that same list,
 * so legend and reader agree. Nothing is kept between calls.
 */
#include "desktop/graphs/xy_graph_texts.h"

#include "desktop/kit/theme/theme.h"

namespace tvk_graphs {

QStringList tooltipLines(const TVKPlotSet& plotSet, const TVKPlot& plot, const TVKXValue& x) {
    QStringList lines = plot.tooltipValues();
    if (lines.isEmpty()) lines << plot.name();
    lines << plotSet.formattedXValue(x, true) << plotSet.formattedYDetailValue(plot, x);
    return lines;
}

QList<TVKPlotPtr> legendPlots(const TVKPlotSet& plotSet) {
    QList<TVKPlotPtr> plots;
    for (const TVKPlotPtr& plot : plotSet.plots())
        if (!plot->isHidden()) plots << plot;
    return plots;
}

QString figuresInWords(TVKPlotSet& plotSet) {
    const QList<TVKPlotPtr> plots = legendPlots(plotSet);
    QStringList points;
    for (const TVKXValue& x : plotSet.plotLabels()) {
        QStringList figures;
        for (const TVKPlotPtr& plot : plots) {
            // A skipped value draws no point: nothing to read either.
            if (const auto v = plotSet.yValue(*plot, x); !v || v->isNaN()) continue;
            const QString figure = plotSet.formattedYValue(*plot, x);
            // The count is of shown series, not of those with a value at this x, so names do not
            // come and go between points.
            figures << (plots.size() == 1 ? figure : plot->displayName() + QLatin1Char(' ') + figure);
        }
        // An x at which every shown series is skipped gives no entry rather than a bare label.
        if (!figures.isEmpty())
            points << plotSet.formattedXValue(x, false) + QStringLiteral(": ") + figures.join(QStringLiteral(", "));
    }
    return points.join(QStringLiteral("; "));
}

std::optional<QString> stackTotalLabel(const TVKPlotSet& plotSet, const TVKXValue& x) {
    const platform::Decimal sum = plotSet.ySum(x);
    if (sum.isNaN() || sum.isZero()) return std::nullopt;
    if (plotSet.yFormatter()) return plotSet.yFormatter()(sum);
    return sum.toString();
}

bool keepsDataLabel(qsizetype labelCount, bool atLargestValue, double widestLabel, double labelDistance) {
    // With fewer than two labels there is no neighbour to run into, so the distance is not looked
    // at.
    if (labelCount < 2 || atLargestValue) return true;
    return widestLabel <= labelDistance;
}

void registerThemeFaces() {
    // The theme registers its stand-ins when it makes its first font.
    (void)tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 12);
}

}  // namespace tvk_graphs
