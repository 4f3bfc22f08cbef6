#pragma once
// The stacked bar graph: one bar plot per series, the bars of one x value stacked
// in the set's order, each series in a vertical gradient of its colour, the total
// of each stack above it, and a hover tooltip naming the series with the x value
// in long form and the y value in detail form. Main thread only.

#include "desktop/graphs/graph_hosting_view.h"
#include "desktop/graphs/graph_tooltip_window.h"
#include "desktop/graphs/xy_graph_view_controller.h"

#include <memory>

class TVKBarGraphViewController : public TVKXYGraphViewController, public TVKPlotMouseEventDelegate {
    Q_OBJECT
public:
    static constexpr double kTooltipLift = 18;

    explicit TVKBarGraphViewController(Layout layout = Layout::BarGraphView, QObject* parent = nullptr);
    // Over another interface layout, by name ("GraphHostingView" for the dashboard zoom).
    explicit TVKBarGraphViewController(const QString& layoutName, QObject* parent = nullptr)
        : TVKBarGraphViewController(layoutNamed(layoutName), parent) {}
    ~TVKBarGraphViewController() override;

    // One bar slot and the title's room, in x units; the share of a slot left empty.
    double barWidth() const { return m_barWidth; }
    double titleWidth() const { return m_titleWidth; }
    double barPaddingPercentage() const { return m_barPaddingPercentage; }

    // Closes the tooltip, then rebuilds.
    void reloadData() override;

    // Shows the tooltip with its tip at a point of the host view, lifted to clear a
    // stack's total label when asked.
    void showTooltipAtPoint(const QPointF& point, bool offsetY);
    // The index of the last series whose own stored value at x is above 0 (the top
    // of the stack); none when no series has one.
    std::optional<qsizetype> lastPlotIndexWithValuesForValue(const TVKXValue& x) const;

    TVKGraphTooltipWindowController* tooltipController() const { return m_tooltipController.get(); }
    // The bar plot the open tooltip describes; null when none is open.
    platform::plot::Plot* plotForTooltip() const;

    double numberForPlot(const platform::plot::Plot& plot, int field, qsizetype index) override;

    bool tvk_plot(platform::plot::Plot& plot, qsizetype recordIndex, const TVKMouseEvent& event) override;
    void tvk_mouseMovedOutsideOfPlot(platform::plot::Plot& plot, const TVKMouseEvent& event) override;

    void setupGraph() override;
    void configurePlotsForGraph(platform::plot::XYGraph& graph) override;
    bool stacksYValues() const override { return true; }
    platform::Decimal paddedMinimumXValueForData() override;
    platform::Decimal paddedMaximumXValueForData() override;
    // A new tooltip controller whose closing forgets plotForTooltip.
    void createTooltipController();
    void setPlotForTooltip(platform::plot::Plot* plot);

private:
    double m_barWidth = 1;
    double m_titleWidth = 0;
    double m_barPaddingPercentage = 0.25;
    std::unique_ptr<TVKGraphTooltipWindowController> m_tooltipController;
    std::weak_ptr<platform::plot::Layer> m_plotForTooltip;
};
