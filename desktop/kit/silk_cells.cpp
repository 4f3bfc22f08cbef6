/*
 * Draws Qt line edits and image views in the Silk look and leaves editing to QLineEdit.
 * Constructors settle fonts, margins and palettes once; the painting then reads the current size
 * and flags afresh, so nothing drawn is cached here. Painting order matters: the two framed fields
 * let Qt paint first and add lines on top, while the search field paints its card first and lets
 * Qt put text over it. Image views work out a target rectangle, then tint, mask or shadow the
 * picture with helpers from silk_drawing.
 */
#include "desktop/kit/silk_cells.h"

#include "desktop/kit/silk_drawing.h"

#include <QPainter>

#include <cmath>

namespace {

// Sets the base colour in all three colour groups, so the field stays see-through when its window
// is inactive or the field is disabled.
void clearBase(QLineEdit* field) {
    QPalette palette = field->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, Qt::transparent);
    field->setPalette(palette);
}

}  // namespace

SilkTextField::SilkTextField(QWidget* parent) : QLineEdit(parent) {
    // Without Qt's own frame the painted border stands alone; the margins of 3 keep the text 1
    // inside the border, which is inset by 2.
    setFrame(false);
    setTextMargins(3, 3, 3, 3);
}

QColor SilkTextField::topLineColor() const { return m_style == 1 ? silkRgb(0.68, 0.67, 0.62) : silkRgb(0.81, 0.75, 0.66); }

void SilkTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const QRectF border = borderFrame();
    // A field 4 or less wide or high has no room inside the inset of 2, so no lines are drawn.
    if (!border.isValid()) return;
    if (m_style == 1) {
        painter.setPen(QPen(silkRgb(0.88, 0.88, 0.88), 1));
        painter.drawRect(border.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setPen(QPen(topLineColor(), 1));
    // The half step centres the 1-wide pen on a pixel row: with the border top at 2, the line runs
    // at 2.5 and covers 2 to 3. It comes after the grey frame so that it replaces that frame's top
    // edge.
    painter.drawLine(QPointF(border.left(), border.top() + 0.5), QPointF(border.right(), border.top() + 0.5));
}

SilkSimpleTextField::SilkSimpleTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(3, 1, 3, 1);
}

void SilkSimpleTextField::paintEvent(QPaintEvent* event) {
    // The text first: the field's own background would cover the hairlines.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!frame.isValid()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(silkRgb(0.69, 0.68, 0.64), 1));
    painter.drawRoundedRect(frame, 1, 1);
    painter.setPen(QPen(silkRgb(0.87, 0.87, 0.87), 1));
    painter.drawLine(QPointF(frame.left(), frame.top() + 1), QPointF(frame.right(), frame.top() + 1));
}

SilkHighlightImageView::SilkHighlightImageView(QWidget* parent) : QWidget(parent) {}

// Repaints the picture's own shape in orange: SourceIn takes the fill's colour but keeps the alpha
// already there, so soft edges stay soft. A dark background or a null image returns the picture
// unchanged.
QImage SilkHighlightImageView::highlightedImage() const {
    if (m_dark || m_image.isNull()) return m_image;
    QImage tinted(m_image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(m_image.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawImage(QPointF(0, 0), m_image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), m_image.deviceIndependentSize()), silkRgb(0.89, 0.52, 0.10));
    return tinted;
}

QRectF SilkHighlightImageView::imageRect() const {
    if (m_image.isNull()) return {};
    const QSizeF size = m_image.deviceIndependentSize();
    // Width and height are limited separately. A 20 x 60 picture in a 100 x 40 view gets 20 x 40
    // at (40, 0); when rounded, the height is the width instead. toAlignedRect then widens the
    // result to whole units.
    const double w = std::min<double>(size.width(), width());
    const double h = m_roundsImage ? w : std::min<double>(size.height(), height());
    return QRectF(width() / 2.0 - w / 2, height() / 2.0 - h / 2, w, h).toAlignedRect();
}

void SilkHighlightImageView::paintEvent(QPaintEvent*) {
    QImage image = m_masksImage ? highlightedImage() : m_image;
    const QRectF target = imageRect();
    if (image.isNull() || target.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mask comes after the tint so that it cuts the tinted picture, and it is built at the
    // widget's pixel ratio to keep its curve sharp.
    if (m_roundsImage)
        image = tvk_imageWithAppIconMaskForSize(image, QSizeF(target.width(), target.width()), false, devicePixelRatioF());
    painter.drawImage(target, image);
}

SilkImageWell::SilkImageWell(QWidget* parent) : QWidget(parent) {}

QRectF SilkImageWell::imageRect() const {
    // The image takes the well's size, centred, then inset by 8.
    return QRectF(rect()).adjusted(8, 8, -8, -8).toAlignedRect();
}

void SilkImageWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    if (frame.isEmpty()) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame, 12, 12);
    // The inner shadow: a white ring just outside the card casts its shadow inward.
    {
        QPainterPath card;
        card.addRoundedRect(frame, 12, 12);
        painter.save();
        // The clip takes effect when the layer is composited back, since a layer does not copy it.
        // The save and restore keep it off the picture drawn later.
        painter.setClipPath(card);
        tvk_makeTransparencyLayerWithBlock(
            painter,
            [&](QPainter& layer) {
                QPainterPath ring;
                ring.addRoundedRect(frame.adjusted(-4, -4, 4, 4), 14, 14);
                QPainterPath inside;
                inside.addRoundedRect(frame.adjusted(-0.5, -0.5, 0.5, 0.5), 12, 12);
                layer.fillPath(ring.subtracted(inside), Qt::white);
            },
            SilkShadow{Qt::black, 3, {0, 1}});
        painter.restore();
    }
    const QRectF target = imageRect();
    if (m_image.isNull() || target.isEmpty()) return;
    const QImage image =
        m_maskAppIcon ? tvk_imageWithAppIconMaskForSize(m_image, target.size(), true, devicePixelRatioF()) : m_image;
    // Going through a layer makes the shadow follow the picture's alpha, including the rounded
    // corners left by the icon mask.
    tvk_makeTransparencyLayerWithBlock(
        painter,
        [&](QPainter& layer) {
            layer.setRenderHint(QPainter::SmoothPixmapTransform);
            layer.drawImage(target, image);
        },
        SilkShadow{Qt::black, 2, {0, 1}});
}

SilkSearchField::SilkSearchField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setClearButtonEnabled(true);
    setFont(silkFont("Helvetica Neue", 13));
    clearBase(this);
    // Read again after clearBase, so that setting the placeholder colour keeps the transparent
    // base.
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, silkRgb(0.75, 0.75, 0.75));
    setPalette(palette);
    setNeedsYNudge(false);
}

void SilkSearchField::setNeedsYNudge(bool nudge) {
    m_needsYNudge = nudge;
    // A bottom margin of 4 shortens the area in which the text is centred, which lifts it by 2.
    setTextMargins(4 + 2, 0, 2, nudge ? 4 : 0);
}

void SilkSearchField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
        }
    }
    QLineEdit::paintEvent(event);
}
