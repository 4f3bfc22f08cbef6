/*
 * Paints the shared pieces of the Silk look: colours, header bars, triangles, stars, sliced
 * pictures, icon masks and soft shadows. Most helpers take the caller's painter, work in logical
 * units and put its state back with save and restore; geometry is worked out in separate functions
 * that the drawing ones call. Effects that need a finished shape go through an off-screen layer:
 * the caller draws into it, its alpha is blurred into a shadow, and shadow and layer are then
 * composited onto the target. Pixel ratios are carried along so that pictures and masks match the
 * device's density.
 */
#include "desktop/kit/silk_drawing.h"

#include "desktop/kit/theme/theme.h"
#include "platform/foundation/bundle_images.h"

#include <QLayout>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The ring's centre line is inset by 1, half the pen's width, so the stroke's outer edge meets the
// bounds instead of being cut off. The Active group is named so that the colour does not change
// with the window's state.
void tvk_drawFocusRing(QPainter& painter, const QRect& bounds, const QWidget& control) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(control.palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(bounds).adjusted(1, 1, -1, -1), 4, 4);
    painter.restore();
}

QColor tvk_formContainerBackgroundColor() { return silkRgb(0.92, 0.90, 0.86); }
// Dark enough for 4.5:1 on the container and its grid.
QColor tvk_formContainerTitleColor() { return silkRgb(0.38, 0.37, 0.34); }
QColor tvk_formContainerGridBackgroundColor() { return silkRgb(0.96, 0.95, 0.93); }
QColor tvk_evenTableRowColor() { return silkRgb(0.92, 0.92, 0.91); }
QColor tvk_oddTableRowColor() { return QColor(Qt::white); }
QColor tvk_titleBoxTitleBackgroundColor() { return silkRgb(0.93, 0.93, 0.92); }
QColor tvk_searchHeaderBackgroundColor() { return silkRgb(0.68, 0.67, 0.62); }
QColor tvk_selectedSegmentColor() { return silkRgb(0.47, 0.46, 0.42); }
QColor tvk_unselectedSegmentColor() { return tvk_searchHeaderBackgroundColor(); }

QFont silkFont(const QString& face, double size) { return tvk_fontWithFace(face, size); }

// Style 1 repeats the numbers of the search header and style 3 those of the title box, but as
// separate literals: changing one does not move the other. Style 0 and unknown values get the warm
// default.
QColor tvk_headerColorForStyle(int style) {
    switch (style) {
        case 1:
            return silkRgb(0.68, 0.67, 0.62);
        case 2:
            return silkRgb(0.46, 0.45, 0.42);
        case 3:
            return silkRgb(0.93, 0.93, 0.92);
        default:
            return silkRgb(0.75, 0.67, 0.55);
    }
}

void tvk_drawSilkHeaderInRect(QPainter& painter, const QRectF& rect, int style, const QColor& headerColor, double viewWidth) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // White goes down first so that the rounded corners show white rather than whatever was
    // painted there before.
    painter.fillRect(rect, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(headerColor);
    painter.drawRoundedRect(rect, 4, 4);
    if (style == 1 || style == 2) {
        // Square the bottom corners; the top ones stay rounded.
        painter.fillRect(QRectF(rect.x(), rect.y() + 4, rect.width(), std::max(0.0, rect.height() - 4)), headerColor);
    }
    // The bottom line starts at 0 and runs for viewWidth, not for the rectangle's width, so it can
    // reach past the header on both sides.
    if (style == 1) painter.fillRect(QRectF(0, rect.bottom() - 1, viewWidth, 1), silkRgb(0.80, 0.79, 0.76));
    painter.restore();
}

void tvk_drawSilkHeaderInRect(QPainter& painter, const QRectF& rect, int style, double viewWidth) {
    tvk_drawSilkHeaderInRect(painter, rect, style, tvk_headerColorForStyle(style), viewWidth);
}

// The edge says where the tip points: 0 left, 1 up, 2 right, 3 down; other values give an empty
// path, which the drawing function skips. The tip lies two thirds of the width from the base,
// whatever the height. For a 12 x 12 rectangle at the origin and edge 3, d is 4 and the points are
// (0, 2), (12, 2) and (6, 10).
QPainterPath tvk_disclosureTrianglePath(const QRectF& rect, int edge) {
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double mx = x + w / 2, my = y + h / 2, d = w / 3;
    QPolygonF triangle;
    switch (edge) {
        case 0:
            triangle << QPointF(mx + d, y + h) << QPointF(mx + d, y) << QPointF(mx - d, my);
            break;
        case 1:
            triangle << QPointF(x, my + d) << QPointF(x + w, my + d) << QPointF(mx, my - d);
            break;
        case 2:
            triangle << QPointF(mx - d, y + h) << QPointF(mx - d, y) << QPointF(mx + d, my);
            break;
        case 3:
            triangle << QPointF(x, my - d) << QPointF(x + w, my - d) << QPointF(mx, my + d);
            break;
        default:
            return {};
    }
    QPainterPath path;
    path.addPolygon(triangle);
    path.closeSubpath();
    return path;
}

void tvk_drawDisclosureTriangleInRect(QPainter& painter, const QRectF& rect, int edge) {
    const QPainterPath path = tvk_disclosureTrianglePath(rect, edge);
    if (path.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::white);
    painter.restore();
}

// Rounds to the nearest half star, with a quarter rounding up. A rating of 3.7 leaves 0.2 after
// 3.5, so it counts 7 steps, three full stars and a half; 3.75 counts 8 and gives four full. Zero
// and negative ratings give no stars.
StarCount tvk_starCount(double rating) {
    int steps = 0;
    // Ten half steps make five full stars; a larger rating draws no more.
    for (double m = 0; m < rating && steps < 10; m += 0.5) {
        if (rating - m >= 0.25) ++steps;
    }
    return {steps / 2, steps % 2};
}

// Returns five squares even when there is no room, in which case their side is 0; tvk_drawStars
// indexes the list and takes its last entry on that promise.
QList<QRectF> tvk_starRects(const QRectF& rect, double side, bool center, double spacing) {
    const double gap = std::max(0.0, spacing);
    const double lead = center ? 0.0 : gap;
    // The side shrinks until five stars, four gaps and the lead fit. For a 100 x 20 rectangle,
    // spacing 5, side 16 and no centring, (100 - 5 - 20) / 5 gives 15, so the stars start at 5,
    // 25, 45, 65 and 85 and the last ends at 100.
    const double fits = std::min(rect.height(), (rect.width() - lead - 4 * gap) / 5);
    const double s = std::max(0.0, std::min(side, fits));
    // Rounded down to a whole unit to keep the stars crisp, but not above the rectangle's top.
    const double y = std::max(rect.y(), std::floor(rect.y() + rect.height() / 2 - s / 2));
    double x = center ? rect.x() + rect.width() / 2 - (5 * s + 4 * gap) / 2 : rect.x() + lead;
    QList<QRectF> rects;
    for (int i = 0; i < 5; ++i, x += s + gap) rects << QRectF(x, y, s, s);
    return rects;
}

QRectF tvk_drawStars(QPainter& painter, double rating, const QRectF& rect, const QImage& star, const QImage& halfStar,
                     const QImage& emptyStar, bool center, double spacing) {
    // One picture sets the side for all five places, the first that is not null in the order full,
    // half, empty. With none, the side is 0.
    const QImage& sizing = !star.isNull() ? star : !halfStar.isNull() ? halfStar : emptyStar;
    const double side = sizing.isNull() ? 0 : sizing.width() / sizing.devicePixelRatio();
    const StarCount count = tvk_starCount(rating);
    const QList<QRectF> places = tvk_starRects(rect, side, center, spacing);
    painter.save();
    // Shrunk stars stay smooth.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < 5; ++i) {
        // For 3.7, places 0 to 2 take the full star, 3 the half and 4 the empty one. A null
        // picture leaves its place blank without moving the others.
        const QImage& image = i < count.full ? star : i < count.full + count.half ? halfStar : emptyStar;
        if (!image.isNull()) painter.drawImage(places[i], image);
    }
    painter.restore();
    const double end = places.last().right() + std::max(0.0, spacing);
    return QRectF(rect.x(), rect.y(), end, rect.height());
}

// Fills with the brush the caller has set. The diameter is not limited by the rectangle, which
// supplies just the centre.
void tvk_drawDotInRect(QPainter& painter, const QRectF& rect, double diameter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(rect.center().x() - diameter / 2, rect.center().y() - diameter / 2, diameter, diameter));
    painter.restore();
}

QPainterPath tvk_bezierPathWithIOS7RoundedRect(const QRectF& rect, double cornerRadius) {
    const double x = rect.x(), y = rect.y();
    const double w = std::max(0.0, rect.width()), h = std::max(0.0, rect.height());
    // Along a side, a corner takes up kContinuousCornerFactor times r. Capping r this way lets two
    // corners share the shorter side without overlapping; a negative radius becomes 0 and gives
    // square corners.
    const double r = std::max(0.0, std::min(cornerRadius, std::min(w, h) / 2 / kContinuousCornerFactor));

    struct Corner {
        QPointF at, in, out;  // the corner, the arriving and the leaving direction
    };
    // Clockwise from the top right, matching the start on the top edge just after the top-left
    // corner; another order would make the joining lines cross the shape.
    const std::array<Corner, 4> corners{{{{x + w, y}, {1, 0}, {0, 1}},
                                         {{x + w, y + h}, {0, 1}, {-1, 0}},
                                         {{x, y + h}, {-1, 0}, {0, -1}},
                                         {{x, y}, {0, -1}, {1, 0}}}};
    QPainterPath path;
    path.moveTo(x + kContinuousCornerFactor * r, y);
    for (const Corner& c : corners) {
        // Places a point a radii before the corner on the arriving side and b radii along the
        // leaving side, so one set of numbers serves all four corners. With r 10 and the top-right
        // corner at (100, 0), p(1.52866471, 0) is about (84.7, 0) and p(0, 1.52866483) about (100,
        // 15.3).
        auto p = [&](double a, double b) { return c.at - c.in * (a * r) + c.out * (b * r); };
        path.lineTo(p(1.52866471, 0));
        path.cubicTo(p(1.08849323, 0), p(0.86840689, 0), p(0.66993427, 0.065496));
        path.lineTo(p(0.63149399, 0.074911));
        path.cubicTo(p(0.37282392, 0.16905899), p(0.16906013, 0.37282401), p(0.07491176, 0.63149399));
        path.cubicTo(p(0, 0.86840701), p(0, 1.08849299), p(0, 1.52866483));
    }
    path.closeSubpath();
    return path;
}

// Stretches the picture over the whole size and cuts it to the rounded shape. The size is in
// logical units and the result holds size times ratio in pixels; a result without pixels is
// returned as a null image.
QImage tvk_imageWithAppIconMaskForSize(const QImage& image, const QSizeF& size, bool drawBorder, qreal devicePixelRatio) {
    const QSize pixels(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio));
    if (pixels.width() <= 0 || pixels.height() <= 0) return {};
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The radius follows the width alone: a width of 57 gives 10.
    const double radius = size.width() * 0.17543859649122806;
    const QRectF bounds(QPointF(0, 0), size);
    painter.fillPath(tvk_bezierPathWithIOS7RoundedRect(bounds, radius), Qt::black);
    // The black shape serves as a stencil: SourceIn replaces its colour with the picture and keeps
    // its antialiased alpha. Without a picture the black shape stays.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    if (!image.isNull()) painter.drawImage(bounds, image);
    // Back to normal blending before the border, because under SourceIn the faint white stroke
    // would replace the picture's pixels instead of lying over them.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (drawBorder) {
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tvk_bezierPathWithIOS7RoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    }
    return result;
}

// Asks for the picture at the density of the painter's device, or at 1 when the painter has none.
QImage silkImage(const QString& name, const QPainter& painter) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return platform::bundleImage(name, ratio);
}

namespace {

// Pixels divided by the ratio: 40 pixels at ratio 2 measure 20. A null picture measures 0, so a
// missing slice takes no room.
double logicalWidth(const QImage& image) { return image.isNull() ? 0 : image.width() / image.devicePixelRatio(); }
double logicalHeight(const QImage& image) { return image.isNull() ? 0 : image.height() / image.devicePixelRatio(); }

}  // namespace

void tvk_drawThreePartImage(QPainter& painter, const QRectF& rect, const QString& left, const QString& center,
                            const QString& right) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QImage leftImage = silkImage(left, painter);
    const QImage centerImage = silkImage(center, painter);
    const QImage rightImage = silkImage(right, painter);
    double leftWidth = logicalWidth(leftImage), rightWidth = logicalWidth(rightImage);
    // When the end slices alone are too wide, both shrink by the same factor. Two ends of 10 in a
    // width of 15 become 7.5 each, leaving no middle, so the centre is not drawn.
    if (leftWidth + rightWidth > rect.width()) {
        const double scale = rect.width() / (leftWidth + rightWidth);
        leftWidth *= scale;
        rightWidth *= scale;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!leftImage.isNull()) painter.drawImage(QRectF(rect.x(), rect.y(), leftWidth, rect.height()), leftImage);
    const double middle = rect.width() - leftWidth - rightWidth;
    if (!centerImage.isNull() && middle > 0)
        painter.drawImage(QRectF(rect.x() + leftWidth, rect.y(), middle, rect.height()), centerImage);
    if (!rightImage.isNull())
        painter.drawImage(QRectF(rect.right() - rightWidth, rect.y(), rightWidth, rect.height()), rightImage);
    painter.restore();
}

// The corners keep their size, the edges stretch along one direction and the centre along both. A
// 20-wide picture with side margins of 6, drawn 100 wide, is cut at 0, 6, 14 and 20 and placed at
// 0, 6, 94 and 100.
void tvk_drawNinePartImage(QPainter& painter, const QRectF& rect, const QImage& image, const QMarginsF& margins) {
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
    const double ratio = image.devicePixelRatio();
    const double iw = logicalWidth(image), ih = logicalHeight(image);
    // Source margins cannot pass the picture's middle; target margins the rectangle's.
    auto cut = [](double a, double b, double limit) {
        const double sum = a + b;
        return sum > limit && sum > 0 ? limit / sum : 1.0;
    };
    const double sx = cut(margins.left(), margins.right(), iw), sy = cut(margins.top(), margins.bottom(), ih);
    const QMarginsF source(margins.left() * sx, margins.top() * sy, margins.right() * sx, margins.bottom() * sy);
    // Starts from the margins already cut for the picture, so the corners shrink only when the
    // rectangle is too small for them.
    const double tx = cut(source.left(), source.right(), rect.width());
    const double ty = cut(source.top(), source.bottom(), rect.height());
    const QMarginsF target(source.left() * tx, source.top() * ty, source.right() * tx, source.bottom() * ty);

    const std::array<double, 4> sxs{0, source.left(), iw - source.right(), iw};
    const std::array<double, 4> sys{0, source.top(), ih - source.bottom(), ih};
    const std::array<double, 4> txs{rect.left(), rect.left() + target.left(), rect.right() - target.right(), rect.right()};
    const std::array<double, 4> tys{rect.top(), rect.top() + target.top(), rect.bottom() - target.bottom(), rect.bottom()};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF to(QPointF(txs[col], tys[row]), QPointF(txs[col + 1], tys[row + 1]));
            // drawImage takes the source rectangle in the picture's pixels, hence the ratio, while
            // the target stays in logical units. Empty pieces, such as a middle column squeezed to
            // nothing, are skipped.
            const QRectF from(QPointF(sxs[col] * ratio, sys[row] * ratio), QPointF(sxs[col + 1] * ratio, sys[row + 1] * ratio));
            if (to.width() > 0 && to.height() > 0 && from.width() > 0 && from.height() > 0) painter.drawImage(to, image, from);
        }
    }
    painter.restore();
}

// Asks the paint engine's device first, because painting can be redirected to a device other than
// painter.device(). The result is never below 1.
qreal silkTargetRatio(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return device ? std::max<qreal>(1.0, device->devicePixelRatioF()) : 1.0;
}

void tvk_fillPatternInRect(QPainter& painter, const QRectF& rect, const QImage& pattern, const QPointF& origin) {
    if (pattern.isNull() || rect.isEmpty()) return;
    // The brush origin, not a brush transform: a transform's offset is taken in the
    // picture's device pixels, so a high-density tile would land half as far.
    painter.save();
    // The tiles are counted from this origin, not from the rectangle's corner, so neighbouring
    // areas filled with the same origin join without a seam.
    painter.setBrushOrigin(origin);
    painter.fillRect(rect, QBrush(pattern));
    painter.restore();
}

namespace {

// One box-blur pass over the alpha channel, along rows or columns.
void boxBlurAlpha(std::vector<float>& alpha, int width, int height, int radius, bool rows) {
    if (radius <= 0) return;
    const int lines = rows ? height : width, length = rows ? width : height;
    std::vector<float> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return rows ? alpha[size_t(l) * width + i] : alpha[size_t(i) * width + l]; };
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? at(i) : 0;
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = sum / float(2 * radius + 1);
            const int add = i + radius + 1, drop = i - radius;
            sum += (add < length ? at(add) : 0) - (drop >= 0 ? at(drop) : 0);
        }
        // Written back after the whole line is done, because the running sum still has to subtract
        // the unblurred values behind it.
        for (int i = 0; i < length; ++i) at(i) = line[size_t(i)];
    }
}

}  // namespace

// Takes just the source's alpha, blurs it and colours it with the shadow's colour. The result has
// the source's size, so blur that would pass its edges is lost, and the offset is left for the
// caller to apply. An empty source gives a null image.
QImage silkShadowImage(const QImage& source, const SilkShadow& shadow) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height();
    if (width <= 0 || height <= 0) return {};
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) alpha[size_t(y) * width + x] = float(qAlpha(line[x])) / 255.f;
    }
    // Three box passes approximate a gaussian whose spread is about the blur radius.
    const int radius = int(std::lround(shadow.blurRadius * image.devicePixelRatio() / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(alpha, width, height, radius, true);
        boxBlurAlpha(alpha, width, height, radius, false);
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(image.devicePixelRatio());
    const QColor c = shadow.color;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The clamp catches the small rounding errors that the running float sums can build
            // up.
            const float a = std::clamp(alpha[size_t(y) * width + x], 0.f, 1.f) * float(c.alphaF());
            // The image format expects colour already multiplied by alpha; plain colour values
            // would show too bright in the soft parts.
            line[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), int(std::lround(a * 255))));
        }
    }
    return result;
}

// Makes a transparent image with as many pixels as the target's device, at least 1 x 1 so that a
// painter can open on it. Transform, hints, pen, brush and font are copied, so drawing code works
// as it would on the target. The target is held by reference and must stay active until end() has
// run.
TransparencyLayer::TransparencyLayer(QPainter& target, std::optional<SilkShadow> shadow)
    : m_target(target), m_shadow(std::move(shadow)) {
    QPaintDevice* device = target.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QSize pixels = device ? QSize(qRound(device->width() * ratio), qRound(device->height() * ratio)) : QSize();
    m_image = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHints(target.renderHints());
    m_painter->setTransform(target.transform());
    m_painter->setPen(target.pen());
    m_painter->setBrush(target.brush());
    m_painter->setFont(target.font());
}

// Composites at the end of the scope if end() was not called before.
TransparencyLayer::~TransparencyLayer() { end(); }

// Valid until end(), which destroys the painter; a reference kept longer would dangle.
QPainter& TransparencyLayer::painter() { return *m_painter; }

// A second call does nothing, since the missing painter marks the layer as finished. The layer's
// painter has to be closed before its image is read for the shadow.
void TransparencyLayer::end() {
    if (!m_painter) return;
    m_painter->end();
    m_painter.reset();
    // The layer holds device pixels: composite it without the target's transform.
    m_target.save();
    // The drawing already went through this transform inside the layer, so keeping it would apply
    // it twice. The target's clip and opacity still hold here.
    m_target.resetTransform();
    if (m_shadow && m_shadow->color.alpha() > 0) {
        const QImage shadow = silkShadowImage(m_image, *m_shadow);
        // The shadow goes first so that it lies under the layer. With the transform reset, its
        // offset is neither turned nor scaled by the caller's transform.
        m_target.drawImage(m_shadow->offset, shadow);
    }
    m_target.drawImage(QPointF(0, 0), m_image);
    m_target.restore();
}

// Everything the block draws becomes one picture, so overlapping shapes cast a single shadow. The
// explicit end() composites before returning and leaves the destructor nothing to do.
void tvk_makeTransparencyLayerWithBlock(QPainter& painter, const std::function<void(QPainter&)>& block,
                                        std::optional<SilkShadow> shadow) {
    TransparencyLayer layer(painter, std::move(shadow));
    if (block) block(layer.painter());
    layer.end();
}

// Renders the widget with its children into a picture; a null view gives a null image.
QImage tvk_layerFromContents(QWidget* view) {
    if (!view) return {};
    return view->grab().toImage();
}

// Takes the view out of its parent's layout, then out of the parent. The view is not deleted: it
// becomes a hidden top-level widget that the old parent no longer destroys, so the caller has to
// keep or delete it.
void tvk_removeFromSuperviewWithConstraints(QWidget* view) {
    if (!view) return;
    if (QWidget* parent = view->parentWidget()) {
        if (QLayout* layout = parent->layout()) layout->removeWidget(view);
    }
    view->setParent(nullptr);
}
