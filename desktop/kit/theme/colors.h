#pragma once
// Colours from 0-255 components and from hue, saturation and brightness, colours to
// and from web ("#rrggbb") and CSS ("rgba(r,g,b,a)") texts, shadows and alignments.
//
// Qt has one RGB colour model, so the old platform's calibrated, device and sRGB
// spaces all become plain QColor RGB values. A missing colour is an invalid QColor.

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <Qt>

// Red, green and blue from 0 to 255, alpha from 0 to 1.
QColor kxf_colorWithSimpleRed(double red, double green, double blue, double alpha = 1.0);
// Hue in degrees (0 to 360), saturation, brightness and alpha from 0 to 1.
QColor kxf_colorWithSimpleHue(double hue, double saturation, double brightness, double alpha = 1.0);

// "#rrggbb" with lower-case digits, each component rounded half away from zero; a
// null text for an invalid colour.
QString kxf_colorToWebColor(const QColor& color);
// A text of exactly seven characters beginning with "#": its three hexadecimal pairs
// (a pair that is not hexadecimal reads as 0), alpha 1. Any other text: black.
QColor kxf_colorWithWebColor(const QString& text);

// "rgba(%d,%d,%d,%1.2f)": components times 255, cut toward zero; the alpha with two
// decimals. A null text for an invalid colour.
QString kxf_colorToCSSColor(const QColor& color);
// Reads from the sixth character on (just after "rgba("), skipping " ,()" between
// numbers: three integers and a decimal alpha (1.0 when there is none). A component
// that is not a number reads as 0; components are kept within 0-255.
QColor kxf_colorWithCSSColor(const QString& text);

inline QColor tvk_colorFromCssColor(const QString& text) { return kxf_colorWithCSSColor(text); }
inline QString tvk_cssColor(const QColor& color) { return kxf_colorToCSSColor(color); }

// A text shadow. The offset is in the theme's convention: a negative height puts
// the shadow below the text; qtOffset() turns it into Qt's y-down drawing offset.
struct TextShadow {
    QColor color = Qt::black;
    double blurRadius = 0;
    QSizeF offset;

    QPointF qtOffset() const { return QPointF(offset.width(), -offset.height()); }
    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// Black when the colour is invalid.
TextShadow tvk_shadowWithColor(const QColor& color, double radius, const QSizeF& offset);

// The alignments of the theme's paragraph styles.
inline Qt::Alignment tvk_centeredParagraphStyle() { return Qt::AlignHCenter; }
inline Qt::Alignment tvk_rightJustifiedParagraphStyle() { return Qt::AlignRight; }
