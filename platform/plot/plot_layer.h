#pragma once
// The layer tree the graphs are drawn with: each layer has bounds in its own
// coordinates, a position of its anchor point in its superlayer's coordinates, a
// depth among its siblings, an opacity and an optional shadow. Coordinates are
// Qt's: y grows downward. Layers draw with QPainter and answer hit tests; they are
// not widgets, so a graph of thousands of labels stays cheap. Main thread only.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class QPainter;

namespace platform::plot {

class Layer;
using LayerPtr = std::shared_ptr<Layer>;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    explicit Layer(const QRectF& frame) { setFrame(frame); }
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry. The frame is the bounds placed so that the anchor point (a unit
    // point of the bounds, (0,0) top left) lies at the position.
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF& bounds);
    QPointF position() const { return m_position; }
    void setPosition(const QPointF& position) { m_position = position; }
    QPointF anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(const QPointF& anchor) { m_anchorPoint = anchor; }
    QRectF frame() const;
    void setFrame(const QRectF& frame);

    // Siblings are drawn by rising depth, equal depths in the order they were added.
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z) { m_zPosition = z; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // Invalid: no background.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    // Sublayers and drawing are cut to the bounds.
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool on) { m_masksToBounds = on; }

    // A blurred copy of the layer's own drawing (not its sublayers') beneath it.
    struct Shadow {
        QColor color;  // invalid: no shadow
        double radius = 0;
        QPointF offset;
        double opacity = 0;
    };
    const Shadow& shadow() const { return m_shadow; }
    void setShadow(const Shadow& shadow) { m_shadow = shadow; }

    // The tree. A layer added elsewhere leaves its former superlayer first.
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<LayerPtr>& sublayers() const { return m_sublayers; }
    void addSublayer(const LayerPtr& layer);
    void insertSublayer(const LayerPtr& layer, std::size_t index);
    void removeFromSuperlayer();
    void removeAllSublayers();

    // Layout runs before drawing when asked for (and on every bounds change).
    void setNeedsLayout() { m_needsLayout = true; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSublayers() {}

    // Marks the layer's own drawing stale; counted, so tests can see redraws.
    void setNeedsDisplay() { ++m_displayRequests; }
    int displayRequests() const { return m_displayRequests; }

    // The layer's own content, in its bounds' coordinates.
    virtual void drawInContext(QPainter& painter);
    // The layer and its visible sublayers, the painter in the superlayer's coordinates.
    void render(QPainter& painter);

    // Converts between this layer's coordinates and another layer's of the same tree
    // (a null layer: the root's coordinates).
    QPointF convertPointToLayer(const QPointF& point, const Layer* other) const;
    QPointF convertPointFromLayer(const QPointF& point, const Layer* other) const;
    QRectF convertRectToLayer(const QRectF& rect, const Layer* other) const;

    // The deepest visible layer under a point given in the superlayer's
    // coordinates, sublayers of higher depth first; null when the point misses.
    // Sublayers standing outside their superlayer's bounds are still found
    // (labels hang below their axis), unless the superlayer masks to its bounds.
    virtual Layer* hitTest(const QPointF& pointInSuperlayer);
    // Whether a point in the layer's own coordinates counts as inside it.
    virtual bool containsPoint(const QPointF& point) const { return m_bounds.contains(point); }

    // Depth-sorted visible sublayers, topmost last.
    std::vector<Layer*> sublayersInDrawingOrder() const;

protected:
    // Called after the bounds changed.
    virtual void boundsDidChange() {}

private:
    QPointF convertPointToRoot(const QPointF& point) const;
    QPointF convertPointFromRoot(const QPointF& point) const;
    QPointF toSuperlayer(const QPointF& point) const;
    QPointF fromSuperlayer(const QPointF& point) const;
    void renderShadow(QPainter& painter);

    QRectF m_bounds;
    QPointF m_position;
    QPointF m_anchorPoint{0.5, 0.5};
    double m_zPosition = 0;
    double m_opacity = 1;
    bool m_hidden = false;
    bool m_masksToBounds = false;
    bool m_needsLayout = true;
    int m_displayRequests = 0;
    QColor m_backgroundColor;
    Shadow m_shadow;
    Layer* m_superlayer = nullptr;
    std::vector<LayerPtr> m_sublayers;
};

}  // namespace platform::plot
