#pragma once
// A plot of an XY graph: a layer over the whole plot area that draws the records
// its data source gives. Records are read at reloadData() and kept, so drawing
// and hit tests never call back into the data source.

#include "platform/plot/plot_layer.h"
#include "platform/plot/plot_space.h"

#include <QString>

#include <optional>
#include <vector>

namespace platform::plot {

class Plot;

// What a plot asks of its owner. A field value of NaN draws nothing for the record.
class PlotDataSource {
public:
    virtual ~PlotDataSource() = default;
    virtual qsizetype numberOfRecordsForPlot(const Plot& plot) = 0;
    virtual double numberForPlot(const Plot& plot, int field, qsizetype index) = 0;
    // A layer shown at the record (above a bar); none by default.
    virtual LayerPtr dataLabelForPlot(const Plot& plot, qsizetype index);
};

// The base of whatever a plot reports to about pointer moves; the graph views
// define what it is asked.
class PlotDelegate {
public:
    virtual ~PlotDelegate() = default;
};

class Plot : public Layer {
public:
    Plot();

    const QString& identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    PlotDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(PlotDataSource* source) { m_dataSource = source; }
    PlotDelegate* delegate() const { return m_delegate; }
    void setDelegate(PlotDelegate* delegate) { m_delegate = delegate; }

    // Set by the graph the plot is added to; null before.
    PlotSpace* plotSpace() const { return m_plotSpace; }
    void setPlotSpace(PlotSpace* space) { m_plotSpace = space; }
    // The layer whose coordinates are the plot area's (the plot's superlayer in a graph).
    Layer* plotAreaLayer() const { return superlayer(); }

    // The distance of data labels from their record's point, outward.
    double labelOffset() const { return m_labelOffset; }
    void setLabelOffset(double offset) { m_labelOffset = offset; }

    // Reads every record again from the data source.
    void reloadData();
    qsizetype numberOfRecords() const { return m_records; }
    // A cached field value; NaN outside the records or fields read.
    double cachedNumber(int field, qsizetype index) const;
    const std::vector<LayerPtr>& dataLabels() const { return m_dataLabels; }

    // The record at a point of the plot area, none when the point hits no record.
    virtual std::optional<qsizetype> recordIndexForPoint(const QPointF& plotAreaPoint) const = 0;

protected:
    // The fields the plot reads, in order (bars: location, tip, base).
    virtual int numberOfFields() const = 0;
    // Where a record's data label stands: the point its label's lower centre sits
    // on, in plot-area coordinates; none for no label.
    virtual std::optional<QPointF> dataLabelAnchor(qsizetype index) const = 0;
    void layoutSublayers() override;

private:
    QString m_identifier;
    PlotDataSource* m_dataSource = nullptr;
    PlotDelegate* m_delegate = nullptr;
    PlotSpace* m_plotSpace = nullptr;
    double m_labelOffset = 0;
    qsizetype m_records = 0;
    std::vector<std::vector<double>> m_fields;
    std::vector<LayerPtr> m_dataLabels;
};

using PlotPtr = std::shared_ptr<Plot>;

}  // namespace platform::plot
