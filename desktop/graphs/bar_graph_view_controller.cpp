/*
 * Plots the series of a set as stacked bars and runs the tooltip for the bar under the pointer.
 * setupGraph turns the data range into widths in x units, which the padding methods and
 * configurePlotsForGraph read, so it has to run before them. Each bar plot carries the identifier
 * of its series, and numberForPlot and tvk_plot use it to get from a plot back to the data.
 * m_plotForTooltip records which plot the open tooltip describes.
 */
#include "desktop/graphs/bar_graph_view_controller.h"

#include "platform/plot/bar_plot.h"

#include <cmath>

using platform::Decimal;
using platform::plot::BarPlot;
using platform::plot::Plot;
using platform::plot::XYGraph;

namespace {

// A missing value, or a zero the set skips, stands for nothing in a stack.
double stackValue(const std::optional<Decimal>& value) { return value && !value->isNaN() ? value->toDouble() : 0.0; }

}  // namespace

TVKBarGraphViewController::TVKBarGraphViewController(Layout layout, QObject* parent) : TVKXYGraphViewController(layout, parent) {}

// The close callback captures this and touches m_plotForTooltip, which is declared after the
// tooltip controller and so is destroyed before it. Clearing the callback here keeps a late close
// from reaching a dead member.
TVKBarGraphViewController::~TVKBarGraphViewController() {
    // The tooltip outlives no callback into this controller.
    if (m_tooltipController) m_tooltipController->setOnTooltipDidClose(nullptr);
}

void TVKBarGraphViewController::setupGraph() {
    if (!plotSet()) return;
    TVKPlotSet& set = *plotSet();
    const double minimum = set.minimumXValue().toDouble();
    const double maximum = maximumXValueForData().toDouble();
    const double span = minimum < maximum ? maximum - minimum : 1.0;
    // One slot per label: a range of 0 to 10 with 5 labels gives 2. A single x value has no range,
    // so the span of 1 still gives the bar a width.
    m_barWidth = span / double(set.plotLabels().size());
    // View units become x units by proportion: a title 50 wide in a view 500 wide, over a span of
    // 10, takes 1. While the host view has no width the earlier value stays, which avoids a
    // division by zero.
    if (hostView() && hostView()->width() > 0) m_titleWidth = calculatedTitleWidth() / hostView()->width() * span;
    m_barPaddingPercentage = 0.25;
}

Decimal TVKBarGraphViewController::paddedMinimumXValueForData() {
    const Decimal minimum = plotSet() ? plotSet()->minimumXValue() : Decimal();
    // With a minimum of 0, a slot of 2 and a title of 1 the axis starts at -3; the right side gets
    // the slot alone.
    return minimum - Decimal::fromDouble(m_barWidth + m_titleWidth);
}

Decimal TVKBarGraphViewController::paddedMaximumXValueForData() {
    return maximumXValueForData() + Decimal::fromDouble(m_barWidth);
}

void TVKBarGraphViewController::configurePlotsForGraph(XYGraph& graph) {
    TVKXYGraphViewController::configurePlotsForGraph(graph);
    TVKPlotSet& set = *plotSet();
    const bool aligned = set.plotLabels().size() < 91;
    for (const TVKPlotPtr& p : set.plots()) {
        auto plot = std::make_shared<BarPlot>();
        QColor color = set.colorForPlot(*p).value_or(QColor(Qt::gray));
        QColor pale = color;
        pale.setAlphaF(0.6f);
        color.setAlphaF(1.0f);
        plot->setFill(BarPlot::Fill::linearGradient(pale, color, 90));
        plot->setLineColor(QColor());
        plot->setAlignsPointsToPixels(aligned);
        // Stacking depends on this: the plot asks for a Base for each bar, and numberForPlot
        // answers with the sum of the series before it in the set.
        plot->setBarBasesVary(true);
        // A slot of 2 with a quarter left empty gives a bar 1.5 wide.
        plot->setBarWidth((1.0 - m_barPaddingPercentage) * m_barWidth);
        plot->setIdentifier(p->identifier());
        plot->setLabelOffset(0);
        plot->setDataSource(this);
        plot->setDelegate(this);
        graph.addPlot(plot);
    }
}

double TVKBarGraphViewController::numberForPlot(const Plot& plot, int field, qsizetype index) {
    if (const std::optional<double> base = baseNumberForPlot(plot, field, index)) return *base;
    TVKPlotSet& set = *plotSet();
    const TVKPlotPtr p = set.plotWithIdentifier(plot.identifier());
    if (!p) return std::nan("");
    switch (field) {
        case BarPlot::Location:
            return set.numericValueForPlot(*p, index);
        case BarPlot::Tip:
        case BarPlot::Base: {
            const TVKXValue x = set.xValueForPlot(*p, index);
            double base = 0;
            // The lower series are read by x value, not by index, as the same index may stand for
            // another x in them. With 3, nothing and 4 stored at one x, the third series gets base
            // 3 and tip 7.
            for (const TVKPlotPtr& below : set.plots()) {
                if (below == p) break;
                base += stackValue(set.yValue(*below, x));
            }
            return field == BarPlot::Base ? base : base + stackValue(set.yValue(*p, x));
        }
        default:
            throw TVKGraphingError::unrecognizedField(field, index);
    }
}

void TVKBarGraphViewController::reloadData() {
    // The rebuild may replace the plot that the tooltip describes, so the tooltip has to go first.
    if (m_tooltipController) m_tooltipController->close();
    TVKXYGraphViewController::reloadData();
}

void TVKBarGraphViewController::createTooltipController() {
    m_tooltipController = std::make_unique<TVKGraphTooltipWindowController>();
    m_tooltipController->setOnTooltipDidClose([this](TVKGraphTooltipWindowController*) { setPlotForTooltip(nullptr); });
}

void TVKBarGraphViewController::showTooltipAtPoint(const QPointF& point, bool offsetY) {
    if (!m_tooltipController) return;
    m_tooltipController->showWithPoint(offsetY ? point - QPointF(0, kTooltipLift) : point, hostView());
}

std::optional<qsizetype> TVKBarGraphViewController::lastPlotIndexWithValuesForValue(const TVKXValue& x) const {
    auto* self = const_cast<TVKBarGraphViewController*>(this);
    const TVKPlotSet* set = self->plotSet();
    if (!set) return std::nullopt;
    std::optional<qsizetype> last;
    const QList<TVKPlotPtr>& plots = set->plots();
    for (qsizetype i = 0; i < plots.size(); ++i) {
        const std::optional<Decimal> value = plots[i]->value(x);
        // Stored values of 3, 5 and 0 give index 1; a missing value, a NaN or a zero never moves
        // the result up.
        if (value && !value->isNaN() && *value > Decimal()) last = i;
    }
    return last;
}

Plot* TVKBarGraphViewController::plotForTooltip() const { return static_cast<Plot*>(m_plotForTooltip.lock().get()); }

void TVKBarGraphViewController::setPlotForTooltip(Plot* plot) {
    // Held weakly, so the tooltip does not keep a plot alive; once the plot is gone plotForTooltip
    // gives null.
    if (plot) m_plotForTooltip = plot->shared_from_this();
    else m_plotForTooltip.reset();
}

bool TVKBarGraphViewController::tvk_plot(Plot& plot, qsizetype recordIndex, const TVKMouseEvent&) {
    // The plot that already has the tooltip keeps it unchanged; returning true still ends the
    // search through the other plots.
    if (&plot == plotForTooltip()) return true;
    TVKPlotSet& set = *plotSet();
    const TVKPlotPtr p = set.plotWithIdentifier(plot.identifier());
    if (!p) return true;  // the highlight bands open nothing
    if (!m_tooltipController) createTooltipController();
    setPlotForTooltip(&plot);
    const TVKXValue x = set.xValueForPlot(*p, recordIndex);
    m_tooltipController->setValues(tooltipValuesForPlot(*p, x));

    // The top centre of the hovered segment, in the host view.
    const QPointF inArea = plot.plotSpace()->plotAreaPointForPlotPoint(numberForPlot(plot, BarPlot::Location, recordIndex),
                                                                       numberForPlot(plot, BarPlot::Tip, recordIndex));
    const QPointF spot = plot.plotAreaLayer()->convertPointToLayer(inArea, nullptr);
    // The total label stands above the topmost segment, so that one alone needs the lift. An empty
    // optional compares unequal to any index and gives no lift.
    const bool top = set.plots().indexOf(p) == lastPlotIndexWithValuesForValue(x);
    showTooltipAtPoint(spot, top);
    return true;
}

void TVKBarGraphViewController::tvk_mouseMovedOutsideOfPlot(Plot& plot, const TVKMouseEvent&) {
    // While the pointer rests on one series, plots asked before it report a miss on each move.
    // Without the comparison they would close a tooltip that is not theirs.
    if (m_tooltipController && &plot == plotForTooltip()) m_tooltipController->close();
}
