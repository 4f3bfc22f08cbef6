#pragma once
// An XY graph: a layer with its own padding around the plot area frame, whose
// padding surrounds the plot area. The plot area holds, bottom to top, the major
// grid lines of both axes, the plots in the order they were added (cut to the
// area), and the two axes with their labels (which may hang outside the area).
// Layer annotations stand at a point of the graph's bounds.

#include "platform/plot/axis.h"
#include "platform/plot/plot.h"
#include "platform/plot/plot_space.h"

#include <QMarginsF>

#include <memory>
#include <vector>

namespace platform::plot {

// A content layer held at a unit point of the graph's bounds ((0, 1): bottom left),
// moved by a displacement (Qt coordinates: positive y is down); the content's own
// anchor point is the point that lands there.
struct LayerAnnotation {
    LayerPtr content;
    QPointF anchor{0, 0};
    QPointF displacement;
    QPointF contentAnchorPoint{0.5, 0.5};
};
using LayerAnnotationPtr = std::shared_ptr<LayerAnnotation>;

class XYGraph : public Layer {
public:
    explicit XYGraph(const QRectF& frame = QRectF());
    ~XYGraph() override;

    QMarginsF padding() const { return m_padding; }
    void setPadding(const QMarginsF& padding);
    QMarginsF plotAreaPadding() const { return m_plotAreaPadding; }
    void setPlotAreaPadding(const QMarginsF& padding);

    Layer* plotAreaFrame() const { return m_plotAreaFrame.get(); }
    // The plot area's layer: plot-area points are in its coordinates.
    Layer* plotArea() const { return m_plotArea.get(); }
    PlotSpace& defaultPlotSpace() { return m_plotSpace; }
    const PlotSpace& defaultPlotSpace() const { return m_plotSpace; }
    Axis& xAxis() { return *m_xAxis; }
    Axis& yAxis() { return *m_yAxis; }

    // Plots in the order of their addition; a later one draws above an earlier one.
    void addPlot(const PlotPtr& plot);
    const std::vector<PlotPtr>& allPlots() const { return m_plots; }
    Plot* plotWithIdentifier(const QString& identifier) const;

    void addAnnotation(const LayerAnnotationPtr& annotation);
    void removeAnnotation(const LayerAnnotationPtr& annotation);
    const std::vector<LayerAnnotationPtr>& annotations() const { return m_annotations; }

    // Every plot reads its records again; fixed-interval axes relabel.
    void reloadData();

    // Places the annotations.
    void layoutSublayers() override;

protected:
    void boundsDidChange() override;

private:
    void updateFrames();

    QMarginsF m_padding;
    QMarginsF m_plotAreaPadding;
    PlotSpace m_plotSpace;
    LayerPtr m_plotAreaFrame;
    LayerPtr m_plotArea;
    LayerPtr m_grid;
    LayerPtr m_plotGroup;
    std::shared_ptr<Axis> m_xAxis;
    std::shared_ptr<Axis> m_yAxis;
    std::vector<PlotPtr> m_plots;
    std::vector<LayerAnnotationPtr> m_annotations;
};

}  // namespace platform::plot
