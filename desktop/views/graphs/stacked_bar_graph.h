#pragma once
// The stacked bar graph drawn with QPainter: one slot per x label, each series a
// gradient bar standing on the sum of the series before it, translucent bands
// behind highlighted labels (weekends) and the fixed-interval y grid. Main thread
// only; the plot set must outlive the graph.

#include "desktop/views/graphs/xy_axis_layout.h"

#include <QColor>
#include <QMarginsF>
#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

class QPainter;
class TVKPlotSet;

struct TVKBarSegment {
    int plotIndex = 0;
    qsizetype record = 0;
    double location = 0;  // x of the bar's centre
    double base = 0;
    double tip = 0;
};

class TVKStackedBarGraph {
public:
    static constexpr double kBarPaddingPercentage = 0.25;

    explicit TVKStackedBarGraph(TVKPlotSet& plotSet);

    // Drawn inside the graph at its lower left; empty for none.
    const QString& graphTitle() const { return m_graphTitle; }
    void setGraphTitle(const QString& title) { m_graphTitle = title; }
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color) { m_fontColor = color; }
    // The room the title needs in points: its width + 20, 0 without a title.
    double calculatedTitleWidth() const;

    // The title's width in points, turned into x units over a host this wide.
    void setTitleRoom(double titlePoints, double hostWidth);

    double barWidth() const { return m_barWidth; }  // one slot, in x units
    double drawnBarWidth() const { return (1.0 - kBarPaddingPercentage) * m_barWidth; }
    tvk_graphs::PlotRange xRange() const { return m_xRange; }
    tvk_graphs::PlotRange yRange() const { return m_yRange; }
    double maximumY() const { return m_maximumY; }

    // 0: no y labels; 1: compact labels on the left; any other: on the right.
    unsigned yAxisPosition() const { return m_yAxisPosition; }
    void setYAxisPosition(unsigned position) { m_yAxisPosition = position; }
    // The grid values inside the plot range with their compact texts, bottom up;
    // none without labels or without a grid.
    std::vector<std::pair<double, QString>> yAxisLabels() const;

    // Every visible bar segment, series by series in the set's order.
    std::vector<TVKBarSegment> segments() const;
    // The plot area inside a graph of this frame.
    QMarginsF plotAreaPadding() const;
    QPointF plotPoint(const QRectF& plotArea, double x, double y) const;

    // The x labels shown in a graph of this frame: every step-th label that fits,
    // each wholly inside the axis.
    std::vector<int> xLabelIndices(const QRectF& frame) const;

    void draw(QPainter& painter, const QRectF& frame) const;

private:
    void measure();
    void drawHighlights(QPainter& painter, const QRectF& area) const;
    void drawGrid(QPainter& painter, const QRectF& area) const;
    void drawBars(QPainter& painter, const QRectF& area) const;
    void drawYLabels(QPainter& painter, const QRectF& area) const;
    void drawXLabels(QPainter& painter, const QRectF& frame, const QRectF& area) const;
    void drawTitle(QPainter& painter, const QRectF& frame) const;

    TVKPlotSet* m_plotSet;
    double m_barWidth = 1;
    double m_titleWidth = 0;
    double m_maximumY = 0;
    unsigned m_yAxisPosition = 0;
    QString m_graphTitle;
    QColor m_fontColor = QColor::fromRgbF(0.33f, 0.33f, 0.33f);
    tvk_graphs::PlotRange m_xRange;
    tvk_graphs::PlotRange m_yRange;
};
