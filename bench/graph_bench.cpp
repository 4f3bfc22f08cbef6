// Drawing the XY graphs offscreen.
//
// The bar graph and the line graph: 5 years of daily values of 20 series (stacked
// bars; lines) in a 1200 x 400 graph; each graph is built once and drawn 20 times
// into an image. Prints "bar-graph ms N" and "line-graph ms N" (the median draws)
// and "graph draw ratio R": both median draws over the medians of filling the same
// bars' rectangles and stroking the same lines' polylines, with the same brushes
// and pens, straight with QPainter (what the graphs add on top of their data:
// layers, axes, labels); the two references are printed as "bar-direct ms" and
// "line-direct ms".
//
// Usage: graph_bench
#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/line_graph_view_controller.h"
#include "platform/plot/bar_plot.h"
#include "platform/plot/scatter_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kDraws = 20;
constexpr int kSeries = 20;
constexpr int kDays = 5 * 365 + 1;
const QSize kSize(1200, 400);

double medianMs(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < kDraws; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return (times[kDraws / 2 - 1] + times[kDraws / 2]) / 2;
}

TVKPlotSet dailySeries() {
    TVKPlotSet set;
    QList<TVKXValue> labels;
    const double start = 1500000000.0;
    for (int d = 0; d < kDays; ++d) labels << platform::Date::fromUnixSeconds(start + d * 86400.0);
    for (int s = 0; s < kSeries; ++s) {
        TVKPlotValues values;
        for (int d = 0; d < kDays; ++d) values.insert(labels[d], platform::Decimal::fromInt64((d * 7 + s * 13) % 50 + 1));
        set.addPlot(QStringLiteral("Product %1").arg(s), values);
    }
    set.setPlotLabels(labels);
    return set;
}

void prepare(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// Shows the graph (offscreen, so that the layout gives the host view the whole
// size), gives it the series and times drawing it into an image of the host's size.
double medianGraphDrawMs(TVKXYGraphViewController& controller, QImage& image) {
    controller.view()->resize(kSize);
    controller.view()->show();
    controller.setPlotSet(dailySeries());
    TVKGraphHostingView* host = controller.hostView();
    image = QImage(host->size(), QImage::Format_ARGB32_Premultiplied);
    return medianMs([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        prepare(painter);
        host->renderGraph(painter);
    });
}

// A graph's median draw and the median of drawing its data directly.
struct DrawTimes {
    double graphMs = 0;
    double directMs = 0;
};

// The bar graph and its baseline.
DrawTimes benchBarGraph() {
    TVKBarGraphViewController controller(TVKXYGraphViewController::Layout::GraphHostingView);
    QImage image;
    const double graphMs = medianGraphDrawMs(controller, image);

    // The same bars, each plot's with its brush, filled directly.
    struct Bars {
        QBrush brush;
        std::vector<QRectF> rects;
    };
    std::vector<Bars> plots;
    const QPointF origin = controller.graph()->plotArea()->convertPointToLayer(QPointF(0, 0), nullptr);
    for (const auto& plot : controller.graph()->allPlots()) {
        auto* bars = dynamic_cast<platform::plot::BarPlot*>(plot.get());
        Bars b;
        const auto& fill = bars->fill();
        if (fill.gradient) {
            QLinearGradient gradient(QPointF(0.5, 1), QPointF(0.5, 0));
            gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
            gradient.setColorAt(0, fill.gradientStart);
            gradient.setColorAt(1, fill.gradientEnd);
            b.brush = QBrush(gradient);
        } else {
            b.brush = QBrush(fill.color);
        }
        for (qsizetype i = 0; i < bars->numberOfRecords(); ++i)
            if (const auto rect = bars->barRect(i); rect && !rect->isEmpty()) b.rects.push_back(rect->translated(origin));
        plots.push_back(std::move(b));
    }
    const double directMs = medianMs([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        prepare(painter);
        painter.setPen(Qt::NoPen);
        for (const Bars& b : plots)
            for (const QRectF& rect : b.rects) painter.fillRect(rect, b.brush);
    });

    std::printf("bar-graph ms %.2f\n", graphMs);
    std::printf("bar-direct ms %.2f\n", directMs);
    return {graphMs, directMs};
}

// The line graph (no symbols at this many values) and its baseline.
DrawTimes benchLineGraph() {
    TVKLineGraphViewController controller(TVKXYGraphViewController::Layout::GraphHostingView);
    QImage image;
    const double graphMs = medianGraphDrawMs(controller, image);

    // The same lines, each plot's with its pen, stroked directly without
    // antialiasing: QPainter's antialiased stroke of thousands of points per plot
    // takes seconds, so the graph draws dense lines by pixel columns instead.
    struct Line {
        QPen pen;
        QPolygonF points;
        std::vector<QLineF> segments;
    };
    std::vector<Line> lines;
    const QPointF origin = controller.graph()->plotArea()->convertPointToLayer(QPointF(0, 0), nullptr);
    for (const auto& plot : controller.graph()->allPlots()) {
        auto* scatter = dynamic_cast<platform::plot::ScatterPlot*>(plot.get());
        if (!scatter) continue;
        Line line;
        line.pen = QPen(scatter->dataLineStyle().color, scatter->dataLineStyle().width);
        line.pen.setCapStyle(Qt::FlatCap);
        line.pen.setJoinStyle(Qt::BevelJoin);
        for (qsizetype i = 0; i < scatter->numberOfRecords(); ++i)
            if (const auto point = scatter->plotAreaPointForRecord(i)) line.points << *point + origin;
        for (qsizetype i = 1; i < line.points.size(); ++i) line.segments.emplace_back(line.points[i - 1], line.points[i]);
        lines.push_back(std::move(line));
    }
    const double directMs = medianMs([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const Line& line : lines) {
            painter.setPen(line.pen);
            painter.drawLines(line.segments.data(), static_cast<int>(line.segments.size()));
        }
    });

    std::printf("line-graph ms %.2f\n", graphMs);
    std::printf("line-direct ms %.2f\n", directMs);
    return {graphMs, directMs};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const DrawTimes bars = benchBarGraph();
    const DrawTimes lines = benchLineGraph();
    const double direct = bars.directMs + lines.directMs;
    std::printf("graph draw ratio %.2f\n", direct > 0 ? (bars.graphMs + lines.graphMs) / direct : 0.0);
    return 0;
}
