// The derivations of a plot set: top n plots with the rest as "Other", top n x
// values with the rest under "kTVKOtherName", all plots combined into one, and the
// plots of given names.
#include "common/analytics/plots/tvk_plot.h"

#include <algorithm>

using platform::Decimal;

TVKPlotSet TVKPlotSet::withSettingsFrom(const TVKPlotSet& source) {
    TVKPlotSet set;
    set.m_sortStyle = source.m_sortStyle;
    set.m_invertYAxis = source.m_invertYAxis;
    set.m_skipZeroValues = source.m_skipZeroValues;
    set.m_showHours = source.m_showHours;
    set.m_dateZoneName = source.m_dateZoneName;
    set.m_yFormatter = source.m_yFormatter;
    set.m_yDetailFormatter = source.m_yDetailFormatter;
    set.m_highlightTest = source.m_highlightTest;
    set.m_annotations = source.m_annotations;
    set.m_imagesByKeyPtr = source.m_imagesByKeyPtr;
    set.m_maskedImageValues = source.m_maskedImageValues;
    set.m_colorsByValue = source.m_colorsByValue;
    set.m_palette = source.m_palette;
    return set;
}

TVKPlotSet TVKPlotSet::plotSetWithPlotCount(qsizetype n) {
    if (m_largestPlotCount == n) {
        TVKPlotSet set = withSettingsFrom(*this);
        for (const auto& plot : m_plots) set.addPlot(plot);
        set.m_largestPlotCount = n;
        return set;
    }
    QList<std::pair<double, TVKPlotPtr>> bySum;
    for (const auto& plot : m_plots) bySum.append({plot->sum().toDouble(), plot});
    std::stable_sort(bySum.begin(), bySum.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    TVKPlotSet set = withSettingsFrom(*this);
    const qsizetype k = std::min(n, bySum.size());
    for (qsizetype i = 0; i < k; ++i) set.addPlot(bySum.at(i).second);
    if (k < bySum.size()) {
        QList<TVKPlotPtr> rest;
        for (qsizetype i = k; i < bySum.size(); ++i) rest << bySum.at(i).second;
        TVKPlotValues values;
        for (const TVKXValue& x : xAxis()) values.insert(x, ySum(x, rest));
        auto other = set.addPlot(otherName(), std::move(values));
        if (!m_palette.isEmpty()) other->setColor(m_palette.last());
    }
    return set;
}

TVKPlotSet TVKPlotSet::plotSetWithValueCount(qsizetype n) {
    QList<std::pair<double, TVKXValue>> bySum;
    for (const TVKXValue& x : m_xValues) bySum.append({ySum(x).toDouble(), x});
    std::stable_sort(bySum.begin(), bySum.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    TVKPlotSet set = withSettingsFrom(*this);
    const qsizetype k = std::min(n, bySum.size());
    for (const auto& plot : m_plots) {
        if (k == bySum.size()) {
            set.addPlot(plot);
            continue;
        }
        TVKPlotValues kept;
        for (qsizetype i = 0; i < k; ++i)
            if (const auto v = plot->value(bySum.at(i).second)) kept.insert(bySum.at(i).second, *v);
        Decimal rest;
        for (qsizetype i = k; i < bySum.size(); ++i)
            if (const auto v = plot->value(bySum.at(i).second)) rest += *v;
        kept.insert(TVKXValue(kTVKOtherName), rest);
        plot->setValues(std::move(kept));
        set.addPlot(plot);
    }
    return set;
}

TVKPlotSet TVKPlotSet::plotSetByCombiningPlotsIntoPlotNamed(const QString& name) const {
    TVKPlotSet set = withSettingsFrom(*this);
    TVKPlotValues combined;
    for (const auto& plot : m_plots)
        for (auto it = plot->values().constBegin(); it != plot->values().constEnd(); ++it) combined[it.key()] += it.value();
    set.addPlot(name, std::move(combined));
    return set;
}

TVKPlotSet TVKPlotSet::plotSetWithNamedPlots(const QSet<QString>& names) const {
    TVKPlotSet set = withSettingsFrom(*this);
    for (const auto& plot : m_plots)
        if (names.contains(plot->name())) set.addPlot(plot);
    return set;
}
