/*
 * The widgets here paint themselves from bundle pictures, theme styles and fonts, not the native
 * look. Pressed state, enabled state and chosen text are read again at every paint. Only the
 * masked icon keeps a rendered picture: a new source or border setting drops it, and a new size or
 * pixel ratio replaces it. Margins used in painting also appear in the size hints, so the two must
 * change together.
 */
#include "desktop/kit/themed_button_cells.h"

#include "desktop/kit/theme/theme.h"
#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

// --- masked icon ---

TVKMaskedImageView::TVKMaskedImageView(QWidget* parent) : QWidget(parent) {}

// The cache is matched by size and ratio alone, so without the reset a new picture at the same
// size would still show the old one.
void TVKMaskedImageView::setImage(const QImage& image) {
    m_image = image;
    m_cachedImage = QImage();
    update();
}

// The border is not part of the cache match either. The shadow setter needs no reset, because the
// shadow changes the size that imageRect returns.
void TVKMaskedImageView::setDrawBorder(bool draw) {
    m_drawBorder = draw;
    m_cachedImage = QImage();
    update();
}

// With the shadow on, a 60 by 60 view gives a 50 by 50 picture at (5, 5). A view 10 or less in
// either direction gets an empty rectangle, and nothing is drawn.
QRectF TVKMaskedImageView::imageRect() const {
    const QRectF bounds = rect();
    if (!m_drawShadow) return bounds;
    const QRectF inset = bounds.adjusted(5, 5, -5, -5);
    return inset.isValid() ? inset : QRectF(bounds.center(), QSizeF(0, 0));
}

// Keeps one entry. A null result never matches the first test, so with no source or a size below 1
// each call comes through here again and raises m_builds.
QImage TVKMaskedImageView::cachedImageForSize(const QSizeF& size, qreal ratio) {
    if (!m_cachedImage.isNull() && size == m_cachedSize && ratio == m_cachedRatio) return m_cachedImage;
    m_cachedSize = size;
    m_cachedRatio = ratio;
    ++m_builds;
    if (size.width() < 1 || size.height() < 1 || m_image.isNull()) {
        m_cachedImage = QImage();
        return m_cachedImage;
    }
    if (m_drawBorder) {
        m_cachedImage = tvk_imageWithAppIconMaskForSize(m_image, size, true, ratio);
    } else {
        // The buffer is in device pixels: 50 by 50 at ratio 2 becomes 100 by 100, while the
        // painter still works in logical units. A new QImage holds undefined pixels, hence the
        // fill.
        QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), size), m_image);
        m_cachedImage = image;
    }
    return m_cachedImage;
}

void TVKMaskedImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF target = imageRect();
    const QImage picture = cachedImageForSize(target.size(), painter.device()->devicePixelRatioF());
    if (picture.isNull()) return;
    if (m_drawShadow) {
        const SilkShadow shadow{Qt::black, 4, QPointF(0, 0)};
        tvk_makeTransparencyLayerWithBlock(
            painter, [&](QPainter& layer) { layer.drawImage(target.topLeft(), picture); }, shadow);
    } else {
        painter.drawImage(target.topLeft(), picture);
    }
}

// --- back button ---

TVKBackButton::TVKBackButton(const QString& title, QWidget* parent) : QAbstractButton(parent) { setText(title); }

// The order left, middle, right matters: paintEvent picks the names by index.
QStringList TVKBackButton::bezelImageNames() const {
    const QString suffix = isDown() ? QStringLiteral("_selected") : QString();
    return {QStringLiteral("back_button_left") + suffix, QStringLiteral("back_button_middle") + suffix,
            QStringLiteral("back_button_right") + suffix};
}

// Leaves 13 before the title and 10 after it: a title 40.2 wide asks for 41 + 23 = 64. The
// unpressed picture is measured, so pressing does not change the size.
QSize TVKBackButton::sizeHint() const {
    const QSize left = platform::bundleImageSize(QStringLiteral("back_button_left"));
    const std::optional<TextStyle> style =
        TVKColorList::sharedColorList().fontAttributesForKey(QStringLiteral("sourceListButtonText"));
    const QFontMetricsF metrics(style && style->font ? *style->font : font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 13 + 10, std::max(left.height(), 20));
}

void TVKBackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QStringList names = bezelImageNames();
    tvk_drawThreePartImage(painter, rect(), names[0], names[1], names[2]);
    std::optional<TextStyle> style = TVKColorList::sharedColorList().fontAttributesForKey(QStringLiteral("sourceListButtonText"));
    TextStyle title = style.value_or(TextStyle{});
    QFont font = title.font.value_or(this->font());
    font.setStyleStrategy(QFont::NoAntialias);  // the title is drawn without smoothing
    title.font = font;
    const QFontMetricsF metrics(font);
    title.draw(painter, QRectF(13, (height() - metrics.height()) / 2, std::max(0, width() - 13), metrics.height()), text());
}

// --- pop-up button ---

TVKPopUpButton::TVKPopUpButton(QWidget* parent) : QComboBox(parent) {}

void TVKPopUpButton::setFontSize(double size) {
    m_fontSize = size;
    updateGeometry();
    update();
}

QFont TVKPopUpButton::valueFont() const {
    return tvk_fontWithFace(m_fontSize > 14 ? QStringLiteral("Helvetica Neue Medium") : QStringLiteral("Helvetica Neue"),
                            m_fontSize);
}

QSizeF TVKPopUpButton::drawValue(QPainter& painter, const QString& text, const QRectF& frame) const {
    const QFont font = valueFont();
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(valueColor());
    const double y = frame.y() + frame.height() / 2 - size.height() / 2 - 1;
    painter.drawText(QRectF(QPointF(0, y), size), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
    return size;
}

// The chevron starts 8 after the text width rounded down: 40.6 gives x 48, and no text gives x 8.
QRectF TVKPopUpButton::chevronRect(const QRectF& frame) const {
    const double textWidth = currentText().isEmpty() ? 0 : QFontMetricsF(valueFont()).horizontalAdvance(currentText());
    const QSizeF chevron = platform::bundleImageSize(QStringLiteral("chevron_analysis"));
    return QRectF(QPointF(std::floor(textWidth) + 8, std::floor((frame.y() + frame.height() - chevron.height()) / 2)), chevron);
}

// An empty frame will do, since only the chevron's right edge and height are read. The 2 added to
// the line height makes up for the raise in drawValue: a 26 high line in 28 starts at 14 - 13 - 1
// = 0.
QSize TVKPopUpButton::sizeHint() const {
    const QRectF chevron = chevronRect(QRectF(0, 0, 0, 0));
    const double height = std::max(QFontMetricsF(valueFont()).height() + 2, chevron.height());
    return QSize(int(std::ceil(chevron.right())) + 2, int(std::ceil(height)));
}

void TVKPopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame = rect();
    if (!currentText().isEmpty()) drawValue(painter, currentText(), frame);
    painter.drawImage(chevronRect(frame), silkImage(QStringLiteral("chevron_analysis"), painter));
}

// --- picture button ---

TVKImageButton::TVKImageButton(QWidget* parent) : QAbstractButton(parent) {}

QString TVKImageButton::drawnImageName() const {
    return !isEnabled() && !m_disabledImageName.isEmpty() ? m_disabledImageName : m_imageName;
}

// Measures the normal picture even while disabled, so the layout stays put when the state changes.
QSize TVKImageButton::sizeHint() const {
    const QSize size = platform::bundleImageSize(m_imageName);
    return size.isEmpty() ? QSize(16, 16) : size;
}

void TVKImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage image = silkImage(drawnImageName(), painter);
    if (image.isNull()) return;
    // The size is logical: 32 by 32 pixels at ratio 2 count as 16 by 16, placed at (2, 2) in a 20
    // by 20 button.
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
}

// --- button with a picture at the left ---

CenteredButton::CenteredButton(const QString& title, QWidget* parent) : QAbstractButton(parent) { setText(title); }

// At height 30 the side is 26 and the square ends at x 30, exactly where titleRect starts.
QRectF CenteredButton::imageRect() const {
    const double side = std::max(0, height() - 4);
    return QRectF(4, 2, side, side);
}

QRectF CenteredButton::titleRect() const {
    if (m_image.isNull()) return rect();
    return QRectF(height(), 0, std::max(0, width() - height()), height());
}

// A title 50 wide at height 22 asks for 50 + 22 + 8 = 80 with a picture and 62 without.
QSize CenteredButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int h = std::max(22, metrics.height() + 6);
    return QSize(metrics.horizontalAdvance(text()) + (m_image.isNull() ? 12 : h + 8), h);
}

void CenteredButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) painter.drawImage(imageRect(), m_image);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(titleRect(), Qt::AlignCenter, text());
}
