#include "desktop/graphs/pie_graph_view_controller.h"

#include "desktop/kit/theme/theme.h"

#include "platform/foundation/guarded_call.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <numbers>

using platform::Decimal;
using platform::PieChart;

// The hosting view: an opaque white graph that the controller paints.
class TVKPieGraphHostView : public QWidget {
public:
    TVKPieGraphHostView(TVKPieGraphViewController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        platform::guarded("PieGraphView::paintEvent", [&] {
            QPainter painter(this);
            painter.fillRect(rect(), Qt::white);
            if (m_controller) m_controller->paintGraph(painter, QRectF(rect()));
        });
    }

private:
    QPointer<TVKPieGraphViewController> m_controller;
};

namespace {

// Graph padding (left, top, right, bottom), then the plot area's own padding inside it.
constexpr double kGraphLeft = 0, kGraphTop = 6, kGraphRight = 0, kGraphBottom = 14;
constexpr double kAreaLeft = 20, kAreaTop = 0, kAreaRight = 10, kAreaBottom = 20;
// A disc's labels stand this far inside the rim once there are two slices or more.
constexpr double kLabelInset = 50;

}  // namespace

TVKPieGraphViewController::TVKPieGraphViewController(QObject* parent) : QObject(parent) {}

TVKPieGraphViewController::~TVKPieGraphViewController() {
    // The legend and the hosting view call back into this controller.
    if (m_legendView) m_legendView->setDelegate(nullptr);
    // A view placed in a layout belongs to it (and may be what is deleting us).
    if (m_view && !m_view->parent()) delete m_view.data();
}

QWidget* TVKPieGraphViewController::view() {
    if (!m_view) loadView();
    return m_view;
}

QWidget* TVKPieGraphViewController::hostView() {
    view();
    return m_hostView;
}

TVKLegendView* TVKPieGraphViewController::legendView() {
    view();
    return m_legendView;
}

void TVKPieGraphViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("PieGraphView"));
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_hostView = new TVKPieGraphHostView(this, view);
    m_legendView = new TVKLegendView(view);
    m_legendView->setFixedWidth(kLegendWidth);
    layout->addWidget(m_hostView, 1);
    layout->addWidget(m_legendView);
    m_view = view;

    m_legendView->setDelegate(this);
    m_legendView->setIsVertical(true);
    m_legendView->setAlwaysShown(true);
    reloadData();
}

void TVKPieGraphViewController::setPlotSet(const TVKPlotSet& plotSet) {
    m_plotSet = plotSet;
    reloadData();
}

void TVKPieGraphViewController::reloadData() {
    m_legendPlots.clear();
    const qsizetype labelCount = m_plotSet.plotLabels().size();
    for (qsizetype i = 0; i < labelCount; ++i)
        m_legendPlots << std::make_shared<TVKPlot>(m_plotSet.formattedLabelAtIndex(i, false), TVKPlotValues());
    if (m_hostView) m_hostView->update();
    if (m_legendView) m_legendView->build();
}

const PieChart::TextStyle& TVKPieGraphViewController::labelStyle() {
    static const PieChart::TextStyle style{tvk_fontWithFace(QStringLiteral("Helvetica Neue Bold"), 16), Qt::white};
    return style;
}

QRectF TVKPieGraphViewController::plotArea(const QRectF& frame) {
    return frame.adjusted(kGraphLeft + kAreaLeft, kGraphTop + kAreaTop, -(kGraphRight + kAreaRight),
                          -(kGraphBottom + kAreaBottom));
}

double TVKPieGraphViewController::diameter(QSizeF size) { return (std::min(size.width(), size.height()) - 2) * 0.85; }

std::vector<PieChart> TVKPieGraphViewController::graphForHostSize(QSizeF size) {
    std::vector<PieChart> pies;
    const QList<TVKPlotPtr>& plots = m_plotSet.plots();
    if (plots.isEmpty()) return pies;
    const double d = diameter(size);
    const double ring = d / 2 / plots.size();
    const bool single = m_plotSet.plotLabels().size() < 2;
    const QPointF centre = plotArea(QRectF(QPointF(), size)).center();
    for (qsizetype i = 0; i < plots.size(); ++i) {
        const double outer = (i + 1) * ring, inner = i * ring;
        PieChart pie;
        pie.setIdentifier(plots.at(i)->identifier());
        pie.setDataSource(dataSourceFor(plots.at(i)->identifier()));
        pie.setOuterRadius((i + 1) * ring);
        pie.setInnerRadius(i * ring);
        pie.setCentre(centre);
        pie.setStartAngle(std::numbers::pi / 4);
        pie.setDirection(PieChart::Direction::CounterClockwise);
        pie.setLabelOffset(labelRadius(inner, outer, single) - outer);
        pie.setKeepsLabelsInsideSlices(true);
        pie.setLabelStyle(labelStyle());
        pie.setLabelShadow(PieChart::Shadow{Qt::black, 1, QPointF(0, -1)});
        pies.push_back(std::move(pie));
    }
    return pies;
}

double TVKPieGraphViewController::labelRadius(double inner, double outer, bool singleSlice) {
    // A lone slice of the disc is labelled at the centre.
    if (inner <= 0 && singleSlice) return 0;
    // In the middle of its own ring, so the rings' labels keep apart; a disc's labels
    // stand 50 in from the rim while that is in its outer half.
    return std::max(outer - kLabelInset, (inner + outer) / 2);
}

QColor TVKPieGraphViewController::colorForXValue(const TVKXValue& x) {
    // By the value's place on the axis, as the legend has it: a plot that lacks
    // some values keeps the colours of the others.
    const qsizetype index = m_plotSet.xAxis().indexOf(x);
    return index < 0 ? QColor(0, 0, 0) : m_plotSet.colorForIndex(index);
}

PieChart::DataSource TVKPieGraphViewController::dataSourceFor(const QString& identifier) {
    PieChart::DataSource source;
    source.recordCount = [this, identifier]() -> qsizetype {
        const TVKPlotPtr plot = m_plotSet.plotWithIdentifier(identifier);
        return plot ? plot->values().size() : 0;
    };
    source.sliceValue = [this, identifier](qsizetype i) {
        const TVKPlotPtr plot = m_plotSet.plotWithIdentifier(identifier);
        const auto y = m_plotSet.yValue(*plot, m_plotSet.xValueForPlot(*plot, i));
        return y ? y->toDouble() : 0.0;
    };
    source.sliceFill = [this, identifier](qsizetype i) {
        const TVKPlotPtr plot = m_plotSet.plotWithIdentifier(identifier);
        const QColor color = plot ? colorForXValue(m_plotSet.xValueForPlot(*plot, i)) : QColor(0, 0, 0);
        QColor faint = color;
        faint.setAlphaF(0.7f);
        QColor full = color;
        full.setAlphaF(1.0f);
        return PieChart::Fill{faint, full, 0};
    };
    source.labelText = [this, identifier](qsizetype i) -> std::optional<QString> {
        const TVKPlotPtr plot = m_plotSet.plotWithIdentifier(identifier);
        const Decimal sum = plot->sum();
        if (sum.isZero() || sum.isNaN()) return std::nullopt;
        const auto y = m_plotSet.yValue(*plot, m_plotSet.xValueForPlot(*plot, i));
        // A zero the set skips reads as not-a-number: it has no share to show.
        if (!y || y->isNaN()) return std::nullopt;
        const Decimal share = *y / sum * Decimal::fromInt64(100);
        // The C library's printf, which rounds exact halves to even (12.5 gives "12").
        char text[64];
        std::snprintf(text, sizeof text, "%.00f%%", share.toDouble());
        return QString::fromLatin1(text);
    };
    return source;
}

void TVKPieGraphViewController::paintGraph(QPainter& painter, const QRectF& bounds) {
    const std::vector<PieChart> pies = graphForHostSize(bounds.size());
    // Every slice first, so no ring covers the labels of the pie inside it.
    for (const PieChart& pie : pies) pie.drawSlices(painter);
    for (const PieChart& pie : pies) pie.drawLabels(painter);
}

QList<TVKPlotPtr> TVKPieGraphViewController::plotsForLegend(TVKLegendView*) { return m_legendPlots; }

QColor TVKPieGraphViewController::colorForPlot(TVKLegendView*, const TVKPlotPtr& plot) {
    const qsizetype index = m_legendPlots.indexOf(plot);
    // A stale plot, from before the last reload, is drawn black.
    if (index < 0 || index >= m_plotSet.plotLabels().size()) return QColor(0, 0, 0);
    return colorForXValue(m_plotSet.plotLabels().at(index));
}
