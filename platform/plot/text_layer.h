#pragma once
// Styled text in a layer: the axis labels, data labels and titles of the graphs.

#include "platform/plot/plot_layer.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace platform::plot {

struct TextStyle {
    static constexpr double kDefaultFontSize = 12;

    QString fontName;  // a family, optionally ending in a weight word ("Helvetica Neue Medium")
    double fontSize = kDefaultFontSize;
    QColor color = Qt::black;

    // The family with the weight its name asks for; Qt falls back when the family is missing.
    QFont font() const;
    QSizeF sizeOfText(const QString& text) const;
};

class TextLayer : public Layer {
public:
    TextLayer() { setAnchorPoint({0.5, 0.5}); }
    TextLayer(const QString& text, const TextStyle& style);

    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    const TextStyle& textStyle() const { return m_style; }
    void setTextStyle(const TextStyle& style) { m_style = style; }

    // Bounds of exactly the text's size.
    void sizeToFit();

    void drawInContext(QPainter& painter) override;

private:
    QString m_text;
    TextStyle m_style;
};

}  // namespace platform::plot
