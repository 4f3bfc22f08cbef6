#pragma once
// A scatter plot: a line through its records' points, optionally the area under
// that line filled down to a base value, and a symbol per record. Fields are read
// at reloadData like every plot's; symbols are asked of the data source once per
// reload. No layer per point: a sparse line is one painter path; a dense one (two
// pixels or less per step, years of daily values) is rasterised column by column
// into an image of the plot's own, since stroking thousands of steep steps through
// the painter costs a second and more, while a pixel column's share of a line that
// runs left to right is one vertical span. Main thread only.

#include "platform/plot/plot.h"

#include <QColor>
#include <QSizeF>

#include <optional>
#include <vector>

namespace platform::plot {

class ScatterPlot;

// An ellipse of a size centred on the record's point.
struct PlotSymbol {
    QSizeF size;
    QColor fill;
    QColor lineColor;  // invalid: no outline
    double lineWidth = 1;
};

struct DataLineStyle {
    QColor color;  // invalid: no line
    double width = 1;
    // Joins sharper than this ratio are bevelled; 1 or less bevels every join.
    double miterLimit = 10;
};

// The symbol question of a scatter plot, answered by a plot data source that
// also takes this role; without it no record has a symbol.
class ScatterPlotDataSource {
public:
    virtual ~ScatterPlotDataSource() = default;
    virtual std::optional<PlotSymbol> symbolForScatterPlot(const ScatterPlot& plot, qsizetype index) = 0;
};

class ScatterPlot : public Plot {
public:
    enum Field { FieldX = 0, FieldY = 1 };

    ScatterPlot() = default;

    const DataLineStyle& dataLineStyle() const { return m_lineStyle; }
    void setDataLineStyle(const DataLineStyle& style) { m_lineStyle = style; }
    // Invalid colour: no area.
    QColor areaFill() const { return m_areaFill; }
    void setAreaFill(const QColor& color) { m_areaFill = color; }
    double areaBaseValue() const { return m_areaBaseValue; }
    void setAreaBaseValue(double value) { m_areaBaseValue = value; }

    // The record's point in plot-area coordinates; none when a value is not finite
    // or the plot is in no plot space.
    std::optional<QPointF> plotAreaPointForRecord(qsizetype index) const;
    std::optional<PlotSymbol> symbolForRecord(qsizetype index) const;

    // The record whose point lies nearest to a plot-area point, by distance in
    // points; none without a record that has a point.
    std::optional<qsizetype> indexOfVisiblePointClosestToPlotAreaPoint(const QPointF& point) const;
    std::optional<qsizetype> recordIndexForPoint(const QPointF& plotAreaPoint) const override;

    // Whether the line is drawn by pixel columns at a device scale.
    bool drawsDense(double scale) const;
    void drawInContext(QPainter& painter) override;

protected:
    int numberOfFields() const override { return 2; }
    std::optional<QPointF> dataLabelAnchor(qsizetype index) const override { return plotAreaPointForRecord(index); }

private:
    void refreshSymbolsIfStale() const;
    void drawPaths(QPainter& painter, const std::vector<QPointF>& points) const;
    // Returns false when the painter's transform is not a plain scale and move.
    bool drawDenseColumns(QPainter& painter, const std::vector<QPointF>& points) const;

    DataLineStyle m_lineStyle;
    QColor m_areaFill;
    double m_areaBaseValue = 0;
    // Read again after every reload: a reload always asks for a redisplay.
    mutable std::vector<std::optional<PlotSymbol>> m_symbols;
    mutable int m_symbolsReadAt = -1;
};

}  // namespace platform::plot
