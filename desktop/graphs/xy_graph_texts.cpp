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

std::optional<QString> stackTotalLabel(const TVKPlotSet& plotSet, const TVKXValue& x) {
    const platform::Decimal sum = plotSet.ySum(x);
    if (sum.isNaN() || sum.isZero()) return std::nullopt;
    if (plotSet.yFormatter()) return plotSet.yFormatter()(sum);
    return sum.toString();
}

bool keepsDataLabel(qsizetype labelCount, bool atLargestValue, double widestLabel, double labelDistance) {
    if (labelCount < 2 || atLargestValue) return true;
    return widestLabel <= labelDistance;
}

void registerThemeFaces() {
    // The theme registers its stand-ins when it makes its first font.
    (void)tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 12);
}

}  // namespace tvk_graphs
