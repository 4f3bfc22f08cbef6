#include "desktop/kit/theme/colors.h"

#include <algorithm>
#include <optional>
#include <cmath>

namespace {

double unit(double value) { return std::clamp(value, 0.0, 1.0); }

// A component times 255, exact for colours made from whole 0-255 values: the
// 16-bit channel of such a colour is a multiple of 257.
double times255(quint16 channel) { return channel / 257.0; }

int hexPair(const QString& text, int at) {
    bool ok = false;
    const int value = text.mid(at, 2).toInt(&ok, 16);
    return ok ? value : 0;
}

bool isSeparator(QChar c) { return c == ' ' || c == ',' || c == '(' || c == ')'; }

// Reads one number at `at` (skipping separators first); moves `at` past it.
// Whole numbers only unless `decimal`. No value when no number starts there.
std::optional<double> readNumber(const QString& text, qsizetype& at, bool decimal) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    const qsizetype start = at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    bool digits = false;
    while (at < text.size() && (text[at].isDigit() || (decimal && text[at] == '.'))) {
        digits = digits || text[at].isDigit();
        ++at;
    }
    if (!digits) {
        // Skip whatever stands there up to the next separator, so the next number can be read.
        while (at < text.size() && !isSeparator(text[at])) ++at;
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.mid(start, at - start).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

QColor kxf_colorWithSimpleRed(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(float(unit(red / 255.0)), float(unit(green / 255.0)), float(unit(blue / 255.0)), float(unit(alpha)));
}

QColor kxf_colorWithSimpleHue(double hue, double saturation, double brightness, double alpha) {
    return QColor::fromHsvF(float(unit(hue / 360.0)), float(unit(saturation)), float(unit(brightness)), float(unit(alpha)));
}

QString kxf_colorToWebColor(const QColor& color) {
    if (!color.isValid()) return QString();
    const QRgba64 c = color.rgba64();
    auto pair = [](quint16 channel) {
        return QStringLiteral("%1").arg(int(std::lround(times255(channel))), 2, 16, QLatin1Char('0'));
    };
    return QLatin1Char('#') + pair(c.red()) + pair(c.green()) + pair(c.blue());
}

QColor kxf_colorWithWebColor(const QString& text) {
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#'))) return QColor(Qt::black);
    return kxf_colorWithSimpleRed(hexPair(text, 1), hexPair(text, 3), hexPair(text, 5));
}

QString kxf_colorToCSSColor(const QColor& color) {
    if (!color.isValid()) return QString();
    const QRgba64 c = color.rgba64();
    return QString::asprintf("rgba(%d,%d,%d,%1.2f)", int(times255(c.red())), int(times255(c.green())), int(times255(c.blue())),
                             double(color.alphaF()));
}

QColor kxf_colorWithCSSColor(const QString& text) {
    qsizetype at = 5;
    double components[3] = {0, 0, 0};
    for (double& component : components) component = std::trunc(readNumber(text, at, false).value_or(0));
    const double alpha = readNumber(text, at, true).value_or(1.0);
    return kxf_colorWithSimpleRed(components[0], components[1], components[2], alpha);
}

TextShadow tvk_shadowWithColor(const QColor& color, double radius, const QSizeF& offset) {
    return TextShadow{color.isValid() ? color : QColor(Qt::black), radius, offset};
}
