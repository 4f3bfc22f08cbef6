#pragma once
// The view that hosts an XY graph and follows the pointer for it. Every move goes
// to the graph's plots, top plot first, which name the record under the pointer to
// their delegates (the hover tooltips), and to the graph's layers that respond to
// the pointer (the event markers), each entered and exited once per stay. The view
// announces when it is hidden, so that open tooltips close. Main thread only.

#include "desktop/graphs/graph_responder.h"
#include "platform/plot/hosting_view.h"
#include "platform/plot/plot.h"
#include "platform/plot/xy_graph.h"

class TVKGraphHostingView;

// A pointer move as the plots' delegates see it: the location in the hosting
// view's coordinates.
struct TVKMouseEvent {
    QPointF locationInView;
    TVKGraphHostingView* view = nullptr;
};

// The delegate of a plot that wants pointer moves; both answers are optional.
class TVKPlotMouseEventDelegate : public platform::plot::PlotDelegate {
public:
    // The pointer is over the plot's record; true when handled, so that the plots
    // below are not asked.
    virtual bool tvk_plot(platform::plot::Plot& plot, qsizetype recordIndex, const TVKMouseEvent& event);
    // The pointer is over none of the plot's records.
    virtual void tvk_mouseMovedOutsideOfPlot(platform::plot::Plot& plot, const TVKMouseEvent& event);
};

// The pointer at a point of the graph layer's coordinates: the plots are asked
// from the last added to the first, until one handles the move.
bool tvk_pointingDeviceMouseMovedEvent(platform::plot::XYGraph& graph, const TVKMouseEvent& event, const QPointF& pointInGraph);
// One plot: false when it is not in a graph, is hidden, has no mouse delegate, or
// its record under the point (if any) was not handled.
bool tvk_pointingDeviceMouseMovedEvent(platform::plot::Plot& plot, const TVKMouseEvent& event, const QPointF& pointInGraph);

class TVKGraphHostingView : public platform::plot::GraphHostingView {
    Q_OBJECT
public:
    explicit TVKGraphHostingView(QWidget* parent = nullptr);

    // The responder layer last entered; null when none.
    TVKGraphResponder* currentResponder() const { return m_currentResponder; }

    // The routing of one move, a point in the view's coordinates.
    void delegateMouseMovedForEvent(const TVKMouseEvent& event);
    void delegateMouseMovedToGraphRespondersWithPoint(const QPointF& point);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void forgetCurrentResponder();

    // Kept alive while current, though a rebuilt graph drops its layers.
    platform::plot::LayerPtr m_currentResponderLayer;
    TVKGraphResponder* m_currentResponder = nullptr;
};
