/*
 * Builds the layer tree of a graph and keeps its geometry, plot space and axes in step. Padding
 * and bounds changes go through updateFrames, which sizes the nested layers from the outside in
 * and passes the plot area's size to the shared plot space. On a change the space calls the
 * handler set in the constructor, which marks plots and axes for layout and relabels the axes.
 * Annotations are placed apart from this, in layoutSublayers.
 */
#include "platform/plot/xy_graph.h"

#include <QPainter>

namespace platform::plot {

namespace {

// Draws the major grid lines of the graph's axes.
class GridLayer : public Layer {
public:
    explicit GridLayer(std::vector<Axis*> axes) : m_axes(std::move(axes)) { setAnchorPoint({0, 0}); }
    void drawInContext(QPainter& painter) override {
        for (const Axis* axis : m_axes) axis->drawGridLines(painter);
    }

private:
    // Not owned: the graph holds the axes, and they have to live as long as this layer can draw.
    std::vector<Axis*> m_axes;
};

LayerPtr plainLayer() {
    auto layer = std::make_shared<Layer>();
    layer->setAnchorPoint({0, 0});
    return layer;
}

}  // namespace

XYGraph::XYGraph(const QRectF& frame)
    : m_plotAreaFrame(plainLayer()),
      m_plotArea(plainLayer()),
      m_plotGroup(plainLayer()),
      m_xAxis(std::make_shared<Axis>(Axis::Coordinate::X, &m_plotSpace)),
      m_yAxis(std::make_shared<Axis>(Axis::Coordinate::Y, &m_plotSpace)) {
    setAnchorPoint({0, 0});
    m_grid = std::make_shared<GridLayer>(std::vector<Axis*>{m_xAxis.get(), m_yAxis.get()});
    m_plotGroup->setMasksToBounds(true);
    addSublayer(m_plotAreaFrame);
    m_plotAreaFrame->addSublayer(m_plotArea);
    m_plotArea->addSublayer(m_grid);
    m_plotArea->addSublayer(m_plotGroup);
    m_plotArea->addSublayer(m_xAxis);
    m_plotArea->addSublayer(m_yAxis);
    m_plotSpace.setChangeHandler([this] {
        for (const PlotPtr& plot : m_plots) plot->setNeedsLayout();
        m_xAxis->relabel();
        m_yAxis->relabel();
        m_xAxis->setNeedsLayout();
        m_yAxis->setNeedsLayout();
    });
    setFrame(frame);
    updateFrames();
}

// The handler captures this and uses the plots and axes, whose members are destroyed before
// m_plotSpace; clearing it keeps a late change from reaching them.
XYGraph::~XYGraph() { m_plotSpace.setChangeHandler(nullptr); }

void XYGraph::setPadding(const QMarginsF& padding) {
    m_padding = padding;
    updateFrames();
}

void XYGraph::setPlotAreaPadding(const QMarginsF& padding) {
    m_plotAreaPadding = padding;
    updateFrames();
}

void XYGraph::boundsDidChange() { updateFrames(); }

void XYGraph::updateFrames() {
    // Runs from the constructor's setFrame too, before the parts exist.
    if (!m_plotArea || !m_xAxis) return;
    const QRectF frameRect = bounds().marginsRemoved(m_padding);
    // Padding wider than the bounds gives a negative size, such as 100 - 60 - 60 = -20, which
    // expandedTo raises to 0.
    m_plotAreaFrame->setFrame(QRectF(frameRect.topLeft(), frameRect.size().expandedTo(QSizeF(0, 0))));
    // A 400 x 300 graph with padding 10 and area padding 20 on all sides has a 380 x 280 frame
    // and, at (20, 20) in it, a 340 x 240 area.
    const QRectF areaRect = QRectF(QPointF(0, 0), m_plotAreaFrame->bounds().size()).marginsRemoved(m_plotAreaPadding);
    const QRectF area(areaRect.topLeft(), areaRect.size().expandedTo(QSizeF(0, 0)));
    m_plotArea->setFrame(area);
    const QRectF local(QPointF(0, 0), area.size());
    // A new size runs the change handler from here, before the layers below have their new frames;
    // an equal size doesn't run it.
    m_plotSpace.setPlotAreaSize(area.size());
    for (Layer* layer : {m_grid.get(), m_plotGroup.get(), static_cast<Layer*>(m_xAxis.get()), static_cast<Layer*>(m_yAxis.get())})
        layer->setFrame(local);
    for (const PlotPtr& plot : m_plots) plot->setFrame(local);
    setNeedsLayout();
}

void XYGraph::addPlot(const PlotPtr& plot) {
    if (!plot) return;
    plot->setPlotSpace(&m_plotSpace);
    plot->setAnchorPoint({0, 0});
    plot->setFrame(QRectF(QPointF(0, 0), m_plotArea->bounds().size()));
    m_plots.push_back(plot);
    m_plotGroup->addSublayer(plot);
}

Plot* XYGraph::plotWithIdentifier(const QString& identifier) const {
    for (const PlotPtr& plot : m_plots)
        if (plot->identifier() == identifier) return plot.get();
    return nullptr;
}

void XYGraph::addAnnotation(const LayerAnnotationPtr& annotation) {
    if (!annotation) return;
    m_annotations.push_back(annotation);
    if (annotation->content) addSublayer(annotation->content);
    setNeedsLayout();
}

void XYGraph::removeAnnotation(const LayerAnnotationPtr& annotation) {
    // Null entries are kept out by addAnnotation, so a null argument erases nothing.
    std::erase(m_annotations, annotation);
    if (annotation && annotation->content) annotation->content->removeFromSuperlayer();
}

void XYGraph::reloadData() {
    for (const PlotPtr& plot : m_plots) plot->reloadData();
    m_xAxis->relabel();
    m_yAxis->relabel();
    setNeedsLayout();
}

void XYGraph::layoutSublayers() {
    const QRectF b = bounds();
    for (const LayerAnnotationPtr& annotation : m_annotations) {
        if (!annotation->content) continue;
        // In a 400 x 300 graph with bounds from (0, 0), anchor (0, 1) and displacement (10, -20)
        // give (10, 280).
        const QPointF at(b.left() + annotation->anchor.x() * b.width(), b.top() + annotation->anchor.y() * b.height());
        annotation->content->setAnchorPoint(annotation->contentAnchorPoint);
        annotation->content->setPosition(at + annotation->displacement);
    }
}

}  // namespace platform::plot
