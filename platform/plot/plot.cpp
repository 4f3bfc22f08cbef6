/*
 * Copies a data source's records into the plot and places their label layers. reloadData() fills
 * one column of numbers per field and one label slot per record, then marks layout and display as
 * needed; a later layout pass positions the labels through the subclass's dataLabelAnchor().
 * Changed data shows after another reloadData().
 */
#include "platform/plot/plot.h"

#include "platform/foundation/guarded_call.h"

#include <cmath>
#include <limits>

namespace platform::plot {

LayerPtr PlotDataSource::dataLabelForPlot(const Plot&, qsizetype) { return nullptr; }

Plot::Plot() { setAnchorPoint({0, 0}); }

void Plot::reloadData() {
    // The old labels must leave the layer tree first, or they would still be drawn after the list
    // is cleared.
    for (const LayerPtr& label : m_dataLabels)
        if (label) label->removeFromSuperlayer();
    m_dataLabels.clear();
    m_fields.assign(static_cast<std::size_t>(numberOfFields()), {});
    // A data source that throws gives no records, no value (NaN) or no label.
    m_records = m_dataSource ? std::max<qsizetype>(0, guarded("PlotDataSource::numberOfRecordsForPlot",
                                                              [&] { return m_dataSource->numberOfRecordsForPlot(*this); }))
                             : 0;
    for (int field = 0; field < numberOfFields(); ++field) {
        std::vector<double>& values = m_fields[static_cast<std::size_t>(field)];
        values.resize(static_cast<std::size_t>(m_records));
        for (qsizetype i = 0; i < m_records; ++i)
            values[static_cast<std::size_t>(i)] = guarded(
                "PlotDataSource::numberForPlot", [&] { return m_dataSource->numberForPlot(*this, field, i); },
                std::numeric_limits<double>::quiet_NaN());
    }
    if (m_dataSource) {
        // One slot per record, null where there is no label, so a slot's index is its record.
        m_dataLabels.resize(static_cast<std::size_t>(m_records));
        for (qsizetype i = 0; i < m_records; ++i) {
            LayerPtr label =
                guarded("PlotDataSource::dataLabelForPlot", [&] { return m_dataSource->dataLabelForPlot(*this, i); });
            if (!label) continue;
            m_dataLabels[static_cast<std::size_t>(i)] = label;
            addSublayer(label);
        }
    }
    setNeedsLayout();
    setNeedsDisplay();
}

double Plot::cachedNumber(int field, qsizetype index) const {
    if (field < 0 || field >= static_cast<int>(m_fields.size()) || index < 0 || index >= m_records)
        return std::numeric_limits<double>::quiet_NaN();
    return m_fields[static_cast<std::size_t>(field)][static_cast<std::size_t>(index)];
}

void Plot::layoutSublayers() {
    for (std::size_t i = 0; i < m_dataLabels.size(); ++i) {
        const LayerPtr& label = m_dataLabels[i];
        if (!label) continue;
        const std::optional<QPointF> anchor = dataLabelAnchor(static_cast<qsizetype>(i));
        // Hidden rather than removed, so the label can return at a later layout.
        label->setHidden(!anchor);
        if (!anchor) continue;
        label->setAnchorPoint({0.5, 1});
        // The label's lower centre sits at its position, and smaller y is higher: an anchor at y
        // 80 with offset 5 puts the label's bottom at 75.
        label->setPosition(QPointF(anchor->x(), anchor->y() - m_labelOffset));
    }
}

}  // namespace platform::plot
