/*
 * Paints a progress well with either a bar of a given length or a sliding pattern band in it, and
 * keeps the state behind both. Painting starts at drawActivityWithBounds, which picks the kind;
 * both kinds draw the well first and place their bar with progressFrameForViewFrame, at the
 * painter's device ratio. A timer moves the band only while progress is both shown and
 * indeterminate. Changes that need a repaint reach the view through redisplay.
 */
#include "desktop/kit/activity_handler.h"

#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

double deviceRatio(const QPainter& painter) { return silkTargetRatio(painter); }

// Pictures are rendered at the next whole ratio and scaled down, so they stay sharp.
QImage imageFor(const QString& name, double ratio) { return platform::bundleImage(name, std::ceil(ratio)); }

double imageWidth(const QString& name) { return platform::bundleImageSize(name).width(); }

}  // namespace

QStringList TVKActivityHandler::progressWellImages() const {
    static const QStringList normal{QStringLiteral("button_progress_left"), QStringLiteral("button_progress_center"),
                                    QStringLiteral("button_progress_right")};
    static const QStringList light{QStringLiteral("button_progress_light_left"), QStringLiteral("button_progress_light_center"),
                                   QStringLiteral("button_progress_light_right")};
    // Style 0 has its own well; every other value takes the light one.
    return m_style == 0 ? normal : light;
}

QStringList TVKActivityHandler::progressImages() {
    static const QStringList bar{QStringLiteral("activity_progressbar_left"), QStringLiteral("activity_progressbar_center"),
                                 QStringLiteral("activity_progressbar_right")};
    return bar;
}

void TVKActivityHandler::drawImageNamed(QPainter& painter, const QRectF& rect, const QString& name) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QImage image = imageFor(name, deviceRatio(painter));
    // A picture that cannot be loaded leaves its area as it was.
    if (image.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image);
    painter.restore();
}

// The caps keep their own widths and the centre stretches over what is left, while all three take
// the full height. Caps of 10 and 20 in a rect 15 wide are halved to 5 and 10; the centre then has
// no width and drawImageNamed skips it.
void TVKActivityHandler::drawThreePartImage(QPainter& painter, const QRectF& rect, const QStringList& names) {
    if (names.size() != 3 || rect.width() <= 0 || rect.height() <= 0) return;
    double left = imageWidth(names[0]);
    double right = imageWidth(names[2]);
    // Narrower than both caps: the caps share the width in proportion.
    if (left + right > rect.width() && left + right > 0) {
        const double factor = rect.width() / (left + right);
        left *= factor;
        right *= factor;
    }
    drawImageNamed(painter, QRectF(rect.x(), rect.y(), left, rect.height()), names[0]);
    drawImageNamed(painter, QRectF(rect.x() + left, rect.y(), rect.width() - left - right, rect.height()), names[1]);
    drawImageNamed(painter, QRectF(rect.right() - right, rect.y(), right, rect.height()), names[2]);
}

// The bar is inset by the same amount on all four sides, rounded to whole device pixels so that
// its edges stay sharp. Bounds of 160 by 20 at scale 1 give a height of 16, an inset of 2 and a
// width of 156; at scale 2 they give 15, 2.5 and 155.
QRectF TVKActivityHandler::progressFrameForViewFrame(const QRectF& bounds, double scale) {
    const double s = std::max(1.0, scale);
    // A pixel of well stays around the bar however low the well is.
    const double height = std::clamp(17 - s, 0.0, std::max(0.0, bounds.height() - 2));
    const double inset = std::round((bounds.height() - height) / 2 * s) / s;
    const double width = std::max(0.0, bounds.width() - 2 * inset);
    return QRectF(bounds.x() + inset, bounds.y() + inset, width, height);
}

// Rounding outward makes the smallest progress above 0 visible. With a frame at x = 2 and 156 wide
// at scale 1, progress 0.3 ends at 48.8, which becomes 49, so the fill is 47 wide. Progress 0
// gives an empty rect.
QRectF TVKActivityHandler::fillRectForBounds(const QRectF& bounds, double scale, double progress) {
    const QRectF frame = progressFrameForViewFrame(bounds, scale);
    const double width = std::clamp(progress, 0.0, 1.0) * frame.width();
    if (width <= 0 || frame.height() <= 0) return {};
    // Rounded outward to whole device pixels.
    const double s = std::max(1.0, scale);
    const QRectF fill(frame.x(), frame.y(), width, frame.height());
    const double left = std::floor(fill.left() * s) / s;
    const double top = std::floor(fill.top() * s) / s;
    return QRectF(left, top, std::ceil(fill.right() * s) / s - left, std::ceil(fill.bottom() * s) / s - top);
}

// The band is built in an image of its own because the outline is cut with DestinationIn, which
// would also erase the well if it were applied to the view's painter. Without the pattern picture
// the band stays plain white.
QImage TVKActivityHandler::indeterminateImageForFrame(const QRectF& frame, double scale) const {
    const double ratio = std::max(1.0, scale);
    const QSize pixels(int(std::ceil(frame.width() * ratio)), int(std::ceil(frame.height() * ratio)));
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QImage pattern = imageFor(kPatternImage, ratio);
    if (!pattern.isNull()) {
        // The phase slides the pattern right; it repeats every tile width.
        painter.setBrushOrigin(QPointF(m_progressLocation, 0));
        painter.fillRect(QRectF(QPointF(0, 0), frame.size()), QBrush(pattern));
    }
    // The band takes the determinate bar's outline, so its ends are round like the well's.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // The composition mode set above holds for all three slices, as drawImageNamed saves and
    // restores the painter around its own change only.
    drawThreePartImage(painter, QRectF(QPointF(0, 0), frame.size()), progressImages());
    return image;
}

void TVKActivityHandler::drawIndeterminateProgressWithBounds(QPainter& painter, const QRectF& bounds) const {
    drawThreePartImage(painter, bounds, progressWellImages());
    const double ratio = deviceRatio(painter);
    const QRectF frame = progressFrameForViewFrame(bounds, ratio);
    const QImage image = indeterminateImageForFrame(frame, ratio);
    if (!image.isNull()) painter.drawImage(frame.topLeft(), image);
}

void TVKActivityHandler::drawProgressWithBounds(QPainter& painter, const QRectF& bounds) const {
    drawThreePartImage(painter, bounds, progressWellImages());
    const QRectF fill = fillRectForBounds(bounds, deviceRatio(painter), m_progress);
    if (fill.isEmpty()) return;
    const QStringList bar = progressImages();
    const double wl = imageWidth(bar[0]);
    const double wc = imageWidth(bar[1]);
    const double wr = imageWidth(bar[2]);
    // A short bar gives up its left cap first, then its centre, so its moving end stays round.
    // With slices 5, 1 and 5 wide, a fill of 20 shows all three, a fill of 8 shows 3 of centre and
    // the right cap, and a fill of 4 shows the right cap squeezed to 4.
    if (fill.width() > wl + wc + wr) {
        drawThreePartImage(painter, fill, bar);
    } else if (fill.width() > wr) {
        drawImageNamed(painter, QRectF(fill.x(), fill.y(), fill.width() - wr, fill.height()), bar[1]);
        drawImageNamed(painter, QRectF(fill.right() - wr, fill.y(), wr, fill.height()), bar[2]);
    } else {
        drawImageNamed(painter, fill, bar[2]);
    }
}

void TVKActivityHandler::drawActivityWithBounds(QPainter& painter, const QRectF& bounds) const {
    // Whether progress is in progress is not asked here: the button decides that before calling,
    // and the indicator paints either way, with a band that stands still.
    if (m_indeterminateProgress) drawIndeterminateProgressWithBounds(painter, bounds);
    else drawProgressWithBounds(painter, bounds);
}

void TVKActivityHandler::setInProgress(bool on) {
    // Repeating the current value must not reach the reset below, or a bar under way would fall
    // back to 0.
    if (on == m_inProgress) return;
    m_inProgress = on;
    m_progress = 0;
    updateProgressTimer();
}

void TVKActivityHandler::setIndeterminateProgress(bool on) {
    if (on == m_indeterminateProgress) return;
    m_indeterminateProgress = on;
    updateProgressTimer();
}

void TVKActivityHandler::setProgress(double progress) {
    // NaN fails this check too. Where asserts are compiled out, the next statement turns NaN into
    // 0 and brings other values into range, so 1.2 becomes 1.
    Q_ASSERT_X(progress >= 0 && progress <= 1, "TVKActivityHandler::setProgress",
               "Invalid progress. Progress value must be between 0 and 1.");
    m_progress = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    redisplay();
}

void TVKActivityHandler::setStyle(int style) {
    m_style = style;
    redisplay();
}

void TVKActivityHandler::updateProgress() {
    // The phase may grow without wrapping because the pattern repeats.
    m_progressLocation += 1.0;
    redisplay();
}

// Both flag setters end here, so they may be called in either order. A timer already in the right
// state is left alone, and stopping it returns the phase to 0 for the next run.
void TVKActivityHandler::updateProgressTimer() {
    const bool animate = m_inProgress && m_indeterminateProgress;
    if (!animate && m_timer.isActive()) {
        m_timer.cancel();
        m_progressLocation = 0;
    } else if (animate && !m_timer.isActive()) {
        m_timer.start(kFrameInterval, true, [this] { updateProgress(); });
    }
}

void TVKActivityHandler::redisplay() const {
    // Without a view, state changes are kept but nothing is repainted.
    if (m_view) m_view->update();
}
