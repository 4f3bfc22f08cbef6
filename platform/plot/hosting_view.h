#pragma once
// The widget that hosts a graph: a layer tree whose root fills the widget. It
// follows the pointer without a button pressed (subclasses route the moves) and
// tells its owner when its size changed.

#include "platform/plot/plot_layer.h"

#include <QWidget>

namespace platform::plot {

class GraphHostingView : public QWidget {
    Q_OBJECT
public:
    explicit GraphHostingView(QWidget* parent = nullptr);

    // The hosted graph's frame follows the widget's rectangle.
    const LayerPtr& hostedGraph() const { return m_hostedGraph; }
    void setHostedGraph(const LayerPtr& graph);

    // The widget's own coordinates are the root layer's.
    QPointF convertPointToGraph(const QPointF& point) const;

    // Draws the hosted graph into any painter (offscreen renders, benchmarks).
    void renderGraph(QPainter& painter);

Q_SIGNALS:
    void frameChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LayerPtr m_hostedGraph;
};

}  // namespace platform::plot
