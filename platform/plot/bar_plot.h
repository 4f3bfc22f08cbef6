#pragma once
// Vertical bars: each record a bar at a location, from a base up (or down) to a
// tip, all in plot units. All bars of the plot are drawn in one pass of its own
// drawing; there is no layer per bar.

#include "platform/plot/plot.h"

#include <QColor>

namespace platform::plot {

class BarPlot : public Plot {
public:
    enum Field { Location = 0, Tip = 1, Base = 2 };

    // A flat colour, or a linear gradient from start to end at an angle in degrees
    // (90: start at the bar's foot, end at its top).
    struct Fill {
        QColor color;
        QColor gradientStart;
        QColor gradientEnd;
        double gradientAngle = 0;
        bool gradient = false;

        static Fill solid(const QColor& c) { return {c, {}, {}, 0, false}; }
        static Fill linearGradient(const QColor& start, const QColor& end, double angle) { return {{}, start, end, angle, true}; }
    };

    BarPlot() = default;

    double barWidth() const { return m_barWidth; }  // plot units
    void setBarWidth(double width) {
        m_barWidth = width;
        setNeedsLayout();
    }
    // With varying bases each record gives its own base; else every bar stands on baseValue.
    bool barBasesVary() const { return m_barBasesVary; }
    void setBarBasesVary(bool on) { m_barBasesVary = on; }
    double baseValue() const { return m_baseValue; }
    void setBaseValue(double value) { m_baseValue = value; }
    const Fill& fill() const { return m_fill; }
    void setFill(const Fill& fill) { m_fill = fill; }
    // An invalid colour: no outline.
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color) { m_lineColor = color; }
    double barCornerRadius() const { return m_cornerRadius; }
    void setBarCornerRadius(double radius) { m_cornerRadius = radius; }
    // Bar edges on whole pixels (crisp, at the price of uneven widths).
    bool alignsPointsToPixels() const { return m_alignsToPixels; }
    void setAlignsPointsToPixels(bool on) { m_alignsToPixels = on; }

    // A record's bar in plot-area coordinates; none when a value is missing (NaN).
    std::optional<QRectF> barRect(qsizetype index) const;
    double baseOf(qsizetype index) const;

    std::optional<qsizetype> recordIndexForPoint(const QPointF& plotAreaPoint) const override;
    void drawInContext(QPainter& painter) override;

protected:
    int numberOfFields() const override { return m_barBasesVary ? 3 : 2; }
    std::optional<QPointF> dataLabelAnchor(qsizetype index) const override;

private:
    double m_barWidth = 1;
    bool m_barBasesVary = false;
    double m_baseValue = 0;
    Fill m_fill = Fill::solid(Qt::black);
    QColor m_lineColor;
    double m_cornerRadius = 0;
    bool m_alignsToPixels = false;
};

}  // namespace platform::plot
