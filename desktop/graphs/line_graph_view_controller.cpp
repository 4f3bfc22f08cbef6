/*
 * Feeds a plot set to scatter plots as lines or stacked areas, and runs the tooltip that follows
 * the pointer. Setup stores padding and title width, which the padded x bounds read later. Each
 * scatter plot carries its series' identifier, and the callbacks for values, symbols and tooltips
 * use it to find the series again. Pointer moves are tested against the record's symbol, turned
 * into a decision and carried out here; the tooltip's close callback then clears the remembered
 * plot.
 */
#include "desktop/graphs/line_graph_view_controller.h"

#include "desktop/graphs/legend_view.h"
#include "desktop/graphs/line_graph_rules.h"

#include <cmath>

using platform::Decimal;
using platform::plot::Plot;
using platform::plot::ScatterPlot;
using platform::plot::XYGraph;

TVKLineGraphViewController::TVKLineGraphViewController(Layout layout, QObject* parent)
    : TVKXYGraphViewController(layout, parent) {}

TVKLineGraphViewController::~TVKLineGraphViewController() {
    // The tooltip outlives no callback into this controller.
    if (m_tooltipController) m_tooltipController->setOnTooltipDidClose(nullptr);
}

void TVKLineGraphViewController::setPlotSet(const TVKPlotSet& plotSet) {
    // Settled before the base class takes the set, so that a symbol asked for during that call
    // already gets the answer for the new data.
    m_skipSymbolDrawing = tvk_graphs::skipsSymbolDrawing(plotSet);
    TVKXYGraphViewController::setPlotSet(plotSet);
}

void TVKLineGraphViewController::setAreaGraph(bool on) {
    m_areaGraph = on;
    // The flag is read while plots are configured and when values are fetched, so changing it
    // alone would alter nothing already drawn.
    reloadData();
}

void TVKLineGraphViewController::setupGraph() {
    TVKPlotSet& set = *plotSet();
    const double minimum = set.minimumXValue().toDouble();
    const tvk_graphs::LineGraphMeasures measures =
        tvk_graphs::lineGraphMeasures(minimum, maximumXValueForData().toDouble(), set.plotLabels().size());
    m_padding = measures.padding;
    if (TVKLegendView* legend = legendView()) legend->setDrawCircles(true);
    // Without a host view the width counts as 0 and the stored title width is passed back
    // unchanged; it starts at 0.
    m_titleWidth =
        tvk_graphs::titleWidthInXUnits(calculatedTitleWidth(), hostView() ? hostView()->width() : 0, measures.span, m_titleWidth);
}

// Unlike the maximum, this bound also makes room for the title. With x from 0 to 10, padding 2 and
// title width 1.25, the bounds are -3.25 and 12. Both use what setupGraph() last stored.
Decimal TVKLineGraphViewController::paddedMinimumXValueForData() {
    return Decimal::fromDouble(tvk_graphs::lineGraphXRange(plotSet()->minimumXValue().toDouble(),
                                                           maximumXValueForData().toDouble(), m_padding, m_titleWidth)
                                   .location);
}

Decimal TVKLineGraphViewController::paddedMaximumXValueForData() {
    return maximumXValueForData() + Decimal::fromDouble(m_padding);
}

void TVKLineGraphViewController::configurePlotsForGraph(XYGraph& graph) {
    TVKXYGraphViewController::configurePlotsForGraph(graph);
    TVKPlotSet& set = *plotSet();
    // The last series first, so that the first lies on top.
    const QList<TVKPlotPtr>& plots = set.plots();
    for (auto it = plots.crbegin(); it != plots.crend(); ++it) {
        const TVKPlotPtr& p = *it;
        const QColor color = set.colorForPlot(*p).value_or(QColor(Qt::gray));
        auto plot = std::make_shared<ScatterPlot>();
        QColor line = color;
        line.setAlphaF(0.8f);
        plot->setDataLineStyle({line, 1.5, 0});
        // The only link from a drawn plot back to its series; numberForPlot(),
        // symbolForScatterPlot() and showTooltip() all look the series up by it.
        plot->setIdentifier(p->identifier());
        plot->setLabelOffset(0);
        plot->setDataSource(this);
        plot->setDelegate(this);
        // Each area is filled from zero up to its stacked total, not just over its own share. With
        // positive values, the earlier series, added later and fully opaque, cover the lower part
        // and leave only the series' own band visible. A translucent fill would mix the colours.
        if (m_areaGraph) {
            QColor fill = color;
            fill.setAlphaF(1.0f);
            plot->setAreaFill(fill);
            plot->setAreaBaseValue(Decimal::fromString(QStringLiteral("0.0")).toDouble());
        }
        graph.addPlot(plot);
    }
}

void TVKLineGraphViewController::configureGraphTitle(XYGraph& graph) {
    TVKXYGraphViewController::configureGraphTitle(graph);
    // Added to the displacement the base class has left, so the base call must come first.
    if (const platform::plot::LayerAnnotationPtr& title = titleAnnotation())
        title->displacement.rx() += tvk_graphs::kLineGraphTitleShift;
}

double TVKLineGraphViewController::numberForPlot(const Plot& plot, int field, qsizetype index) {
    // The base class answers first; only what it leaves open is looked up as a series value.
    if (const std::optional<double> base = baseNumberForPlot(plot, field, index)) return *base;
    TVKPlotSet& set = *plotSet();
    const TVKPlotPtr p = set.plotWithIdentifier(plot.identifier());
    // A plot whose series is no longer in the set reads as a gap.
    if (!p) return std::nan("");
    return tvk_graphs::lineGraphValue(set, *p, index, field, m_areaGraph);
}

// No record gets a data label; its value is shown in the tooltip instead.
platform::plot::LayerPtr TVKLineGraphViewController::dataLabelForPlot(const Plot&, qsizetype) { return nullptr; }

std::optional<platform::plot::PlotSymbol> TVKLineGraphViewController::symbolForScatterPlot(const ScatterPlot& plot,
                                                                                           qsizetype index) {
    // Tested ahead of the lookups, which is why the rule below is always told not to skip.
    if (m_skipSymbolDrawing) return std::nullopt;
    TVKPlotSet* set = plotSet();
    const TVKPlotPtr p = set ? set->plotWithIdentifier(plot.identifier()) : nullptr;
    if (!p) return std::nullopt;
    const TVKXValue x = set->xValueForPlot(*p, index);
    // The highlight test is optional; without one no x counts as highlighted.
    const bool highlighted = set->highlightTest() && set->highlightTest()(x);
    return tvk_graphs::lineGraphSymbol(false, set->colorForPlot(*p).value_or(QColor(Qt::gray)), highlighted);
}

std::optional<QPointF> TVKLineGraphViewController::eventIsOverSymbol(const TVKMouseEvent& event, const ScatterPlot& plot,
                                                                     qsizetype recordIndex) const {
    const platform::plot::Layer* area = plot.plotAreaLayer();
    TVKGraphHostingView* host = event.view ? event.view : hostView();
    // The record's point is in plot-area coordinates, while the event is in view coordinates. The
    // pointer is therefore taken from view to graph and from there to the plot area before the two
    // are compared.
    const std::optional<QPointF> centre = plot.plotAreaPointForRecord(recordIndex);
    if (!area || !host || !centre) return std::nullopt;
    const QPointF pointer = area->convertPointFromLayer(host->convertPointToGraph(event.locationInView), nullptr);
    // A record without a symbol still has a small hit box, so long series keep their tooltips.
    return tvk_graphs::spotOverSymbol(pointer, *centre, plot.symbolForRecord(recordIndex));
}

void TVKLineGraphViewController::createTooltipController() {
    m_tooltipController = std::make_unique<TVKGraphTooltipWindowController>();
    // Clears the plot whenever the tooltip reports closing, so the callers of close() need not.
    // The callback captures this controller, hence its removal in the destructor.
    m_tooltipController->setOnTooltipDidClose([this](TVKGraphTooltipWindowController*) { setPlotForTooltip(nullptr); });
}

// Null once the plot is gone. The temporary lock ends with this call, so the pointer is for
// immediate use and must not be stored.
Plot* TVKLineGraphViewController::plotForTooltip() const { return static_cast<Plot*>(m_plotForTooltip.lock().get()); }

void TVKLineGraphViewController::setPlotForTooltip(Plot* plot) {
    if (plot) m_plotForTooltip = plot->shared_from_this();
    else m_plotForTooltip.reset();
}

bool TVKLineGraphViewController::tvk_plot(Plot& plot, qsizetype recordIndex, const TVKMouseEvent& event) {
    auto* scatter = dynamic_cast<ScatterPlot*>(&plot);
    const std::optional<QPointF> spot = scatter ? eventIsOverSymbol(event, *scatter, recordIndex) : std::nullopt;
    const bool isTooltipPlot = &plot == plotForTooltip();
    const tvk_graphs::HoverDecision decision = tvk_graphs::lineGraphHover(
        scatter != nullptr, spot.has_value(), isTooltipPlot, recordIndex == m_indexForTooltip, m_tooltipController != nullptr);
    // Close is chosen only when a tooltip controller exists, and Replace only when there is a
    // spot, which takes a scatter plot; the dereferences below rely on that.
    switch (decision.action) {
        case tvk_graphs::HoverAction::None:
        case tvk_graphs::HoverAction::Keep:
            break;
        case tvk_graphs::HoverAction::Close:
            m_tooltipController->close();
            break;
        case tvk_graphs::HoverAction::Replace:
            showTooltip(*scatter, recordIndex, *spot);
            break;
    }
    return decision.handled;
}

void TVKLineGraphViewController::showTooltip(ScatterPlot& plot, qsizetype recordIndex, const QPointF& spotInPlotArea) {
    TVKPlotSet& set = *plotSet();
    const TVKPlotPtr p = set.plotWithIdentifier(plot.identifier());
    if (!p) return;
    // Must precede setPlotForTooltip(): the close callback resets the remembered plot and would
    // otherwise wipe the new one. An unknown series has returned above, leaving an open tooltip
    // untouched.
    if (m_tooltipController) m_tooltipController->close();
    if (!m_tooltipController) createTooltipController();
    setPlotForTooltip(&plot);
    m_indexForTooltip = recordIndex;
    m_tooltipController->setValues(tooltipValuesForPlot(*p, set.xValueForPlot(*p, recordIndex)));
    // The hosted graph fills the host view, so its coordinates are the view's.
    const QPointF spot = plot.plotAreaLayer()->convertPointToLayer(spotInPlotArea, nullptr);
    m_tooltipController->showWithPoint(spot, hostView());
}

void TVKLineGraphViewController::tvk_mouseMovedOutsideOfPlot(Plot& plot, const TVKMouseEvent&) {
    // Leaving some other plot must not close the tooltip, so only the plot it describes counts.
    if (m_tooltipController && &plot == plotForTooltip()) m_tooltipController->close();
}
