/*
 * Shows one layer tree in a widget, giving it the widget's size when it is set and again on each
 * resize. Each paint lays the tree out and renders it over white.
 */
#include "platform/plot/hosting_view.h"

#include "platform/foundation/guarded_call.h"

#include <QPainter>
#include <QResizeEvent>

namespace platform::plot {

GraphHostingView::GraphHostingView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphHostingView::setHostedGraph(const LayerPtr& graph) {
    m_hostedGraph = graph;
    if (m_hostedGraph) {
        m_hostedGraph->setAnchorPoint({0, 0});
        m_hostedGraph->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    }
    update();
}

QPointF GraphHostingView::convertPointToGraph(const QPointF& point) const {
    if (!m_hostedGraph) return point;
    // Goes from the frame's origin to the bounds' origin: with the frame at (0, 0) and bounds
    // starting at (10, 0), point (5, 5) becomes (15, 5).
    return point - m_hostedGraph->frame().topLeft() + m_hostedGraph->bounds().topLeft();
}

void GraphHostingView::renderGraph(QPainter& painter) {
    if (!m_hostedGraph) return;
    // Pending layout has to be done first, or sublayers would be drawn at outdated places.
    m_hostedGraph->layoutIfNeeded();
    m_hostedGraph->render(painter);
}

void GraphHostingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The layers ask their delegates and data sources while drawing.
    guarded("GraphHostingView::paintEvent", [&] { renderGraph(painter); });
}

void GraphHostingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_hostedGraph) m_hostedGraph->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    Q_EMIT frameChanged();
}

}  // namespace platform::plot
