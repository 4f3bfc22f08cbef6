#pragma once
// Offscreen rendering and pixel probes for the kit's view tests.

#include <QImage>
#include <QWidget>

#include <cmath>

namespace kit_test {

// The view drawn into an image at the ratio (white behind it unless told otherwise).
inline QImage render(QWidget* widget, qreal ratio = 1.0, QColor behind = Qt::white) {
    const QSize size = widget->size();
    QImage image(std::max(1, int(size.width() * ratio)), std::max(1, int(size.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(behind);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a logical point of an image drawn at any ratio.
inline QColor at(const QImage& image, double x, double y) {
    const qreal r = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(x * r)), int(std::floor(y * r)));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace kit_test
