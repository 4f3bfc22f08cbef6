#pragma once
// Plot sets and probes shared by the graph controller tests.

#include "common/analytics/plots/tvk_plot.h"
#include "desktop/graphs/xy_graph_view_controller.h"
#include "platform/plot/bar_plot.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace graph_fixtures {

using platform::Decimal;

// Three series over the labels a, b, c (x 1, 2, 3): at b the stack is 5, 0, 7;
// the band behind c is highlighted.
inline TVKPlotSet threeSeries(bool skipZeros = false) {
    TVKPlotSet set;
    set.setSkipZeroValues(skipZeros);
    TVKPlotPtr red =
        set.addPlot("red", {{"a", Decimal::fromInt64(2)}, {"b", Decimal::fromInt64(5)}, {"c", Decimal::fromInt64(1)}});
    TVKPlotPtr green =
        set.addPlot("green", {{"a", Decimal::fromInt64(1)}, {"b", Decimal::fromInt64(0)}, {"c", Decimal::fromInt64(1)}});
    TVKPlotPtr blue =
        set.addPlot("blue", {{"a", Decimal::fromInt64(0)}, {"b", Decimal::fromInt64(7)}, {"c", Decimal::fromInt64(1)}});
    red->setColor(QColor(255, 0, 0));
    green->setColor(QColor(0, 160, 0));
    blue->setColor(QColor(0, 0, 255));
    set.setPlotLabels({"a", "b", "c"});
    set.setHighlightTest([](const TVKXValue& x) { return x == TVKXValue("c"); });
    return set;
}

// Daily values at local midnights from a fixed day on.
inline platform::Date day(int index) { return platform::Date::fromUnixSeconds(1700000000.0 + index * 86400.0); }

inline TVKPlotSet dailySet(int days, double value = 1) {
    TVKPlotSet set;
    TVKPlotValues values;
    QList<TVKXValue> labels;
    for (int i = 0; i < days; ++i) {
        values.insert(day(i), Decimal::fromDouble(value));
        labels << day(i);
    }
    set.addPlot("daily", values);
    set.setPlotLabels(labels);
    return set;
}

// Shows the controller's view at a size, so that its host view has its frame.
inline void showAt(TVKXYGraphViewController& controller, int width, int height) {
    controller.view()->resize(width, height);
    controller.view()->show();
    (void)QTest::qWaitForWindowExposed(controller.view());
    // The relabelling after the first frame change, however late a busy machine runs it.
    (void)QTest::qWaitFor([&] { return !controller.needsRelabel(); }, 60000);
}

inline QImage render(TVKXYGraphViewController& controller) {
    const QSize size = controller.hostView()->size();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    controller.hostView()->renderGraph(painter);
    return image;
}

// A point of the plot area (plot units) in the host view's coordinates.
inline QPointF hostPoint(TVKXYGraphViewController& controller, double x, double y) {
    const platform::plot::XYGraph& graph = *controller.graph();
    const QPointF area = graph.defaultPlotSpace().plotAreaPointForPlotPoint(x, y);
    return graph.plotArea()->convertPointToLayer(area, nullptr);
}

inline platform::plot::BarPlot* barPlot(TVKXYGraphViewController& controller, const QString& identifier) {
    return dynamic_cast<platform::plot::BarPlot*>(controller.graph()->plotWithIdentifier(identifier));
}

}  // namespace graph_fixtures
