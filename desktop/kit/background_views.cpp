/*
 * The widgets here paint backdrops, bands and lines, and keep no drawn result between paints. Each
 * paintEvent builds its picture from the current size, the stored settings and, where used, bundle
 * pictures and theme colours. In the two tiled views the tiles go down first, then the inner
 * shadow from drawInnerShadow, then the thin line, so that the shadow does not darken the line. A
 * setter that does not call update() only stores its value, which shows at the next paint.
 */
#include "desktop/kit/background_views.h"

#include "desktop/kit/theme/theme.h"
#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include <cmath>

namespace {

// Both arguments run from 0 to 1, so an 8-bit level has to be divided by 255.0 first.
QColor grey(double g, double alpha = 1.0) { return QColor::fromRgbF(float(g), float(g), float(g), float(alpha)); }

// The soft shadow a white stroke along the path casts, darkening what lies under it;
// the stroke itself leaves the drawing as it is.
void drawInnerShadow(QPainter& painter, const QSize& size, const QPainterPath& path) {
    // An image without pixels cannot be painted on, and an empty path has nothing to cast.
    if (size.isEmpty() || path.isEmpty()) return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Sized in device pixels and rounded up so that a last partial pixel is kept: 101 wide at
    // ratio 1.5 gives 152.
    QImage stroke(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)),
                  QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the path can stay in the widget's logical coordinates.
    stroke.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, which would otherwise end up in the shadow.
    stroke.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the finished stroke is read below.
        QPainter p(&stroke);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1));
        p.drawPath(path);
    }
    painter.drawImage(QPointF(0, 0), silkShadowImage(stroke, SilkShadow{grey(0, 0.5), 4, QPointF()}));
}

}  // namespace

TVKImageBackgroundView::TVKImageBackgroundView(QWidget* parent) : QWidget(parent) {}

QPointF TVKImageBackgroundView::backgroundOffset() const {
    // The copy is made under the lock, so x and y come from the same write.
    QMutexLocker lock(&m_offsetLock);
    return m_backgroundOffset;
}

void TVKImageBackgroundView::setBackgroundOffset(const QPointF& offset) {
    // Nothing here asks for a repaint; a new offset shows at the next one, whatever causes it.
    QMutexLocker lock(&m_offsetLock);
    m_backgroundOffset = offset;
}

void TVKImageBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    // The tiles start at the top edge; a positive y offset moves them up.
    const QPointF offset = backgroundOffset();
    // An offset of (3, 5) is passed on as (3, -5).
    tvk_fillPatternInRect(painter, bounds, silkImage(m_backgroundImageName, painter), QPointF(offset.x(), -offset.y()));
    if (m_hasShadow) {
        // The path is left open after the top and right edges, so the left and bottom edges cast
        // no shadow. QRectF's right() and bottom() are the true edges, not one less as with QRect.
        QPainterPath edges;
        edges.moveTo(0, 0);
        edges.lineTo(bounds.right(), 0);
        edges.lineTo(bounds.right(), bounds.bottom());
        drawInnerShadow(painter, size(), edges);
    }
    if (m_topBorder) {
        // A pen one wide, centred on y = 0.5, covers exactly 0 to 1.
        painter.setPen(QPen(grey(1, 0.3), 1));
        painter.drawLine(QPointF(0, 0.5), QPointF(bounds.right(), 0.5));
    }
}

// Qt does not clear the background of an opaque widget, so paintEvent has to cover the whole
// rectangle; its black fill does.
TVKHeaderView::TVKHeaderView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TVKHeaderView::setHideBottomLine(bool hide) {
    m_hideBottomLine = hide;
    update();
}

void TVKHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    painter.fillRect(bounds, Qt::black);  // under the tile, should it have see-through parts
    tvk_fillPatternInRect(painter, bounds, silkImage(kTileName, painter), QPointF(0, 0));

    QLinearGradient highlight(bounds.topLeft(), bounds.topRight());
    // Five stops at 0, 0.25, 0.5, 0.75 and 1, all at a tenth opacity. Over a black pixel the
    // middle stop gives 0.6 × 0.1 = 0.06, while the black ends slightly darken the tile.
    const double levels[] = {0, 0.25, 0.6, 0.25, 0};
    for (int i = 0; i < 5; ++i) highlight.setColorAt(i / 4.0, grey(levels[i], 0.1));
    painter.fillRect(bounds, highlight);

    QPainterPath edges;
    edges.moveTo(0, 0);
    edges.lineTo(bounds.right(), 0);
    if (!m_hideBottomLine) {
        // moveTo starts a second, separate line; lineTo here would also stroke the right edge.
        edges.moveTo(bounds.right(), bounds.bottom());
        edges.lineTo(0, bounds.bottom());
    }
    drawInnerShadow(painter, size(), edges);

    if (!m_hideBottomLine) {
        painter.setPen(QPen(grey(1, 0.3), 1));
        // At a height of 30 the line is centred on 29.5 and fills the last row.
        painter.drawLine(QPointF(0, bounds.bottom() - 0.5), QPointF(bounds.right(), bounds.bottom() - 0.5));
    }
}

TVKGradientBox::TVKGradientBox(QWidget* parent) : QWidget(parent) {}

void TVKGradientBox::paintEvent(QPaintEvent* event) {
    if (!m_hasGradient) return;
    const TVKColorList& theme = TVKColorList::sharedColorList();
    // The keys are looked up on every paint, so nothing has to be refreshed here when a key gets
    // another colour.
    const QColor start = theme.colorWithKey(m_startKey), end = theme.colorWithKey(m_endKey);
    if (!start.isValid() || !end.isValid()) return;
    // Across the part being drawn, as the gradient has always been laid.
    const QRectF area(event->rect());
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    QPainter(this).fillRect(area, gradient);
}

TVKColoredBackgroundView::TVKColoredBackgroundView(QWidget* parent) : QWidget(parent) {}

void TVKColoredBackgroundView::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

void TVKColoredBackgroundView::setDrawShadow(bool on) {
    m_drawShadow = on;
    update();
}

QRectF TVKColoredBackgroundView::fillRect() const {
    QRectF r(rect());
    // At a height of 20 the fill runs from 1 to 20. The min keeps the height from going negative
    // when the widget has none.
    if (m_drawShadow) r.setTop(std::min(r.bottom(), r.top() + 1));
    return r;
}

void TVKColoredBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A QColor that was never set is invalid, and that selects white.
    const QColor colour = m_backgroundColor.isValid() ? m_backgroundColor : QColor(Qt::white);
    const QRectF r = fillRect();
    std::optional<SilkShadow> shadow;
    if (m_drawShadow) shadow = SilkShadow{grey(0, 0.3), 1, QPointF(0, -2)};
    // Fill and border line go into one layer, so the shadow belongs to their combined shape. Its
    // offset of -2 throws it upwards, into the row that fillRect() leaves free.
    tvk_makeTransparencyLayerWithBlock(
        painter,
        [&](QPainter& layer) {
            layer.fillRect(r, colour);
            if (m_topBorderColor.isValid()) {
                layer.setPen(QPen(m_topBorderColor, 1));
                layer.drawLine(QPointF(r.left(), r.top() + 0.5), QPointF(r.right(), r.top() + 0.5));
            }
        },
        shadow);
}

TVKDividerView::TVKDividerView(QWidget* parent) : QWidget(parent) {}

QRectF TVKDividerView::dividerRect() const {
    const double h = std::max(0, height() - 10);
    // A width of 11 puts the left edge at 5, so the groove covers 5 to 7. Heights of 10 or less
    // give an empty rectangle, and paintEvent then draws nothing.
    return QRectF(std::floor(width() / 2.0), 0, 2, h);
}

void TVKDividerView::paintEvent(QPaintEvent*) {
    const QRectF r = dividerRect();
    if (r.isEmpty()) return;
    QPainter painter(this);
    const QImage top = silkImage(QStringLiteral("divider_top"), painter);
    const QImage centre = silkImage(QStringLiteral("divider_center"), painter);
    const QImage bottom = silkImage(QStringLiteral("divider_bottom"), painter);
    // Logical height: 8 image pixels at ratio 2 count as 4. A missing end counts as 0, so the
    // centre stretches into its place.
    auto height = [](const QImage& image) { return image.isNull() ? 0.0 : image.height() / image.devicePixelRatio(); };
    // The ends keep their height (shared evenly when the groove is shorter than both).
    double topHeight = height(top), bottomHeight = height(bottom);
    if (topHeight + bottomHeight > r.height()) {
        // With 10 to fill and ends of 8 and 12 the scale is 0.5, giving 4 and 6 and leaving no
        // centre. The divisor exceeds a positive height here, so it cannot be zero.
        const double scale = r.height() / (topHeight + bottomHeight);
        topHeight *= scale;
        bottomHeight *= scale;
    }
    if (!top.isNull()) painter.drawImage(QRectF(r.x(), r.y(), r.width(), topHeight), top);
    if (!centre.isNull())
        painter.drawImage(QRectF(r.x(), r.y() + topHeight, r.width(), r.height() - topHeight - bottomHeight), centre);
    if (!bottom.isNull()) painter.drawImage(QRectF(r.x(), r.bottom() - bottomHeight, r.width(), bottomHeight), bottom);
}

TVKHorizontalRule::TVKHorizontalRule(QWidget* parent) : QWidget(parent) {}

void TVKHorizontalRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // One point just above the middle, rounded outward to whole pixels, stroked half a point in.
    const double middle = height() / 2.0;
    // At a height of 10 this gives 4 and 5; pulled in by half a point, the outline collapses onto
    // y = 4.5 and its stroke fills that one row.
    const double top = std::floor(middle - 1), bottom = std::ceil(middle);
    QPainterPath line;
    line.addRect(QRectF(0, top, width(), bottom - top).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.strokePath(line, QPen(TVKColorList::sharedColorList().colorWithKey(QStringLiteral("horizontalRule")), 1));
}

GradientBackgroundView::GradientBackgroundView(QWidget* parent) : QWidget(parent) {}

void GradientBackgroundView::paintEvent(QPaintEvent* event) {
    const QRectF area(event->rect());
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, grey(234 / 255.0));
    gradient.setColorAt(1, grey(187 / 255.0));
    QPainter(this).fillRect(area, gradient);
}

// As the widget is declared opaque, its paintEvent must go on filling the whole rectangle.
WhiteBackgroundView::WhiteBackgroundView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void WhiteBackgroundView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }
