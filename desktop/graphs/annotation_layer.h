#pragma once
// The marks under the x axis of the XY graphs, both made by one layer class:
// - an event marker (style 0): a small picture on a grey rounded box with a tick
//   above it pointing up to the axis; while the pointer rests on it the box turns
//   orange, the event's label shows beside it and the marker rises above every
//   other layer;
// - an image label (style 1): an x value shown as a picture (product icons),
//   optionally clipped to the app-icon shape.
// The hosting view tells the layer when the pointer enters or leaves it. The layer's
// bottom edge is its anchor, so it hangs from the point the axis label gives it.
// Main thread only.

#include "desktop/graphs/graph_responder.h"
#include "platform/plot/plot_layer.h"
#include "platform/plot/text_layer.h"

#include <QImage>
#include <QString>

#include <memory>

// Draws the picture, on the rounded box when asked.
class TVKPrivateAnnotationImageLayer : public platform::plot::Layer {
public:
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    bool drawBackgroundColor() const { return m_drawBackgroundColor; }
    void setDrawBackgroundColor(bool on) { m_drawBackgroundColor = on; }
    // Both redraw the layer.
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool on);
    bool maskImage() const { return m_maskImage; }
    void setMaskImage(bool on);

    void drawInContext(QPainter& painter) override;

private:
    QImage m_image;
    bool m_drawBackgroundColor = false;
    bool m_highlighted = false;
    bool m_maskImage = false;
};

// The tick: white, with a grey line down its right edge.
class TVKPrivateAnnotationLineLayer : public platform::plot::Layer {
public:
    void drawInContext(QPainter& painter) override;
};

class TVKAnnotationLayer;
using TVKAnnotationLayerPtr = std::shared_ptr<TVKAnnotationLayer>;

class TVKAnnotationLayer : public platform::plot::Layer, public TVKGraphResponder {
public:
    enum Style : qint32 { EventMarker = 0, ImageLabel = 1 };
    // The picture is shown at its own size, but never larger than this either way.
    static constexpr double kMaximumImageSide = 24;
    // Above every other layer while highlighted.
    static constexpr double kHighlightedZPosition = 10001;

    static TVKAnnotationLayerPtr annotationLayerWithLabel(const QString& label, const QImage& image, qint32 style);
    TVKAnnotationLayer(const QString& label, const QImage& image, qint32 style);

    const QString& label() const { return m_label; }
    const QImage& image() const { return m_image; }
    const platform::plot::TextStyle& textStyle() const { return m_textStyle; }
    // Changing the style later rebuilds nothing.
    qint32 style() const { return m_style; }
    void setStyle(qint32 style) { m_style = style; }

    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    double normalZPosition() const { return m_normalZPosition; }

    bool maskImage() const { return m_maskImage; }
    void setMaskImage(bool mask);

    // The tick's length above the picture (24 unless set); a graph shortens it so
    // that it stops short of the axis labels.
    static constexpr double kDefaultTickHeight = 24;
    double tickHeight() const;
    void setTickHeight(double height);

    void mouseEnteredGraphLayer() override { setHighlighted(true); }
    void mouseExitedGraphLayer() override { setHighlighted(false); }

    // Only the picture counts: a point over the tick or the label hits nothing.
    platform::plot::Layer* hitTest(const QPointF& pointInSuperlayer) override;
    void layoutSublayers() override;

    // The parts, for the graph's tests and pictures.
    TVKPrivateAnnotationImageLayer* imageLayer() const { return m_imageLayer.get(); }
    platform::plot::TextLayer* textLayer() const { return m_textLayer.get(); }
    platform::plot::Layer* textBackgroundLayer() const { return m_textBackgroundLayer.get(); }
    // Null for an image label.
    TVKPrivateAnnotationLineLayer* annotationLineLayer() const { return m_annotationLineLayer.get(); }

private:
    QString m_label;
    QImage m_image;
    qint32 m_style = EventMarker;
    platform::plot::TextStyle m_textStyle;
    std::shared_ptr<TVKPrivateAnnotationImageLayer> m_imageLayer;
    std::shared_ptr<platform::plot::TextLayer> m_textLayer;
    platform::plot::LayerPtr m_textBackgroundLayer;
    std::shared_ptr<TVKPrivateAnnotationLineLayer> m_annotationLineLayer;
    double m_normalZPosition = 0;
    bool m_normalZPositionRecorded = false;
    bool m_highlighted = false;
    bool m_maskImage = false;
};
