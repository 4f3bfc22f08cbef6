// The gallery's shots of the marks under the x axis: event markers at rest and
// highlighted (label on the right, and on the left near the right edge), and image
// labels with and without the app-icon mask.
#include "tools/graph_gallery/gallery.h"

#include "desktop/graphs/annotation_layer.h"
#include "tools/graph_gallery/fixtures.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace graph_gallery {

namespace {

// An x axis across the strip with a short tick at every slot; the marks hang below.
class AxisStrip : public platform::plot::Layer {
public:
    AxisStrip(double axisY, int slotCount) : m_axisY(axisY), m_slots(slotCount) {}

    double slotCentre(int slot) const { return m_margin + (slot + 0.5) * slotWidth(); }

    void drawInContext(QPainter& painter) override {
        const QRectF rect = bounds();
        painter.save();
        painter.setPen(QPen(QColor(120, 120, 120), 1));
        painter.drawLine(QPointF(m_margin, m_axisY + 0.5), QPointF(rect.right() - m_margin, m_axisY + 0.5));
        for (int slot = 0; slot < m_slots; ++slot) {
            const double x = std::floor(slotCentre(slot)) + 0.5;
            painter.drawLine(QPointF(x, m_axisY), QPointF(x, m_axisY - 4));
        }
        painter.restore();
    }

private:
    double slotWidth() const { return (bounds().width() - 2 * m_margin) / std::max(1, m_slots); }

    double m_axisY;
    int m_slots;
    double m_margin = 10;
};

constexpr QSize kStripSize(520, 90);
constexpr double kAxisY = 12;

// The event markers of the fixture days under an axis of one slot per day; the
// marker of the given day (if any) is highlighted.
QWidget* eventStrip(int highlightedDay) {
    const int dayCount = static_cast<int>(fixtures::days().size());
    auto strip = std::make_shared<AxisStrip>(kAxisY, dayCount);
    strip->setBounds(QRectF(QPointF(0, 0), QSizeF(kStripSize)));
    for (const fixtures::Event& event : fixtures::events()) {
        auto marker = TVKAnnotationLayer::annotationLayerWithLabel(event.label, fixtures::picture(event.image),
                                                                   TVKAnnotationLayer::EventMarker);
        const QSizeF size = marker->bounds().size();
        // The tick, 24 high with a gap of 1, reaches up to the axis.
        marker->setPosition({std::floor(strip->slotCentre(event.day) - size.width() / 2), kAxisY + 25 + size.height()});
        strip->addSublayer(marker);
        if (event.day == highlightedDay) marker->setHighlighted(true);
    }
    return layerShot(kStripSize, strip);
}

// The fixture products' icons as x labels, masked as the plot set says or not at all.
QWidget* imageLabelStrip(bool maskAsTheSetSays) {
    TVKPlotSet set = fixtures::products();
    const QList<TVKXValue>& labels = set.plotLabels();
    auto strip = std::make_shared<AxisStrip>(kAxisY, static_cast<int>(labels.size()));
    const QSize size(260, 60);
    strip->setBounds(QRectF(QPointF(0, 0), QSizeF(size)));
    for (int i = 0; i < labels.size(); ++i) {
        const TVKXValue& x = labels[i];
        auto icon = TVKAnnotationLayer::annotationLayerWithLabel(QString(), fixtures::picture(set.imageForValue(x)),
                                                                 TVKAnnotationLayer::ImageLabel);
        icon->setMaskImage(maskAsTheSetSays && set.shouldMaskImageForValue(x));
        const QSizeF iconSize = icon->bounds().size();
        icon->setPosition({std::floor(strip->slotCentre(i) - iconSize.width() / 2), kAxisY + 10 + iconSize.height()});
        strip->addSublayer(icon);
    }
    return layerShot(size, strip);
}

}  // namespace

void addAnnotationLayers(const AddShot& add) {
    const QList<fixtures::Event> events = fixtures::events();
    add(QStringLiteral("event_marker"), QStringLiteral("normal"),
        QStringLiteral("Three events under the x axis: grey boxes, ticks up to the axis, labels hidden."), eventStrip(-1));
    add(QStringLiteral("event_marker"), QStringLiteral("highlighted"),
        QStringLiteral("The pointer on the second event: orange box, its label on a white band to the right."),
        eventStrip(events.at(1).day));
    add(QStringLiteral("event_marker"), QStringLiteral("highlighted_near_right_edge"),
        QStringLiteral("The last event highlighted: its label would pass the right edge, so it stands to the left."),
        eventStrip(events.last().day));
    add(QStringLiteral("image_label"), QStringLiteral("unmasked"),
        QStringLiteral("Product icons as x labels, drawn as they are (at most 24 points)."), imageLabelStrip(false));
    add(QStringLiteral("image_label"), QStringLiteral("masked"),
        QStringLiteral("The same icons masked as the plot set says: the app icons clipped to the rounded "
                       "app-icon shape with a faint border, the book and in-app purchase as they are."),
        imageLabelStrip(true));
}

}  // namespace graph_gallery
