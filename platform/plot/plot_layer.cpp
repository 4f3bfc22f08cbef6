/*
 * Keeps a tree of layers and lays it out, draws it and hit-tests it. A parent owns its sublayers
 * through shared pointers, while the link upward is a plain pointer that the tree edits keep in
 * step. The walks go from parent to sublayer, shifting coordinates between a layer's frame and its
 * bounds' origin. render() does not lay out, so layoutIfNeeded() has to run first when positions
 * may be stale. Conversions between two layers pass through the root's own coordinates.
 */
#include "platform/plot/plot_layer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform::plot {

// Sublayers may outlive this layer through other owners, so their plain pointers to it are
// cleared.
Layer::~Layer() {
    for (const LayerPtr& layer : m_sublayers) layer->m_superlayer = nullptr;
}

void Layer::setBounds(const QRectF& bounds) {
    if (bounds == m_bounds) return;
    m_bounds = bounds;
    m_needsLayout = true;
    boundsDidChange();
}

QRectF Layer::frame() const {
    // With position (50, 50), anchor (0.5, 0.5) and bounds 20 by 10, the top left is (40, 45).
    const QPointF topLeft(m_position.x() - m_anchorPoint.x() * m_bounds.width(),
                          m_position.y() - m_anchorPoint.y() * m_bounds.height());
    return QRectF(topLeft, m_bounds.size());
}

void Layer::setFrame(const QRectF& frame) {
    // The bounds keep their origin and take only the new size; the position is then solved from
    // the anchor, the reverse of frame().
    setBounds(QRectF(m_bounds.topLeft(), frame.size()));
    m_position = QPointF(frame.x() + m_anchorPoint.x() * frame.width(), frame.y() + m_anchorPoint.y() * frame.height());
}

void Layer::addSublayer(const LayerPtr& layer) { insertSublayer(layer, m_sublayers.size()); }

void Layer::insertSublayer(const LayerPtr& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    const LayerPtr keep = layer;  // the removal below may drop the last owner
    keep->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this same list: re-adding one of three
    // sublayers asks for index 3, but only two are left, so it goes in at 2.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->m_superlayer = this;
}

void Layer::removeFromSuperlayer() {
    Layer* parent = m_superlayer;
    if (!parent) return;
    // Cleared before the erase, which may release the last owner and destroy this layer.
    m_superlayer = nullptr;
    auto& list = parent->m_sublayers;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const LayerPtr& l) { return l.get() == this; }), list.end());
}

void Layer::removeAllSublayers() {
    for (const LayerPtr& layer : m_sublayers) layer->m_superlayer = nullptr;
    m_sublayers.clear();
}

void Layer::layoutIfNeeded() {
    if (m_needsLayout) {
        // Cleared first, so a request made during layoutSublayers() survives for the next pass.
        // Sublayers follow afterwards, so those resized here are laid out in the same pass.
        m_needsLayout = false;
        layoutSublayers();
    }
    for (const LayerPtr& layer : m_sublayers) layer->layoutIfNeeded();
}

void Layer::drawInContext(QPainter& painter) {
    if (m_backgroundColor.isValid() && m_backgroundColor.alpha() > 0) painter.fillRect(m_bounds, m_backgroundColor);
}

std::vector<Layer*> Layer::sublayersInDrawingOrder() const {
    std::vector<Layer*> order;
    order.reserve(m_sublayers.size());
    for (const LayerPtr& layer : m_sublayers)
        if (!layer->m_hidden) order.push_back(layer.get());
    std::stable_sort(order.begin(), order.end(), [](const Layer* a, const Layer* b) { return a->m_zPosition < b->m_zPosition; });
    return order;
}

namespace {

// Three box passes each way come close to a gaussian of the radius.
void boxBlur(QImage& image, int radius) {
    if (radius <= 0) return;
    const int w = image.width(), h = image.height();
    // Holds a copy of one row or column, so results written in place do not feed into later sums.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * 4);
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto pixel = [&](int i) -> QRgb* {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(o)) + i
                                  : reinterpret_cast<QRgb*>(image.scanLine(i)) + o;
            };
            for (int i = 0; i < inner; ++i) {
                const QRgb p = *pixel(i);
                line[static_cast<std::size_t>(i) * 4 + 0] = qRed(p);
                line[static_cast<std::size_t>(i) * 4 + 1] = qGreen(p);
                line[static_cast<std::size_t>(i) * 4 + 2] = qBlue(p);
                line[static_cast<std::size_t>(i) * 4 + 3] = qAlpha(p);
            }
            for (int i = 0; i < inner; ++i) {
                int sum[4] = {0, 0, 0, 0};
                int count = 0;
                for (int k = std::max(0, i - radius); k <= std::min(inner - 1, i + radius); ++k, ++count)
                    for (int c = 0; c < 4; ++c) sum[c] += line[static_cast<std::size_t>(k) * 4 + c];
                const int n = 2 * radius + 1;  // pixels beyond the edge count as clear
                (void)count;
                *pixel(i) = qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
            }
        }
    };
    // One pass at radius 1 spreads a lone inner 255 as 85, 85, 85; repeating it rounds off that
    // flat shape.
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

}  // namespace

void Layer::renderShadow(QPainter& painter) {
    if (!m_shadow.color.isValid() || m_shadow.opacity <= 0 || m_bounds.isEmpty()) return;
    const int margin = static_cast<int>(std::ceil(m_shadow.radius)) * 2 + 1;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size((m_bounds.size() * scale).toSize() + QSize(2 * margin, 2 * margin));
    if (size.isEmpty()) return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(painter.renderHints());
        // The margin is moved before scaling, so it counts in device pixels, and the bounds' top
        // left lands on pixel (margin, margin).
        p.translate(margin, margin);
        p.scale(scale, scale);
        p.translate(-m_bounds.topLeft());
        // With a shadow, drawInContext() runs twice per render, so an override must give the same
        // picture both times.
        drawInContext(p);
        // Replaces the drawing's colours with the shadow's and keeps the drawing's coverage as
        // alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(m_bounds.adjusted(-margin, -margin, margin, margin), m_shadow.color);
    }
    boxBlur(image, static_cast<int>(std::lround(m_shadow.radius * scale / 2)));
    painter.save();
    painter.setOpacity(painter.opacity() * m_shadow.opacity);
    // The margin is taken back in points, so with no offset the shadow lies right beneath the
    // drawing.
    const QRectF target(m_bounds.topLeft() + m_shadow.offset - QPointF(margin / scale, margin / scale), QSizeF(size) / scale);
    painter.drawImage(target, image);
    painter.restore();
}

void Layer::render(QPainter& painter) {
    if (m_hidden || m_opacity <= 0) return;
    painter.save();
    const QRectF f = frame();
    painter.translate(f.topLeft() - m_bounds.topLeft());
    // Opacities multiply down the tree: 0.5 inside 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * m_opacity);
    if (m_masksToBounds) painter.setClipRect(m_bounds, Qt::IntersectClip);
    renderShadow(painter);
    drawInContext(painter);
    for (Layer* layer : sublayersInDrawingOrder()) layer->render(painter);
    painter.restore();
}

QPointF Layer::toSuperlayer(const QPointF& point) const { return point - m_bounds.topLeft() + frame().topLeft(); }

QPointF Layer::fromSuperlayer(const QPointF& point) const { return point - frame().topLeft() + m_bounds.topLeft(); }

QPointF Layer::convertPointToRoot(const QPointF& point) const {
    QPointF p = point;
    // Stops at the root without applying its frame, so the result is in the root's own
    // coordinates.
    for (const Layer* l = this; l->m_superlayer; l = l->m_superlayer) p = l->toSuperlayer(p);
    return p;
}

QPointF Layer::convertPointFromRoot(const QPointF& point) const {
    std::vector<const Layer*> chain;
    for (const Layer* l = this; l->m_superlayer; l = l->m_superlayer) chain.push_back(l);
    QPointF p = point;
    // The chain was gathered upward, so it is walked backwards, from just below the root to this
    // layer.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperlayer(p);
    return p;
}

QPointF Layer::convertPointToLayer(const QPointF& point, const Layer* other) const {
    const QPointF root = convertPointToRoot(point);
    return other ? other->convertPointFromRoot(root) : root;
}

QPointF Layer::convertPointFromLayer(const QPointF& point, const Layer* other) const {
    return convertPointFromRoot(other ? other->convertPointToRoot(point) : point);
}

QRectF Layer::convertRectToLayer(const QRectF& rect, const Layer* other) const {
    // Layers only shift coordinates and do not scale them, so the size carries over.
    return QRectF(convertPointToLayer(rect.topLeft(), other), rect.size());
}

Layer* Layer::hitTest(const QPointF& pointInSuperlayer) {
    if (m_hidden || m_opacity <= 0) return nullptr;
    const QPointF local = fromSuperlayer(pointInSuperlayer);
    const bool inside = containsPoint(local);
    if (m_masksToBounds && !inside) return nullptr;
    const std::vector<Layer*> order = sublayersInDrawingOrder();
    // Reverse drawing order, so the sublayer painted on top answers first, and this layer only
    // when none does.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(local)) return hit;
    return inside ? this : nullptr;
}

}  // namespace platform::plot
