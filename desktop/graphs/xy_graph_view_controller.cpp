/*
 * Builds an XY graph from a plot set, places it in a hosting view with an optional legend below,
 * and answers the plot layer's questions about it. A new plot set, title or y axis position goes
 * through reloadData(), which makes a whole new graph: ranges and padding first, then the
 * highlight bars, the x axis, the y axis and the title. The plot layer then asks back for record
 * counts, numbers and data labels. A change of the hosting view's frame keeps the graph and only
 * redoes its labels, a moment later, through relabel().
 */
#include "desktop/graphs/xy_graph_view_controller.h"

#include "desktop/graphs/annotation_layer.h"
#include "desktop/graphs/human_readable_number_formatter.h"
#include "desktop/graphs/xy_axis_layout.h"
#include "desktop/graphs/xy_graph_texts.h"
#include "platform/foundation/bundle_images.h"
#include "platform/foundation/calendar.h"
#include "platform/plot/bar_plot.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

using platform::Decimal;
using platform::plot::Axis;
using platform::plot::AxisLabel;
using platform::plot::BarPlot;
using platform::plot::LayerPtr;
using platform::plot::TextLayer;
using platform::plot::TextStyle;
using platform::plot::XYGraph;

namespace {

const QColor kAxisGrey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
const QColor kXAxisLabelColor = QColor::fromRgbF(0.22f, 0.22f, 0.22f);
const QColor kLabelColor = QColor::fromRgbF(0.55f, 0.55f, 0.51f);
const QColor kHighlightColor = QColor::fromRgbF(0.85f, 0.77f, 0.55f, 0.3f);
constexpr double kXLabelOffset = -10;
// Our axis measures a label's offset from the axis line to the label's near edge;
// text labels sit just under the line, inside the 20 points of bottom padding.
constexpr double kTextLabelOffset = 2;
// An event marker's tick leaves this gap under the row of x labels, so it points at
// its day without crossing a label; its length, and the room under the box.
constexpr double kEventTickGap = 2;
constexpr double kEventTickLength = 8;
constexpr double kEventBottomRoom = 3;
constexpr double kYAxisLabelRoom = 30;
constexpr double kLegendHeight = 24;

TextStyle style(const QString& font, double size, const QColor& color) {
    TextStyle s;
    s.fontName = font;
    s.fontSize = size;
    s.color = color;
    return s;
}

std::optional<TextStyle>& sharedTextStyle() {
    static std::optional<TextStyle> style;
    return style;
}

}  // namespace

TVKGraphingError TVKGraphingError::unrecognizedField(int field, qsizetype index) {
    return TVKGraphingError(
        QString::asprintf("An unrecognized field was requested for the graph. field:%li index: %li", long(field), long(index)));
}

TVKXYGraphViewController::TVKXYGraphViewController(Layout layout, QObject* parent) : QObject(parent) {
    m_view = new QWidget;
    // The legend draws no background of its own: it stands on the graph's white.
    m_view->setAutoFillBackground(true);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_view->setPalette(palette);
    auto* box = new QVBoxLayout(m_view);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_hostView = new TVKGraphHostingView(m_view);
    m_hostView->setAccessibleName(tr("Plot Area"));
    box->addWidget(m_hostView, 1);
    if (layout == Layout::BarGraphView) {
        m_legendView = new TVKLegendView(m_view);
        m_legendView->setFixedHeight(int(kLegendHeight));
        box->addWidget(m_legendView);
    }
    m_view->resize(400, 200);
    // Applies the layout at once instead of at the next event, so that the hosting view has its
    // share of the 400 x 200 when its rectangle is first read for a graph's frame.
    box->activate();

    // The set-up once the view exists.
    m_fontName = QStringLiteral("Helvetica Neue Medium");
    // The plot layer resolves face names on its own: the theme's stand-ins for them
    // must be known before the first label is measured, legend or not.
    tvk_graphs::registerThemeFaces();
    m_fontColor = QColor::fromRgbF(0.33f, 0.33f, 0.33f, 1.0f);
    initGraph();
    if (m_legendView) {
        m_legendView->setDelegate(this);
        m_legendView->build();
    }
    // Connected after the layout and the legend are set up, so frame changes during construction
    // do not schedule a relabelling. The connection is kept for the destructor to cut.
    m_frameConnection =
        connect(m_hostView, &platform::plot::GraphHostingView::frameChanged, this, &TVKXYGraphViewController::hostFrameChanged);
    m_loaded = true;
}

// The frame connection is cut before the view goes, so that its teardown cannot call back into
// this object. A view that has a parent is left to that parent and may outlive the controller,
// which is why the legend must first forget its delegate.
TVKXYGraphViewController::~TVKXYGraphViewController() {
    disconnect(m_frameConnection);
    if (m_legendView) m_legendView->setDelegate(nullptr);
    if (m_view && !m_view->parent()) delete m_view.data();
}

void TVKXYGraphViewController::fitLegendHeight() {
    // As many rows as the series need at the legend's width, at least one.
    if (!m_legendView) return;
    const unsigned rows = std::max(1u, m_legendView->currentLayout().rows);
    const int height = int(std::max(kLegendHeight, rows * TVKLegendView::kRowHeight + 8));
    // An unchanged height is not set again: a new one gives room to the hosting view or takes it
    // away, and that frame change leads back here through relabel().
    if (m_legendView->height() != height) m_legendView->setFixedHeight(height);
}

void TVKXYGraphViewController::hostFrameChanged() {
    // One relabelling per burst of frame changes.
    if (m_needsRelabel) return;
    m_needsRelabel = true;
    // The timer is bound to this object, so a pending call is dropped when the controller is
    // destroyed. The flag stays up until relabel() ends, and further frame changes in those 10
    // milliseconds add no second timer.
    QTimer::singleShot(10, this, [this] { relabel(); });
}

void TVKXYGraphViewController::setPlotSet(const TVKPlotSet& plotSet) {
    m_plotSet = plotSet;
    reloadData();
}

void TVKXYGraphViewController::setGraphTitle(const QString& title) {
    m_graphTitle = title;
    reloadData();
}

void TVKXYGraphViewController::setYAxisPosition(unsigned position) {
    m_yAxisPosition = position;
    reloadData();
}

void TVKXYGraphViewController::reloadData() {
    if (m_legendView) {
        m_legendView->build();
        fitLegendHeight();
    }
    initGraph();
    // Must be cleared before the graph reloads: the data labels made then ask for this width, and
    // the cached one may come from the former plot set.
    m_maxYLabelWidth.reset();
    if (m_graph) m_graph->reloadData();
    if (m_hostView) m_hostView->update();
}

// Each step builds on the one before. createGraph() replaces m_graph and sets its ranges and
// padding, which the x labels need to turn values into points; configureYAxisForGraph() widens the
// padding for its own labels, and the title is placed by that final padding, so it comes last.
// Without data nothing is made.
void TVKXYGraphViewController::initGraph() {
    if (!m_plotSet || !m_plotSet->hasData()) return;
    setupGraph();
    createGraph();
    configurePlotsForGraph(*m_graph);
    configureXAxisForGraph(*m_graph);
    configureYAxisForGraph(*m_graph);
    configureGraphTitle(*m_graph);
}

void TVKXYGraphViewController::createGraph() {
    const QRectF frame = m_hostView ? QRectF(m_hostView->rect()) : QRectF();
    m_graph = std::make_shared<XYGraph>(frame);
    // The old title annotation belonged to the graph just replaced; configureGraphTitle() makes a
    // new one if there is a title.
    m_titleAnnotation.reset();
    m_graph->setBackgroundColor(Qt::white);
    if (m_hostView) m_hostView->setHostedGraph(m_graph);

    m_graph->setPadding(QMarginsF(0, 0, 0, 0));
    // The bottom padding holds all that hangs below the axis: 20 for text labels and 35 for
    // pictures. With events it is at least 50, or more when the marker offset, the tallest image
    // and the room under the box add up to more.
    double bottom = 20;
    if (m_plotSet->hasAnnotations())
        bottom =
            std::max(bottom + 30, eventMarkerOffset(m_graph->xAxis()) + TVKAnnotationLayer::kMaximumImageSide + kEventBottomRoom);
    else if (m_useImageLabels) bottom += 15;
    m_graph->setPlotAreaPadding(QMarginsF(10, 5, 10, bottom));

    platform::plot::PlotSpace& space = m_graph->defaultPlotSpace();
    // An inverted range starts at the largest value and has a negative length: with values from 0
    // to 50 it is location 50 and length -60, so 50 lies at the bottom and 0 near the top. The
    // normal range starts at 0 with length 60.
    if (m_plotSet->invertYAxis()) space.setYRange({maximumYValue().toDouble(), yAxisLength().toDouble()});
    else space.setYRange({m_plotSet->minimumYValue().toDouble(), yAxisLength().toDouble()});
    space.setXRange({paddedMinimumXValueForData().toDouble(), xAxisLength().toDouble()});
}

void TVKXYGraphViewController::configurePlotsForGraph(XYGraph& graph) { addHighlightPlotToGraph(graph); }

// The highlight is a bar plot of its own with one record per x label. This object is its data
// source and recognises it by kHighlightPlotIdentifier; numberForHighlightPlot() gives NaN for the
// labels that are not highlighted. The bar width is in x units, like the positions.
void TVKXYGraphViewController::addHighlightPlotToGraph(XYGraph& graph) {
    auto plot = std::make_shared<BarPlot>();
    plot->setIdentifier(kHighlightPlotIdentifier);
    plot->setDataSource(this);
    // The cast gives null when the controller's actual class is no PlotDelegate, and the bars then
    // have no delegate.
    plot->setDelegate(dynamic_cast<platform::plot::PlotDelegate*>(this));
    plot->setFill(BarPlot::Fill::solid(kHighlightColor));
    plot->setBarBasesVary(false);
    plot->setBaseValue(0);
    plot->setBarWidth(m_plotSet->highlightWidth().toDouble());
    plot->setBarCornerRadius(0);
    plot->setLabelOffset(0);
    plot->setAlignsPointsToPixels(m_plotSet->plotLabels().size() <= 90 || m_plotSet->invertYAxis());
    graph.addPlot(plot);
}

void TVKXYGraphViewController::configureXAxisForGraph(XYGraph& graph) {
    Axis& axis = graph.xAxis();
    axis.axisLineStyle = {0.75, kAxisGrey};
    axis.setLabelingPolicy(Axis::LabelingPolicy::None);
    // On the plot area's lower edge, where the y grid has its zero line: below it the
    // two made a double line.
    axis.constraint = {Axis::Constraint::Lower, 0};
    axis.labelOffset = kXLabelOffset;
    // Set before the labels are added, because calculateMaxLabelCountForAxis() measures with this
    // style and would otherwise fall back to a default one.
    axis.labelTextStyle = style(QStringLiteral("Helvetica Neue Medium"), 12, kXAxisLabelColor);
    addLabelsToXAxis(axis);
}

// Replaces all labels of the axis, so it can run again on the same graph after a resize. Events
// are appended to the ordinary labels, and the major ticks are rebuilt from the joined list so
// that each label shown has its tick. The ticks are read before the list is moved into the axis.
void TVKXYGraphViewController::addLabelsToXAxis(Axis& axis) {
    std::vector<AxisLabel> labels = m_useImageLabels ? imageLabelsForAxis(axis) : textLabelsForAxis(axis);
    std::vector<AxisLabel> events = eventLabelsForAxis(axis);
    labels.insert(labels.end(), events.begin(), events.end());
    axis.majorTickLocations.clear();
    for (const AxisLabel& label : labels) axis.majorTickLocations.push_back(label.tickLocation);
    axis.setAxisLabels(std::move(labels));
}

double TVKXYGraphViewController::calculateMaxLabelCountForAxis(Axis& axis) {
    const qsizetype count = m_plotSet->plotLabels().size();
    if (count == 0) return 1;
    const TextStyle labelStyle = axis.labelTextStyle.value_or(TextStyle{});
    // The first label stands for all of them, and the two spaces on either side keep a gap between
    // neighbours. If it measures 58 points and the labels span 580, the room is 10, so 30 labels
    // are thinned to every third.
    const double width = labelStyle.sizeOfText(QStringLiteral("  %1  ").arg(m_plotSet->formattedLabelAtIndex(0, false))).width();
    const platform::plot::PlotSpace& space = m_graph->defaultPlotSpace();
    const double maxY = maximumYValue().toDouble();
    const double first = space.plotAreaPointForPlotPoint(m_plotSet->minimumXValue().toDouble(), maxY).x();
    const double last = space.plotAreaPointForPlotPoint(maximumXValueForData().toDouble(), maxY).x();
    return tvk_graphs::labelRoom(int(count), last - first, width);
}

std::vector<AxisLabel> TVKXYGraphViewController::textLabelsForAxis(Axis& axis) {
    std::vector<AxisLabel> labels;
    const qsizetype count = m_plotSet->plotLabels().size();
    const double room = calculateMaxLabelCountForAxis(axis);
    const TextStyle textStyle = style(QStringLiteral("Helvetica Neue Medium"), TextStyle::kDefaultFontSize, kLabelColor);
    const platform::plot::PlotSpace& space = m_graph->defaultPlotSpace();
    const double axisWidth = space.plotAreaSize().width();
    // Positions and widths are asked for only at the indices the step reaches, so skipped labels
    // are never laid out. The width is measured in the style the label is drawn in, without the
    // padding spaces used for the room.
    const std::vector<int> kept = tvk_graphs::thinnedLabelIndices(int(count), room, axisWidth, [&](int i) {
        const double centre = space.plotAreaPointForPlotPoint(m_plotSet->numericValueForLabelIndex(i), 0).x();
        return tvk_graphs::LabelPlacement{centre, textStyle.sizeOfText(m_plotSet->formattedLabelAtIndex(i, false)).width()};
    });
    for (int i : kept)
        labels.push_back(AxisLabel::text(m_plotSet->formattedLabelAtIndex(i, false), textStyle,
                                         m_plotSet->numericValueForLabelIndex(i), kTextLabelOffset));
    return labels;
}

// Unlike text labels these are not thinned: each x value gets its picture, or its name in the one
// case below.
std::vector<AxisLabel> TVKXYGraphViewController::imageLabelsForAxis(Axis& axis) {
    std::vector<AxisLabel> labels;
    const QList<TVKXValue> values = m_plotSet->plotLabels();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const TVKXValue& x = values[i];
        // The remainder of the other products is no product: its name, not an app's picture.
        if (x.isText() && x.text() == kTVKOtherName) {
            const TextStyle textStyle = style(QStringLiteral("Helvetica Neue Medium"), TextStyle::kDefaultFontSize, kLabelColor);
            const QString text = m_plotSet->formattedLabelAtIndex(i, false);
            // Half of the height the text leaves free moves it down to the middle of the picture
            // row. For a text taller than a picture this is negative, and the max below keeps it
            // from rising above the row.
            const double centring = (TVKAnnotationLayer::kMaximumImageSide - textStyle.sizeOfText(text).height()) / 2;
            labels.push_back(AxisLabel::text(text, textStyle, m_plotSet->numericValueForLabelIndex(i),
                                             imageLabelOffset(axis) + std::max(0.0, centring)));
            continue;
        }
        LayerPtr layer = annotationLayer(QString(), m_plotSet->imageForValue(x), 1, m_plotSet->shouldMaskImageForValue(x));
        labels.push_back({layer, m_plotSet->numericValueForLabelIndex(i), imageLabelOffset(axis)});
    }
    return labels;
}

// The first two terms cancel out, as kXLabelOffset is -10, which leaves one and a half tick
// lengths: 7.5 for a tick of 5. A change to kXLabelOffset therefore moves the pictures and,
// through xLabelsDepth(), the event markers too.
double TVKXYGraphViewController::imageLabelOffset(const Axis& axis) const {
    return kXLabelOffset + 10 + 1.5 * axis.majorTickLength;
}

// How far the row of x labels reaches below the axis line. The text case measures a fixed sample
// with a capital and a descender, so the depth does not depend on which labels are shown.
double TVKXYGraphViewController::xLabelsDepth(const Axis& axis) const {
    if (m_useImageLabels) return imageLabelOffset(axis) + TVKAnnotationLayer::kMaximumImageSide;
    const TextStyle labelStyle = style(QStringLiteral("Helvetica Neue Medium"), TextStyle::kDefaultFontSize, kLabelColor);
    return kTextLabelOffset + labelStyle.sizeOfText(QStringLiteral("Mg")).height();
}

// The marker starts below the labels by the gap, the tick and one more point, 11 in all: text 14
// high reaches a depth of 16, so the offset is 27. createGraph() uses the same figure for the
// bottom padding, which keeps room and position in step.
double TVKXYGraphViewController::eventMarkerOffset(const Axis& axis) const {
    return xLabelsDepth(axis) + kEventTickGap + kEventTickLength + 1;
}

std::vector<AxisLabel> TVKXYGraphViewController::eventLabelsForAxis(Axis& axis) {
    std::vector<AxisLabel> labels;
    double depth = 10000;
    const platform::Calendar calendar = platform::Calendar::current();
    for (const TVKAnnotation& annotation : m_plotSet->annotations()) {
        LayerPtr layer = annotationLayer(annotation.label, annotation.image, 0, false);
        if (auto* marker = dynamic_cast<TVKAnnotationLayer*>(layer.get())) marker->setTickHeight(kEventTickLength);
        // Earlier events lie above later ones.
        layer->setZPosition(depth);
        // Halving gives 10000, 5000, 2500 and so on, which falls with each event without going
        // below zero.
        depth /= 2;
        // A value that has no number is placed at 0.
        double tick = TVKPlotSet::numericValueForValue(annotation.value).value_or(0);
        if (annotation.value.isDate()) {
            platform::DateComponents day =
                calendar.components(platform::CalendarUnit::Year | platform::CalendarUnit::Month | platform::CalendarUnit::Day,
                                    annotation.value.date());
            // Only year, month and day were taken over, so events of one day share its noon: 08:15
            // and 21:40 land on the same tick, in Unix seconds.
            day.hour = 12;
            tick = calendar.dateFromComponents(day).unixSeconds();
        }
        labels.push_back({layer, tick, eventMarkerOffset(axis)});
    }
    return labels;
}

// Serves both rows under the axis: pictures of x values come without text and with style 1, events
// with their label, style 0 and no mask. The parameter named style hides the helper function of
// that name in here.
LayerPtr TVKXYGraphViewController::annotationLayer(const QString& label, const QString& image, int style, bool maskImage) {
    TVKAnnotationLayerPtr layer = TVKAnnotationLayer::annotationLayerWithLabel(label, platform::bundleImage(image), style);
    layer->setMaskImage(maskImage);
    return layer;
}

// Keeps the graph with its ranges and redoes what depends on the size: the legend's rows and the
// thinning of the x labels. Without a graph or data only the legend is fitted.
void TVKXYGraphViewController::relabel() {
    fitLegendHeight();
    if (m_graph && m_plotSet && m_plotSet->hasData()) {
        addLabelsToXAxis(m_graph->xAxis());
        m_maxYLabelWidth.reset();
        m_graph->reloadData();
        if (m_hostView) m_hostView->update();
    }
    // Lowered last, so that frame changes arriving while this runs find the flag still up and
    // schedule nothing.
    m_needsRelabel = false;
}

void TVKXYGraphViewController::configureYAxisForGraph(XYGraph& graph) {
    Axis& axis = graph.yAxis();
    const platform::plot::LineStyle grid{0.25, kAxisGrey};
    axis.axisLineStyle = {};
    axis.majorTickLineStyle = grid;
    axis.majorGridLineStyle = grid;
    const tvk_graphs::YGrid yGrid = tvk_graphs::yGrid(maximumYValue().toDouble());
    axis.majorIntervalLength = yGrid.interval;
    axis.visibleRange = platform::plot::PlotRange{m_plotSet->minimumYValue().toDouble(), yGrid.visibleLength};
    // Our axis measures from the axis line: 2 clear of the tick's end, not over it.
    axis.labelOffset = 2 + axis.majorTickLength;
    // Position 0 leaves the axis without a label style and adds no room for labels; 1 puts the
    // labels at the left edge, and any other value at the right, with the ticks pointing outwards
    // in both cases.
    if (m_yAxisPosition == 0) {
        axis.labelTextStyle.reset();
    } else {
        axis.labelTextStyle = style(QStringLiteral("Helvetica Neue"), 12, kLabelColor);
        auto formatter = std::make_shared<TVKHumanReadableNumberFormatter>();
        // The closure shares ownership of the formatter, which therefore lives as long as the axis
        // keeps the closure.
        axis.labelFormatter = [formatter](double value) { return formatter->stringFromNumber(value); };
        // The label room is added to what createGraph() set, so 10 becomes 40 on the labelled
        // side. As each initGraph() starts from a new graph, the padding does not grow from one
        // reload to the next.
        QMarginsF padding = graph.plotAreaPadding();
        if (m_yAxisPosition == 1) {
            axis.constraint = {Axis::Constraint::Lower, 0};
            axis.tickDirection = Axis::TickDirection::Negative;
            padding.setLeft(padding.left() + kYAxisLabelRoom);
        } else {
            axis.constraint = {Axis::Constraint::Upper, 0};
            axis.tickDirection = Axis::TickDirection::Positive;
            padding.setRight(padding.right() + kYAxisLabelRoom);
        }
        graph.setPlotAreaPadding(padding);
    }
    axis.setLabelingPolicy(Axis::LabelingPolicy::FixedInterval);
}

void TVKXYGraphViewController::configureGraphTitle(XYGraph& graph) {
    if (m_graphTitle.isEmpty()) return;
    auto text = std::make_shared<TextLayer>(m_graphTitle, style(QStringLiteral("Helvetica Neue Bold"), 12, m_fontColor));
    const QMarginsF padding = graph.plotAreaPadding();
    // The padding read here already includes any y label room, so the title starts clear of labels
    // on the left: its x displacement is 28 without them and 58 with them.
    m_titleAnnotation = std::make_shared<platform::plot::LayerAnnotation>(
        platform::plot::LayerAnnotation{text, {0, 1}, {padding.left() + 18, -(padding.bottom() + 9)}, {0, 1}});
    graph.addAnnotation(m_titleAnnotation);
}

double TVKXYGraphViewController::calculatedTitleWidth() const {
    if (m_graphTitle.isEmpty()) return 0;
    // Measured in the same font and size as the title that configureGraphTitle() draws; the two
    // must change together.
    return TextLayer(m_graphTitle, style(QStringLiteral("Helvetica Neue Bold"), 12, m_fontColor)).bounds().width() + 20;
}

Decimal TVKXYGraphViewController::maximumXValueForData() {
    if (!m_plotSet || !m_plotSet->hasData()) return Decimal();
    // Takes the last label for the largest, so it relies on plotLabels() running upwards in x.
    return Decimal::fromDouble(m_plotSet->numericValueForLabelIndex(m_plotSet->plotLabels().size() - 1));
}

// No padding is added here or in the maximum below: both are the data's own ends. The plot range
// takes its start from this one and its length from the difference of the two, so a change to
// either carries over to the range.
Decimal TVKXYGraphViewController::paddedMinimumXValueForData() { return m_plotSet ? m_plotSet->minimumXValue() : Decimal(); }

Decimal TVKXYGraphViewController::paddedMaximumXValueForData() { return maximumXValueForData(); }

Decimal TVKXYGraphViewController::maximumYValue() {
    if (!m_plotSet) return Decimal();
    // A stacking graph has to fit its tallest stack, not its largest single value: 30 and 50 at
    // one x need 80.
    return stacksYValues() ? m_plotSet->maximumYSum() : m_plotSet->maximumYValue();
}

// Gives the span of the y values a fifth of headroom, with a minus sign when the axis is inverted
// so that the range runs downwards from the maximum. Values from 0 to 50 give 60, or -60 inverted.
// The factor is read from text, as a decimal and not as a rounded binary fraction.
Decimal TVKXYGraphViewController::yAxisLength() {
    const Decimal factor = Decimal::fromString(QStringView(m_plotSet && m_plotSet->invertYAxis() ? u"-1.2" : u"1.2"));
    return (maximumYValue() - (m_plotSet ? m_plotSet->minimumYValue() : Decimal())) * factor;
}

Decimal TVKXYGraphViewController::xAxisLength() { return paddedMaximumXValueForData() - paddedMinimumXValueForData(); }

QStringList TVKXYGraphViewController::tooltipValuesForPlot(const TVKPlot& plot, const TVKXValue& x) const {
    return m_plotSet ? tvk_graphs::tooltipLines(*m_plotSet, plot, x) : QStringList();
}

// The first controller to ask fills in the style and all of them share it from then on, so a font
// name or colour set afterwards does not change it.
const TextStyle& TVKXYGraphViewController::textStyle() const {
    std::optional<TextStyle>& shared = sharedTextStyle();
    if (!shared) shared = style(m_fontName, TextStyle::kDefaultFontSize, m_fontColor);
    return *shared;
}

QList<TVKPlotPtr> TVKXYGraphViewController::plotsForLegend(TVKLegendView*) {
    return m_plotSet ? tvk_graphs::legendPlots(*m_plotSet) : QList<TVKPlotPtr>();
}

QColor TVKXYGraphViewController::colorForPlot(TVKLegendView*, const TVKPlotPtr& plot) {
    // A plot without a colour of its own gets the default QColor, which Qt counts as invalid.
    return m_plotSet && plot ? m_plotSet->colorForPlot(*plot).value_or(QColor()) : QColor();
}

double TVKXYGraphViewController::numberForHighlightPlot(int field, qsizetype index) {
    if (field < 0 || field > 2) throw TVKGraphingError::unrecognizedField(field, index);
    // NaN marks a label without a highlight; its record stays, so the indices go on matching the x
    // labels.
    if (!m_plotSet->highlightIndex(index)) return std::nan("");
    switch (field) {
        case BarPlot::Location:
            return m_plotSet->numericValueForLabelIndex(index);
        case BarPlot::Tip: {
            // yAxisLength() is negative for an inverted axis, so the sign is turned to get a tip
            // above zero either way: -60 becomes 60. The remaining field, the foot of the bar, is
            // 0.
            const double length = yAxisLength().toDouble();
            return m_plotSet->invertYAxis() ? -length : length;
        }
        default:
            return 0;
    }
}

// The highlight bars are counted by x labels, a series by its own values, and an unknown
// identifier has no records. A hidden series keeps its count, and baseNumberForPlot() answers NaN
// for each of its records.
qsizetype TVKXYGraphViewController::numberOfRecordsForPlot(const platform::plot::Plot& plot) {
    if (!m_plotSet) return 0;
    if (plot.identifier() == kHighlightPlotIdentifier) return m_plotSet->plotLabels().size();
    const TVKPlotPtr p = m_plotSet->plotWithIdentifier(plot.identifier());
    return p ? p->values().size() : 0;
}

// A number or NaN is a final answer. An empty result means that no rule here applies and leaves
// the figure to the caller; it is what a visible series gets. The highlight is considered only
// when no series bears the identifier.
std::optional<double> TVKXYGraphViewController::baseNumberForPlot(const platform::plot::Plot& plot, int field, qsizetype index) {
    if (!m_plotSet) return std::nan("");
    const TVKPlotPtr p = m_plotSet->plotWithIdentifier(plot.identifier());
    if (!p && plot.identifier() == kHighlightPlotIdentifier) return numberForHighlightPlot(field, index);
    if (p && p->isHidden()) return std::nan("");
    return std::nullopt;
}

double TVKXYGraphViewController::numberForPlot(const platform::plot::Plot& plot, int field, qsizetype index) {
    // Nothing here supplies a visible series' figures, so an empty answer turns into NaN.
    return baseNumberForPlot(plot, field, index).value_or(std::nan(""));
}

// Measured in points of the plot area, so it follows the current size and needs a graph. The order
// of the indices does not matter.
double TVKXYGraphViewController::distanceBetweenIndex(qsizetype index, qsizetype other) {
    const platform::plot::PlotSpace& space = m_graph->defaultPlotSpace();
    const double a = space.plotAreaPointForPlotPoint(m_plotSet->numericValueForLabelIndex(index), 0).x();
    const double b = space.plotAreaPointForPlotPoint(m_plotSet->numericValueForLabelIndex(other), 0).x();
    return std::fabs(b - a);
}

namespace {
// Formats as stackTotalLabel() does, so the width measured with it is that of the text drawn above
// a stack.
QString formattedSum(const TVKPlotSet& set, const Decimal& value) {
    return set.yFormatter() ? set.yFormatter()(value) : value.toString();
}
}  // namespace

double TVKXYGraphViewController::widthOfMaxYLabel() {
    if (!m_plotSet) return 0;
    // Every record's data label asks; laying the text out each time cost more than the rest of the reload.
    if (!m_maxYLabelWidth) {
        // The largest value's text is taken for the widest. The result is kept until reloadData()
        // or relabel() clears it.
        const Decimal largest = stacksYValues() ? m_plotSet->maximumYSum() : m_plotSet->maximumYValue();
        m_maxYLabelWidth = TextLayer(formattedSum(*m_plotSet, largest), textStyle()).bounds().width();
    }
    return *m_maxYLabelWidth;
}

LayerPtr TVKXYGraphViewController::dataLabelForPlot(const platform::plot::Plot& plot, qsizetype index) {
    if (!m_plotSet || m_plotSet->plots().isEmpty() || !m_graph) return nullptr;
    const TVKPlotPtr last = m_plotSet->plots().last();
    // Only the last series of the set carries data labels, so a stack gets one total and not one
    // text per series.
    if (last->identifier() != plot.identifier()) return nullptr;
    const TVKXValue x = m_plotSet->xValueForPlot(*last, index);
    const qsizetype labels = m_plotSet->plotLabels().size();
    const bool atLargest = m_plotSet->xValueForMaximumYValue() == x;
    // The count is tested first because the distance needs a second label. The gap between the
    // first two stands for all: with a widest text of 42 points and a gap of 30, only the label at
    // the largest value remains.
    if (labels >= 2 && !atLargest &&
        !tvk_graphs::keepsDataLabel(labels, atLargest, widthOfMaxYLabel(), distanceBetweenIndex(0, 1)))
        return nullptr;
    QString text;
    if (stacksYValues()) {
        const std::optional<QString> total = tvk_graphs::stackTotalLabel(*m_plotSet, x);
        if (!total) return nullptr;
        text = *total;
    } else {
        text = m_plotSet->formattedYValue(*last, x);
    }
    return std::make_shared<TextLayer>(text, textStyle());
}
