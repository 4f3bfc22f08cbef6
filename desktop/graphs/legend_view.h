#pragma once
// The legend of a graph: one item per series, a colour mark (a gradient swatch or
// a small circle) followed by the series' name, laid out in centred rows that
// share the width, or in one left-aligned column. The legend owns no series: its
// delegate hands them out with their colours. The layout is worked out again at
// every paint from the current size; only the names are kept, from the last
// build(). Main thread only.

#include "common/analytics/plots/tvk_plot.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

class TVKLegendView;

// Not owned by the legend; it must outlive the legend or be unset first.
class TVKLegendDelegate {
public:
    virtual ~TVKLegendDelegate() = default;
    // The series in the order in which they appear.
    virtual QList<TVKPlotPtr> plotsForLegend(TVKLegendView* legend) = 0;
    // The colour of a series' mark; what the legend asks. Answers colorForPlot() unless
    // overridden, so a delegate may implement either.
    virtual QColor legend(TVKLegendView* legend, const TVKPlotPtr& plot) { return colorForPlot(legend, plot); }
    virtual QColor colorForPlot(TVKLegendView*, const TVKPlotPtr&) { return QColor(Qt::black); }
};

// Where the items go, in widget coordinates (y downward).
struct TVKLegendLayout {
    unsigned rows = 0;
    unsigned columns = 0;
    QList<QRect> rowRects;
    // Per row: the room put after each item.
    QList<double> columnPaddings;
    // Per row, left to right; item c of row r shows series r × columns + c.
    QList<QList<QRect>> items;
};

class TVKLegendView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 16;
    static constexpr double kMarkSize = 16;
    static constexpr double kMarkGap = 8;
    static constexpr double kItemPadding = 32;  // 4 + mark 16 + gap 8 + 4
    static constexpr double kMinimumTextWidth = 88;
    static constexpr double kWideColumnEstimate = 120;

    explicit TVKLegendView(QWidget* parent = nullptr);

    TVKLegendDelegate* delegate() const { return m_delegate; }
    void setDelegate(TVKLegendDelegate* delegate) { m_delegate = delegate; }
    bool isVertical() const { return m_isVertical; }
    void setIsVertical(bool vertical) { m_isVertical = vertical; }
    bool alwaysShown() const { return m_alwaysShown; }
    void setAlwaysShown(bool shown) { m_alwaysShown = shown; }
    bool drawCircles() const { return m_drawCircles; }
    void setDrawCircles(bool circles);

    // Forgets the layout, takes the names of the delegate's series again and repaints.
    void build();

    // The layout of the last paint (0 and 0 after build() or when nothing fitted).
    unsigned rows() const { return m_rows; }
    unsigned columns() const { return m_columns; }
    // The name shown for a series, by its identifier, as of the last build().
    QString textForPlot(const QString& identifier) const { return m_texts.value(identifier); }

    // The room after each item of a row, as a paint would lay it out now (0 for a
    // row that does not exist).
    double columnPaddingForRow(unsigned row) const;
    // The layout a paint would use now.
    TVKLegendLayout currentLayout() const;
    // The layout of items with these text widths in a legend of this size.
    static TVKLegendLayout layoutItems(const QList<double>& textWidths, QSize size, bool vertical);

    static QFont textFont();
    static QColor textColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> textWidths(const QList<TVKPlotPtr>& plots) const;
    void drawItem(QPainter& painter, const QRect& item, const TVKPlotPtr& plot);

    TVKLegendDelegate* m_delegate = nullptr;
    QHash<QString, QString> m_texts;
    unsigned m_rows = 0;
    unsigned m_columns = 0;
    bool m_isVertical = false;
    bool m_alwaysShown = false;
    bool m_drawCircles = false;
};
