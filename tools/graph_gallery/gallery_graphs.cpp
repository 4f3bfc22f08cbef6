// The gallery's shots of the screens' graphs: stacked bars with their legend,
// titles, events and picture labels, lines, areas and rankings, the pie with its legend, the sparklines and
// the tooltip balloon.
#include "tools/graph_gallery/gallery.h"

#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/graph_tooltip_window.h"
#include "desktop/graphs/line_graph_view_controller.h"
#include "desktop/graphs/pie_graph_view_controller.h"
#include "shelf/desktop/graphs/sparklines.h"
#include "tools/graph_gallery/fixtures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace graph_gallery {

namespace {

// Builds finished graph widgets from the fixture plot sets and passes each to the add callback
// with its caption. Bar and line graphs go through one helper per kind, which ties the controller
// to its view, shows the view off screen, applies the options and sets the plot set last. The pies
// take the same ownership step but are not shown here. Deleting a graph's view frees its
// controller too, so nothing is kept after the hand-over. The tooltip differs: its controller
// stays alive inside a paint callback.
constexpr QSize kGraphSize(620, 300);

// The controller lives as long as its view, which the gallery takes.
template <typename Controller>
QWidget* adoptView(Controller* controller, QSize size) {
    QWidget* view = controller->view();
    view->resize(size);
    // Qt deletes an object's children with it, so the gallery's delete of the view also frees the
    // controller, which no caller keeps. That happens inside the QWidget destructor, when the
    // view's derived parts are already gone.
    controller->setParent(view);
    return view;
}

// A bar graph built at the shot's size (labels are thinned for the width they get).
QWidget* barGraph(const TVKPlotSet& set, const QString& title, unsigned yAxisPosition, bool imageLabels,
                  TVKXYGraphViewController::Layout layout = TVKXYGraphViewController::Layout::BarGraphView) {
    auto* controller = new TVKBarGraphViewController(layout);
    QWidget* view = adoptView(controller, kGraphSize);
    // This has to precede show(), which then lays the view out as a visible widget without putting
    // it on the screen.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // Qt holds back the resize event of a hidden widget until it is shown. Showing it here, before
    // the plot set arrives, means the labels are thinned for the real width of 620.
    view->show();
    controller->setUseImageLabels(imageLabels);
    // The calls below pass 1 for y labels on the left and 2 for the right, as their captions say.
    controller->setYAxisPosition(yAxisPosition);
    controller->setGraphTitle(title);
    // The data comes last, when size, label kind, axis side and title are already in place.
    controller->setPlotSet(set);
    return view;
}

// A line or area graph built at the shot's size.
QWidget* lineGraph(const TVKPlotSet& set, const QString& title, unsigned yAxisPosition, bool area,
                   TVKXYGraphViewController::Layout layout = TVKXYGraphViewController::Layout::BarGraphView) {
    auto* controller = new TVKLineGraphViewController(layout);
    QWidget* view = adoptView(controller, kGraphSize);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    controller->setYAxisPosition(yAxisPosition);
    controller->setGraphTitle(title);
    // Areas and lines share this path; the flag is set before the plot set so that the data meets
    // the right mode.
    controller->setAreaGraph(area);
    controller->setPlotSet(set);
    return view;
}

}  // namespace

// Each widget is complete before add is called, because the helpers run while the arguments are
// evaluated. Graph and state together name the PNG, so keep each pair distinct. The two titled
// graphs also choose the GraphHostingView layout; the untitled ones pass an empty title and keep
// the default.
void addGraphs(const AddShot& add) {
    add(QStringLiteral("Bar graph"), QStringLiteral("single series"),
        QStringLiteral("Daily units of one product: y labels on the left, weekend bands, the total above each bar "
                       "where it fits, the title at the lower left."),
        barGraph(fixtures::bars(), QStringLiteral("Sales"), 1, false, TVKXYGraphViewController::Layout::GraphHostingView));
    add(QStringLiteral("Bar graph"), QStringLiteral("stacked with legend"),
        QStringLiteral("Three products stacked in the set's order, y labels on the right, event markers under the "
                       "axis and the legend below."),
        barGraph(fixtures::stackedBars(), QString(), 2, false));
    add(QStringLiteral("Bar graph"), QStringLiteral("picture labels"),
        QStringLiteral("Products as x values shown by their icons, the first two clipped to the app-icon shape."),
        barGraph(fixtures::products(), QString(), 1, true));

    add(QStringLiteral("Line graph"), QStringLiteral("three series"),
        QStringLiteral("Daily revenue of three products: a line and a symbol per value (weekend symbols with a "
                       "cream outline), the first series on top, legend circles."),
        lineGraph(fixtures::lines(), QString(), 1, false));
    add(QStringLiteral("Line graph"), QStringLiteral("stacked areas"),
        QStringLiteral("Cumulative units of two products as stacked filled areas, y labels on the right."),
        lineGraph(fixtures::areas(), QString(), 2, true));
    // Nothing here turns the axis over: the inversion comes with the fixture set.
    add(QStringLiteral("Line graph"), QStringLiteral("ranking"),
        QStringLiteral("Chart positions with the y axis inverted, rank 1 at the top, titled as on the dashboard."),
        lineGraph(fixtures::ranking(), QStringLiteral("Ranking"), 2, false, TVKXYGraphViewController::Layout::GraphHostingView));

    {
        auto* controller = new TVKPieGraphViewController;
        QWidget* view = adoptView(controller, QSize(460, 260));
        controller->setPlotSet(fixtures::pie());
        add(QStringLiteral("Pie graph"), QStringLiteral("five countries"),
            QStringLiteral("Each country's share in whole per cent, starting at 45 degrees and running "
                           "counter-clockwise, with the vertical legend beside it."),
            view);
    }
    {
        // A second controller and view are needed because the first view now belongs to the
        // gallery, which deletes it.
        auto* controller = new TVKPieGraphViewController;
        QWidget* view = adoptView(controller, QSize(460, 260));
        controller->setPlotSet(fixtures::pieRings());
        add(QStringLiteral("Pie graph"), QStringLiteral("two rings"),
            QStringLiteral("Two plots: this year's disc inside last year's ring, which lacks France. Each ring's "
                           "labels stand in the middle of that ring, slices too thin for a label have none, and "
                           "every country keeps its legend colour in both rings."),
            view);
    }

    {
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);
        // Marks the first sparkline alone for the highlighted border; the loop clears it after one
        // round.
        bool first = true;
        for (const fixtures::Sparkline& sparkline : fixtures::sparklines()) {
            auto* column = new QVBoxLayout;
            auto* line = new SparkLineView;
            line->setFixedSize(110, 40);
            line->setValues(sparkline.values);
            line->setHighlighted(first);
            first = false;
            column->addWidget(line);
            column->addWidget(new QLabel(sparkline.name));
            // Adding the column to the installed row layout also makes its line and label children
            // of the strip, so they are deleted with it.
            row->addLayout(column);
        }
        // The hint is right only once all columns are in. Four lines of 110, three gaps of 12 and
        // two margins of 8 give a width of 492, as long as no name is wider than its line.
        strip->resize(strip->sizeHint());
        add(QStringLiteral("Sparklines"), QStringLiteral("four trends"),
            QStringLiteral("A rising trend (highlighted border), a single value, all zeros and no values."), strip);
    }

    {
        // Shared, because the paint callback runs after this block has ended. Its copy of the
        // pointer keeps the controller and window alive until the shot widget is deleted.
        auto controller = std::make_shared<TVKGraphTooltipWindowController>();
        controller->setValues(
            {QStringLiteral("Product A"), QStringLiteral("Wednesday, March 4, 2026"), QStringLiteral("1,234 units")});
        QWidget* balloon = controller->window();
        // Read after setValues, so that it is the size for these three lines. The shot adds 20
        // each way, which leaves a margin of 10 around the balloon drawn at (10, 10).
        const QSize size = balloon->size();
        add(QStringLiteral("Tooltip"), QStringLiteral("three lines"),
            QStringLiteral("The balloon over a bar: series name, the x value in long form, the y value in detail "
                           "form; its pointer's tip touches the spot."),
            paintedShot(size + QSize(20, 20), [controller](QPainter& painter, const QRectF&) {
                // Covers the white ground that paintedShot lays down, so that the balloon's
                // outline stands out.
                painter.fillRect(painter.viewport(), QColor(70, 90, 110));
                // Passing DrawChildren alone leaves out the window background that render() draws
                // by default, so the dark ground stays visible around the balloon. The empty
                // region means the whole widget.
                controller->window()->render(&painter, QPoint(10, 10), QRegion(), QWidget::DrawChildren);
            }));
    }
}

}  // namespace graph_gallery
