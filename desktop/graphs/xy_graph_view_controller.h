#pragma once
// The common base of the XY graphs (stacked bars, lines and areas): it draws one
// plot set on an XY graph with the x axis of text, picture or event labels, the
// y axis with its grid and compact numbers, the title, the translucent bands
// behind highlighted x values and the legend, and answers the data questions of
// the plots that are not about the subclass's own data. The graph is rebuilt from
// scratch whenever the set or a shape setting changes. Main thread only.

#include "common/analytics/plots/tvk_plot.h"
#include "desktop/graphs/graph_hosting_view.h"
#include "desktop/graphs/legend_view.h"
#include "platform/plot/text_layer.h"
#include "platform/plot/xy_graph.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <stdexcept>

class QWidget;

// A request of the plotting layer that the graph does not know; a programming
// error, never caught.
class TVKGraphingError : public std::runtime_error {
public:
    explicit TVKGraphingError(const QString& reason) : std::runtime_error(reason.toStdString()), m_reason(reason) {}
    static inline const QString kName = QStringLiteral("TarvekGraphingError");
    const QString& name() const { return kName; }
    const QString& reason() const { return m_reason; }
    // The error for an unknown field of a record.
    static TVKGraphingError unrecognizedField(int field, qsizetype index);

private:
    QString m_reason;
};

class TVKXYGraphViewController : public QObject, public platform::plot::PlotDataSource, public TVKLegendDelegate {
    Q_OBJECT
public:
    static inline const QString kHighlightPlotIdentifier = QStringLiteral("TVKHighlightPlot");

    // The two arrangements of the view: the host view over a legend, or the host view alone.
    enum class Layout { BarGraphView, GraphHostingView };
    // The arrangement by its layout name: "GraphHostingView", else "BarGraphView".
    static Layout layoutNamed(const QString& name) {
        return name == QLatin1String("GraphHostingView") ? Layout::GraphHostingView : Layout::BarGraphView;
    }

    ~TVKXYGraphViewController() override;

    QWidget* view() const { return m_view.data(); }
    TVKGraphHostingView* hostView() const { return m_hostView; }
    // The legend under the graph; null in the layout without one.
    TVKLegendView* legendView() const { return m_legendView.data(); }
    // The graph built last; null before the first set with data.
    const std::shared_ptr<platform::plot::XYGraph>& graph() const { return m_graph; }

    // Null before a set is given.
    TVKPlotSet* plotSet() { return m_plotSet ? &*m_plotSet : nullptr; }
    virtual void setPlotSet(const TVKPlotSet& plotSet);
    const QString& graphTitle() const { return m_graphTitle; }
    void setGraphTitle(const QString& title);
    // 0: no y labels; 1: labelled y axis on the left; any other: on the right.
    unsigned yAxisPosition() const { return m_yAxisPosition; }
    void setYAxisPosition(unsigned position);
    // These take effect at the next build; image labels are set before the set.
    bool useImageLabels() const { return m_useImageLabels; }
    void setUseImageLabels(bool on) { m_useImageLabels = on; }
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color) { m_fontColor = color; }
    const QString& fontName() const { return m_fontName; }
    void setFontName(const QString& name) { m_fontName = name; }
    const platform::plot::LayerAnnotationPtr& titleAnnotation() const { return m_titleAnnotation; }
    void setTitleAnnotation(const platform::plot::LayerAnnotationPtr& annotation) { m_titleAnnotation = annotation; }
    // Set while a relabelling is scheduled; frame changes meanwhile schedule none.
    bool needsRelabel() const { return m_needsRelabel; }
    void setNeedsRelabel(bool on) { m_needsRelabel = on; }

    // Rebuilds the legend and the graph, then reloads the graph's data.
    virtual void reloadData();

    // The lines of a hover tooltip over a plot's value at x.
    QStringList tooltipValuesForPlot(const TVKPlot& plot, const TVKXValue& x) const;

    // The text style of data labels, shared by every XY graph of the process and
    // made once from the first controller's font colour and name.
    const platform::plot::TextStyle& textStyle() const;

    // The legend's questions: the shown series in the set's order, and their colour.
    QList<TVKPlotPtr> plotsForLegend(TVKLegendView* legend) override;
    QColor colorForPlot(TVKLegendView* legend, const TVKPlotPtr& plot) override;

    // Data-source answers.
    qsizetype numberOfRecordsForPlot(const platform::plot::Plot& plot) override;
    double numberForPlot(const platform::plot::Plot& plot, int field, qsizetype index) override;
    platform::plot::LayerPtr dataLabelForPlot(const platform::plot::Plot& plot, qsizetype index) override;

    // The operations subclasses override or call. The build, in its order: setupGraph, createGraph, configurePlotsForGraph,
    // configureXAxisForGraph, configureYAxisForGraph, configureGraphTitle.
    virtual void initGraph();
    virtual void createGraph();
    virtual void configurePlotsForGraph(platform::plot::XYGraph& graph);
    virtual void configureXAxisForGraph(platform::plot::XYGraph& graph);
    virtual void configureYAxisForGraph(platform::plot::XYGraph& graph);
    virtual void configureGraphTitle(platform::plot::XYGraph& graph);
    virtual void setupGraph() {}
    void addHighlightPlotToGraph(platform::plot::XYGraph& graph);

    double calculateMaxLabelCountForAxis(platform::plot::Axis& axis);
    double widthOfMaxYLabel();
    std::vector<platform::plot::AxisLabel> eventLabelsForAxis(platform::plot::Axis& axis);
    std::vector<platform::plot::AxisLabel> textLabelsForAxis(platform::plot::Axis& axis);
    std::vector<platform::plot::AxisLabel> imageLabelsForAxis(platform::plot::Axis& axis);
    void addLabelsToXAxis(platform::plot::Axis& axis);
    // Offsets from the axis line, in points: the picture labels' top edge, the
    // bottom edge of the row of x labels, and an event marker's picture, whose tick
    // stops just short of that row.
    double imageLabelOffset(const platform::plot::Axis& axis) const;
    double xLabelsDepth(const platform::plot::Axis& axis) const;
    double eventMarkerOffset(const platform::plot::Axis& axis) const;
    // After a frame change of the host view.
    void relabel();

    // X values in plot units; the padded ones set the x range.
    virtual platform::Decimal maximumXValueForData();
    virtual platform::Decimal paddedMinimumXValueForData();
    virtual platform::Decimal paddedMaximumXValueForData();
    platform::Decimal maximumYValue();
    platform::Decimal yAxisLength();
    platform::Decimal xAxisLength();
    // The room the title asks for, in points: its width + 20; 0 without a title.
    double calculatedTitleWidth() const;

    // The base's answer for a field, which subclasses ask first: the highlight
    // plot's values, NaN for a hidden plot, none otherwise.
    std::optional<double> baseNumberForPlot(const platform::plot::Plot& plot, int field, qsizetype index);
    double numberForHighlightPlot(int field, qsizetype index);
    // The distance in plot-area points between the x of two labels.
    double distanceBetweenIndex(qsizetype index, qsizetype other);
    virtual bool stacksYValues() const { return false; }

protected:
    explicit TVKXYGraphViewController(Layout layout = Layout::BarGraphView, QObject* parent = nullptr);

    // The layer of an event marker (style 0) or picture label (style 1) under the x axis.
    virtual platform::plot::LayerPtr annotationLayer(const QString& label, const QString& image, int style, bool maskImage);

private:
    void hostFrameChanged();
    void fitLegendHeight();

    QPointer<QWidget> m_view;
    QPointer<TVKGraphHostingView> m_hostView;
    QPointer<TVKLegendView> m_legendView;
    bool m_loaded = false;
    bool m_useImageLabels = false;
    bool m_needsRelabel = false;
    QString m_graphTitle;
    std::optional<TVKPlotSet> m_plotSet;
    unsigned m_yAxisPosition = 0;
    QColor m_fontColor;
    QString m_fontName;
    std::shared_ptr<platform::plot::XYGraph> m_graph;
    platform::plot::LayerAnnotationPtr m_titleAnnotation;
    QMetaObject::Connection m_frameConnection;
    // widthOfMaxYLabel() for one reload of the graph's data.
    std::optional<double> m_maxYLabelWidth;
};
