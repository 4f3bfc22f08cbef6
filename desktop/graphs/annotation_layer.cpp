/*
 * Builds and draws a mark made of a picture, a label that starts out invisible and, for event
 * markers, a tick above the picture. The constructor creates the parts once from the style;
 * layoutSublayers then places them around the picture, whose size is also the size of the whole
 * layer, so tick and label lie outside its bounds. Pointer enter and leave calls end in
 * setHighlighted, which shows or hides the label, recolours the box, changes the z position and
 * asks for a new layout.
 */
#include "desktop/graphs/annotation_layer.h"

#include "desktop/graphs/xy_graph_texts.h"
#include "desktop/kit/silk_drawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using platform::plot::Layer;
using platform::plot::TextLayer;
using platform::plot::TextStyle;

namespace {

const QColor kBoxGrey = QColor::fromRgbF(0.68f, 0.68f, 0.68f);
const QColor kBoxOrange = QColor::fromRgbF(0.92f, 0.52f, 0.0f);
const QColor kLabelOrange = QColor::fromRgbF(0.89f, 0.42f, 0.0f);
constexpr double kTickWidth = 3;
constexpr double kBoxCornerRadius = 2;
constexpr double kLabelGap = 2.5;

}  // namespace

void TVKPrivateAnnotationImageLayer::setHighlighted(bool on) {
    m_highlighted = on;
    setNeedsDisplay();
}

void TVKPrivateAnnotationImageLayer::setMaskImage(bool on) {
    m_maskImage = on;
    setNeedsDisplay();
}

void TVKPrivateAnnotationImageLayer::drawInContext(QPainter& painter) {
    Layer::drawInContext(painter);
    const QRectF rect = bounds();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_drawBackgroundColor) {
        QPainterPath box;
        box.addRoundedRect(rect, kBoxCornerRadius, kBoxCornerRadius);
        painter.fillPath(box, m_highlighted ? kBoxOrange : kBoxGrey);
    }
    if (!m_image.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (m_maskImage) {
            // The mask is made for the device's pixel density, or for 1.0 when the painter has no
            // device. A null result draws no picture, leaving just the box if there is one.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const QImage masked = tvk_imageWithAppIconMaskForSize(m_image, rect.size(), true, ratio);
            if (!masked.isNull()) painter.drawImage(rect, masked);
        } else {
            painter.drawImage(rect, m_image);
        }
    }
    painter.restore();
}

void TVKPrivateAnnotationLineLayer::drawInContext(QPainter& painter) {
    Layer::drawInContext(painter);
    const QRectF rect = bounds();
    painter.save();
    painter.fillRect(rect, Qt::white);
    painter.setPen(QPen(kBoxGrey, 1));
    // Half a unit in from the edge centres the 1-wide pen on the last column: with a width of 3
    // the line runs at 2.5 and covers 2 to 3.
    const double x = rect.right() - 0.5;
    painter.drawLine(QPointF(x, rect.bottom()), QPointF(x, rect.top()));
    painter.restore();
}

TVKAnnotationLayerPtr TVKAnnotationLayer::annotationLayerWithLabel(const QString& label, const QImage& image, qint32 style) {
    return std::make_shared<TVKAnnotationLayer>(label, image, style);
}

// The layout below is written with y growing downward: every part hangs from the
// picture's bottom edge (anchor y 1), which is where the graph places the layer.
TVKAnnotationLayer::TVKAnnotationLayer(const QString& label, const QImage& image, qint32 style)
    : m_label(label), m_image(image), m_style(style) {
    // The label names a theme face, which the plot layer resolves on its own.
    tvk_graphs::registerThemeFaces();
    m_textStyle.fontName = QStringLiteral("Helvetica Neue");
    m_textStyle.fontSize = TextStyle::kDefaultFontSize;
    m_textStyle.color = style == EventMarker ? kLabelOrange : QColor(Qt::black);

    const QSizeF imageSize = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    m_imageLayer = std::make_shared<TVKPrivateAnnotationImageLayer>();
    m_imageLayer->setAnchorPoint({0, 0});
    // Each side is capped on its own: 16 by 16 stays as it is, 32 by 32 becomes 24 by 24. The rest
    // of the layout is measured from this frame.
    m_imageLayer->setFrame(
        QRectF(0, 0, std::min(imageSize.width(), kMaximumImageSide), std::min(imageSize.height(), kMaximumImageSide)));
    m_imageLayer->setImage(image);
    m_imageLayer->setDrawBackgroundColor(style == EventMarker);
    m_imageLayer->setShadow({QColor(Qt::white), 1, QPointF(0, 0), 1});
    m_imageLayer->setNeedsDisplay();

    m_textBackgroundLayer = std::make_shared<Layer>();
    m_textBackgroundLayer->setBackgroundColor(Qt::white);
    m_textBackgroundLayer->setOpacity(0);
    addSublayer(m_textBackgroundLayer);

    m_textLayer = std::make_shared<TextLayer>(label, m_textStyle);
    m_textLayer->setOpacity(0);
    addSublayer(m_textLayer);

    // The tick is created here and nowhere else. A later setStyle leaves m_annotationLineLayer as
    // it is, which is why the other methods test the pointer and not the style.
    if (style == EventMarker) {
        m_annotationLineLayer = std::make_shared<TVKPrivateAnnotationLineLayer>();
        m_annotationLineLayer->setAnchorPoint({0, 0});
        m_annotationLineLayer->setFrame(QRectF(0, 0, kTickWidth, kDefaultTickHeight));
        m_annotationLineLayer->setNeedsDisplay();
        addSublayer(m_annotationLineLayer);
    }

    addSublayer(m_imageLayer);

    setAnchorPoint({0, 1});
    setBounds(QRectF(QPointF(0, 0), m_imageLayer->bounds().size()));
}

void TVKAnnotationLayer::layoutSublayers() {
    const QSizeF imageSize = m_imageLayer->bounds().size();
    const double bottom = imageSize.height();

    m_imageLayer->setAnchorPoint({0, 1});
    m_imageLayer->setPosition({0, bottom});

    // Centred above the picture with a gap of 1.
    if (m_annotationLineLayer) {
        m_annotationLineLayer->setAnchorPoint({0, 1});
        // With a picture 16 wide and the tick 3 wide, 8 - 1.5 = 6.5 is floored to 6. The lower end
        // sits at -1, so a tick 24 long spans -25 to -1.
        m_annotationLineLayer->setPosition({std::floor(imageSize.width() / 2 - m_annotationLineLayer->bounds().width() / 2), -1});
    }

    // Beside the picture, centred on it; a label taller than the picture stands on
    // the picture's bottom edge.
    const QSizeF textSize = m_textLayer->bounds().size();
    // For a picture 16 high, a label 12 high gets its bottom at 16 - (8 - 6) = 14 and spans 2 to
    // 14. A label 20 high would give -2, which the max turns into 0, so it spans -4 to 16.
    const double labelBottom = bottom - std::max(0.0, imageSize.height() / 2 - textSize.height() / 2);
    const double rightX = std::floor(imageSize.width() + kLabelGap);
    // The label goes to the right first because the test below needs its placed rectangle to see
    // whether it runs past the holder's edge. Without a superlayer it stays there.
    m_textLayer->setAnchorPoint({0, 1});
    m_textLayer->setPosition({rightX, labelBottom});

    bool onLeft = false;
    if (const Layer* holder = superlayer()) {
        const QRectF labelInHolder = m_textLayer->convertRectToLayer(m_textLayer->bounds(), holder);
        if (labelInHolder.right() > holder->frame().right()) {
            onLeft = true;
            m_textLayer->setAnchorPoint({1, 1});
            m_textLayer->setPosition({-2, labelBottom});
        }
    }

    QRectF band = m_textBackgroundLayer->bounds();
    band.setSize(QSizeF(textSize.width() + kLabelGap, imageSize.height()));
    m_textBackgroundLayer->setBounds(band);
    // Sharing the label's anchor makes the band grow to the same side as the label.
    m_textBackgroundLayer->setAnchorPoint(m_textLayer->anchorPoint());
    m_textBackgroundLayer->setPosition({onLeft ? std::floor(-kLabelGap) : rightX, bottom});
}

void TVKAnnotationLayer::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    m_imageLayer->setHighlighted(highlighted);
    const double opacity = highlighted ? 1 : 0;
    m_textLayer->setOpacity(opacity);
    m_textBackgroundLayer->setOpacity(opacity);
    // The resting z position is taken on the first call, before it is changed. The flag keeps a
    // repeated highlight from recording 10001 as the normal value. A z position set after that
    // call is not picked up: ending a highlight returns to the recorded one.
    if (!m_normalZPositionRecorded) {
        m_normalZPosition = zPosition();
        m_normalZPositionRecorded = true;
    }
    setZPosition(highlighted ? kHighlightedZPosition : m_normalZPosition);
    // The graph may have moved the layer since it was last laid out: the label
    // picks its side again before it shows.
    setNeedsLayout();
}

double TVKAnnotationLayer::tickHeight() const { return m_annotationLineLayer ? m_annotationLineLayer->bounds().height() : 0; }

void TVKAnnotationLayer::setTickHeight(double height) {
    if (!m_annotationLineLayer) return;
    QRectF tick = m_annotationLineLayer->bounds();
    // A negative height counts as 0. The next layout keeps the lower end at -1, so a new length
    // moves the upper end.
    tick.setHeight(std::max(0.0, height));
    m_annotationLineLayer->setBounds(tick);
    m_annotationLineLayer->setNeedsDisplay();
    setNeedsLayout();
}

void TVKAnnotationLayer::setMaskImage(bool mask) {
    m_maskImage = mask;
    m_imageLayer->setMaskImage(mask);
}

Layer* TVKAnnotationLayer::hitTest(const QPointF& pointInSuperlayer) {
    const QPointF local = pointInSuperlayer - frame().topLeft() + bounds().topLeft();
    // Points off the picture are turned away before the general search. With the frame's top left
    // at (100, 50) and a 16 by 16 picture, (108, 58) maps to (8, 8) and goes on; (108, 40), over
    // the tick, maps to (8, -10) and gives null.
    if (!bounds().contains(local)) return nullptr;
    return Layer::hitTest(pointInSuperlayer);
}
