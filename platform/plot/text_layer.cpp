/*
 * Turns a text style into a Qt font, measures text with it and draws it in a layer. Measuring and
 * drawing both go through TextStyle::font, so bounds set by sizeToFit belong to the font that is
 * drawn. After setText or setTextStyle the caller needs sizeToFit again for a fit, since neither
 * resizes the layer.
 */
#include "platform/plot/text_layer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace platform::plot {

QFont TextStyle::font() const {
    static const struct {
        const char* word;
        QFont::Weight weight;
    } weights[] = {{" UltraLight", QFont::ExtraLight}, {" Thin", QFont::Thin}, {" Light", QFont::Light},
                   {" Medium", QFont::Medium},         {" Bold", QFont::Bold}, {" Heavy", QFont::Black}};
    QString family = fontName;
    QFont::Weight weight = QFont::Normal;
    for (const auto& w : weights) {
        const QLatin1String word(w.word);
        // The words begin with a space, so a name ending in UltraLight isn't taken for Light.
        // "Helvetica Neue Medium" leaves "Helvetica Neue" at weight Medium; one word at most is
        // cut off.
        if (family.endsWith(word)) {
            family.chop(word.size());
            weight = w.weight;
            break;
        }
    }
    QFont result(family.isEmpty() ? QFont().family() : family);
    result.setWeight(weight);
    result.setPointSizeF(fontSize > 0 ? fontSize : kDefaultFontSize);
    return result;
}

QSizeF TextStyle::sizeOfText(const QString& text) const {
    const QFontMetricsF metrics(font());
    return QSizeF(std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height()));
}

TextLayer::TextLayer(const QString& text, const TextStyle& style) : m_text(text), m_style(style) {
    setAnchorPoint({0.5, 0.5});
    sizeToFit();
}

void TextLayer::sizeToFit() { setBounds(QRectF(QPointF(0, 0), m_style.sizeOfText(m_text))); }

void TextLayer::drawInContext(QPainter& painter) {
    Layer::drawInContext(painter);
    if (m_text.isEmpty()) return;
    painter.save();
    painter.setFont(m_style.font());
    painter.setPen(m_style.color);
    painter.drawText(bounds(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    painter.restore();
}

}  // namespace platform::plot
