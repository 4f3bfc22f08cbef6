#pragma once
// Shows a plot set as a pie: each x value a slice labelled with its whole per cent
// of the plot's sum, several plots as rings around the first, and a vertical legend
// beside it naming the x values in their colours. The view ("PieGraphView") is made
// on first use: the hosting view that paints the pie, with the legend at its right.
// The pie's measures follow the hosting view's size at every paint; the legend's
// series and names are rebuilt at every reload. Takes no pointer input. Main
// thread only.

#include "common/analytics/plots/tvk_plot.h"
#include "desktop/graphs/legend_view.h"
#include "platform/plot/pie_chart.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <vector>

class TVKPieGraphHostView;

class TVKPieGraphViewController : public QObject, public TVKLegendDelegate {
    Q_OBJECT
public:
    static constexpr int kLegendWidth = 160;

    explicit TVKPieGraphViewController(QObject* parent = nullptr);
    ~TVKPieGraphViewController() override;  // deletes its view

    // The view, made on first use; placing it in a layout keeps the controller its owner.
    QWidget* view();
    QWidget* hostView();
    TVKLegendView* legendView();

    const TVKPlotSet& plotSet() const { return m_plotSet; }
    void setPlotSet(const TVKPlotSet& plotSet);
    void reloadData();
    const QList<TVKPlotPtr>& legendPlots() const { return m_legendPlots; }

    // The pies, innermost first, as a hosting view of this size draws them; they read
    // this controller's plot set, so they must not outlive it.
    std::vector<platform::PieChart> graphForHostSize(QSizeF size);
    // Inside a graph of this frame.
    static QRectF plotArea(const QRectF& frame);
    // The pie's diameter in a hosting view of this size.
    static double diameter(QSizeF size);
    // How far from the centre a pie's labels stand, for a pie between these radii.
    static double labelRadius(double inner, double outer, bool singleSlice);
    // White "Helvetica Neue Bold" 16, made once for every pie.
    static const platform::PieChart::TextStyle& labelStyle();

    // Legend delegate.
    QList<TVKPlotPtr> plotsForLegend(TVKLegendView* legend) override;
    QColor colorForPlot(TVKLegendView* legend, const TVKPlotPtr& plot) override;

private:
    void loadView();
    platform::PieChart::DataSource dataSourceFor(const QString& identifier);
    QColor colorForXValue(const TVKXValue& x);
    void paintGraph(QPainter& painter, const QRectF& bounds);

    TVKPlotSet m_plotSet;
    QList<TVKPlotPtr> m_legendPlots;
    QPointer<QWidget> m_view;
    QPointer<TVKPieGraphHostView> m_hostView;
    QPointer<TVKLegendView> m_legendView;

    friend class TVKPieGraphHostView;
};
