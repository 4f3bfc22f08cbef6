/*
 * Routes pointer movement over a hosted graph along two paths. Plots are asked, from the last one
 * backwards, whether the point falls on a record, and the delegate's answer decides whether the
 * search ends there. Layers that are responders get enter and exit calls as the layer under the
 * pointer changes, with one current responder remembered at a time. Leaving the view ends both:
 * the responder is told to exit and the plots get a point outside.
 */
#include "desktop/graphs/graph_hosting_view.h"

#include "desktop/graphs/graph_notifications.h"
#include "platform/foundation/notification_center.h"

#include <QCursor>
#include <QMouseEvent>

using platform::plot::Layer;
using platform::plot::Plot;
using platform::plot::XYGraph;

// False lets the search go on to the plots behind.
bool TVKPlotMouseEventDelegate::tvk_plot(Plot&, qsizetype, const TVKMouseEvent&) { return false; }

void TVKPlotMouseEventDelegate::tvk_mouseMovedOutsideOfPlot(Plot&, const TVKMouseEvent&) {}

bool tvk_pointingDeviceMouseMovedEvent(XYGraph& graph, const TVKMouseEvent& event, const QPointF& pointInGraph) {
    // A copy: a delegate may rebuild the graph while it is asked.
    const std::vector<platform::plot::PlotPtr> plots = graph.allPlots();
    // Plots added later are asked first. Those before the one that accepts hear nothing of this
    // move, not even that the pointer is outside them.
    for (auto it = plots.rbegin(); it != plots.rend(); ++it)
        if (tvk_pointingDeviceMouseMovedEvent(**it, event, pointInGraph)) return true;
    return false;
}

bool tvk_pointingDeviceMouseMovedEvent(Plot& plot, const TVKMouseEvent& event, const QPointF& pointInGraph) {
    Layer* area = plot.plotAreaLayer();
    if (!plot.plotSpace() || !area || plot.isHidden()) return false;
    // The delegate is held under another interface; one that does not also implement this one
    // makes the plot take no part in hovering.
    auto* delegate = dynamic_cast<TVKPlotMouseEventDelegate*>(plot.delegate());
    if (!delegate) return false;
    Layer* root = area;
    while (root->superlayer()) root = root->superlayer();
    // The incoming point is in the coordinates of the topmost layer, while records are looked up
    // in those of the plot area.
    const QPointF point = area->convertPointFromLayer(pointInGraph, root);
    const std::optional<qsizetype> record = plot.recordIndexForPoint(point);
    if (!record) {
        delegate->tvk_mouseMovedOutsideOfPlot(plot, event);
        return false;
    }
    return delegate->tvk_plot(plot, *record, event);
}

TVKGraphHostingView::TVKGraphHostingView(QWidget* parent) : GraphHostingView(parent) {}

void TVKGraphHostingView::mouseMoveEvent(QMouseEvent* event) {
    GraphHostingView::mouseMoveEvent(event);
    // Moves count only while the window is the active one.
    if (!isActiveWindow()) return;
    const QPointF point = event->position();
    delegateMouseMovedForEvent({point, this});
    delegateMouseMovedToGraphRespondersWithPoint(point);
}

void TVKGraphHostingView::leaveEvent(QEvent* event) {
    GraphHostingView::leaveEvent(event);
    forgetCurrentResponder();
    // The plots see a point outside the view, so their delegates close what they opened.
    QPointF outside = mapFromGlobal(QCursor::pos().toPointF());
    // A leave can arrive while the cursor is still within the rectangle, for example when another
    // window covers it. The point (-1, -1) then stands in, so that plots do not find a record
    // under it.
    if (rect().contains(outside.toPoint())) outside = QPointF(-1, -1);
    delegateMouseMovedForEvent({outside, this});
}

void TVKGraphHostingView::hideEvent(QHideEvent* event) {
    GraphHostingView::hideEvent(event);
    platform::NotificationCenter::defaultCenter().post(TVKGraphWillHideNotification, this,
                                                       QVariant::fromValue(static_cast<QObject*>(this)));
}

void TVKGraphHostingView::delegateMouseMovedForEvent(const TVKMouseEvent& event) {
    // This shared pointer keeps the graph alive through the call, even if a delegate replaces it.
    const platform::plot::LayerPtr graph = hostedGraph();
    auto* xyGraph = dynamic_cast<XYGraph*>(graph.get());
    if (!xyGraph) return;
    tvk_pointingDeviceMouseMovedEvent(*xyGraph, event, convertPointToGraph(event.locationInView));
}

void TVKGraphHostingView::delegateMouseMovedToGraphRespondersWithPoint(const QPointF& point) {
    const platform::plot::LayerPtr graph = hostedGraph();
    TVKGraphResponder* candidate = nullptr;
    Layer* candidateLayer = nullptr;
    if (graph) {
        // The hit may be a part of a responder, such as the picture inside an annotation, so the
        // search climbs to the nearest layer that is one.
        for (Layer* layer = graph->hitTest(point); layer; layer = layer->superlayer()) {
            if (auto* responder = dynamic_cast<TVKGraphResponder*>(layer)) {
                candidate = responder;
                candidateLayer = layer;
                break;
            }
        }
    }
    // Moves within the same responder stop here, so it gets one enter call and not one per move.
    if (candidate == m_currentResponder) return;
    forgetCurrentResponder();
    if (!candidate) return;
    // The responder pointer owns nothing; holding its layer keeps it valid until the exit call,
    // even if the graph drops the layer.
    m_currentResponderLayer = candidateLayer->shared_from_this();
    m_currentResponder = candidate;
    candidate->mouseEnteredGraphLayer();
}

void TVKGraphHostingView::forgetCurrentResponder() {
    TVKGraphResponder* responder = m_currentResponder;
    // The fields are emptied before the callback, so a call back into this method finds no
    // responder and cannot send a second exit. The local pointer keeps the layer alive until the
    // callback returns.
    const platform::plot::LayerPtr keep = std::move(m_currentResponderLayer);
    m_currentResponder = nullptr;
    m_currentResponderLayer.reset();
    if (responder) responder->mouseExitedGraphLayer();
}
