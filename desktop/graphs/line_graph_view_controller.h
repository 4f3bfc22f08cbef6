#pragma once
// The line and area graph: one line per series with a small round symbol on each
// value, or stacked filled areas, the first series on top. Resting the pointer on
// a symbol opens a tooltip naming the series, with the x value in long form and
// the y value in detail form. Main thread only.

#include "desktop/graphs/graph_hosting_view.h"
#include "desktop/graphs/graph_tooltip_window.h"
#include "desktop/graphs/xy_graph_view_controller.h"
#include "platform/plot/scatter_plot.h"

#include <memory>
#include <optional>

class TVKLineGraphViewController : public TVKXYGraphViewController,
                                   public platform::plot::ScatterPlotDataSource,
                                   public TVKPlotMouseEventDelegate {
    Q_OBJECT
public:
    explicit TVKLineGraphViewController(Layout layout = Layout::BarGraphView, QObject* parent = nullptr);
    ~TVKLineGraphViewController() override;

    // Symbols are switched off while some series has more than 61 values.
    void setPlotSet(const TVKPlotSet& plotSet) override;
    bool areaGraph() const { return m_areaGraph; }
    void setAreaGraph(bool on);

    // Room at both ends and for the title, in x units.
    double padding() const { return m_padding; }
    double titleWidth() const { return m_titleWidth; }
    bool skipSymbolDrawing() const { return m_skipSymbolDrawing; }

    // The spot just above the record's symbol in the plot area when the pointer is
    // on it (2 points of margin); none otherwise.
    std::optional<QPointF> eventIsOverSymbol(const TVKMouseEvent& event, const platform::plot::ScatterPlot& plot,
                                             qsizetype recordIndex) const;

    TVKGraphTooltipWindowController* tooltipController() const { return m_tooltipController.get(); }
    // The plot and record the open tooltip describes; null when none is open.
    platform::plot::Plot* plotForTooltip() const;
    qsizetype indexForTooltip() const { return m_indexForTooltip; }

    double numberForPlot(const platform::plot::Plot& plot, int field, qsizetype index) override;
    platform::plot::LayerPtr dataLabelForPlot(const platform::plot::Plot& plot, qsizetype index) override;
    std::optional<platform::plot::PlotSymbol> symbolForScatterPlot(const platform::plot::ScatterPlot& plot,
                                                                   qsizetype index) override;

    bool tvk_plot(platform::plot::Plot& plot, qsizetype recordIndex, const TVKMouseEvent& event) override;
    void tvk_mouseMovedOutsideOfPlot(platform::plot::Plot& plot, const TVKMouseEvent& event) override;

protected:
    void setupGraph() override;
    void configurePlotsForGraph(platform::plot::XYGraph& graph) override;
    void configureGraphTitle(platform::plot::XYGraph& graph) override;
    bool stacksYValues() const override { return m_areaGraph; }
    platform::Decimal paddedMinimumXValueForData() override;
    platform::Decimal paddedMaximumXValueForData() override;
    void createTooltipController();

private:
    void setPlotForTooltip(platform::plot::Plot* plot);
    void showTooltip(platform::plot::ScatterPlot& plot, qsizetype recordIndex, const QPointF& spotInPlotArea);

    double m_padding = 1;
    double m_titleWidth = 0;
    bool m_skipSymbolDrawing = false;
    bool m_areaGraph = false;
    std::unique_ptr<TVKGraphTooltipWindowController> m_tooltipController;
    // Weak: a rebuilt graph drops its plots.
    std::weak_ptr<platform::plot::Layer> m_plotForTooltip;
    qsizetype m_indexForTooltip = 0;
};
