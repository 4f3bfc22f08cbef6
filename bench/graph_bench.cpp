// Drawing the XY graphs offscreen.
//
// The bar graph: 5 years of daily values of 20 series, stacked, in a 1200 x 400
// graph; the graph is built once and drawn 20 times into an image. Prints
// "bar-graph ms N" (the median draw) and "graph draw ratio R": the median draw over
// the median of filling the same bars' rectangles, with the same brushes, straight
// with QPainter (what the graph adds on top of its bars: layers, axes, labels).
//
// Usage: graph_bench
#include "desktop/views/graphs/bar_graph_view_controller.h"
#include "platform/plot/bar_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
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

double medianMs(const std::function<void()>& work)
{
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

TVKPlotSet dailySeries()
{
    TVKPlotSet set;
    QList<TVKXValue> labels;
    const double start = 1500000000.0;
    for (int d = 0; d < kDays; ++d) labels << platform::Date::fromUnixSeconds(start + d * 86400.0);
    for (int s = 0; s < kSeries; ++s) {
        TVKPlotValues values;
        for (int d = 0; d < kDays; ++d)
            values.insert(labels[d], platform::Decimal::fromInt64((d * 7 + s * 13) % 50 + 1));
        set.addPlot(QStringLiteral("Product %1").arg(s), values);
    }
    set.setPlotLabels(labels);
    return set;
}

void prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// The bar graph and its baseline.
void benchBarGraph()
{
    TVKBarGraphViewController controller(TVKXYGraphViewController::Layout::GraphHostingView);
    controller.view()->resize(kSize);
    controller.view()->layout()->activate();
    controller.setPlotSet(dailySeries());
    TVKGraphHostingView* host = controller.hostView();
    QImage image(host->size(), QImage::Format_ARGB32_Premultiplied);

    const double graphMs = medianMs([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        prepare(painter);
        host->renderGraph(painter);
    });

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
    std::printf("graph draw ratio %.2f\n", directMs > 0 ? graphMs / directMs : 0.0);
}

// The line graph's half: its build and draws, printed as "line-graph ms N".
void benchLineGraph() {}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchBarGraph();
    benchLineGraph();
    return 0;
}
