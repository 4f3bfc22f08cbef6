/*
 * The cell works out where a title and its chevron go and draws them; the button wraps it as a
 * clickable widget. Positions are computed afresh from the font, the title and the picture size,
 * first through alignedFrameForCellFrame and then chevronFrameForCellFrame. Drawing, hit testing
 * and the pop-over anchor share that path, so they agree. The button's own text is the real title,
 * and syncedCell() copies it into the cell before anything is measured or drawn.
 */
#include "desktop/kit/chevron_button.h"

#include "platform/foundation/bundle_images.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TVKSilkChevronButtonCell::TVKSilkChevronButtonCell() = default;

void TVKSilkChevronButtonCell::setFontColor(const QColor& color) {
    m_fontColor = color;
    if (m_controlView) m_controlView->update();
}

void TVKSilkChevronButtonCell::setChevronImageName(const QString& name) {
    m_chevronImageName = name;
    if (m_controlView) m_controlView->update();
}

void TVKSilkChevronButtonCell::setChevronColor(const std::optional<QColor>& color) {
    m_chevronColor = color;
    if (m_controlView) m_controlView->update();
}

QFont TVKSilkChevronButtonCell::titleFont() const {
    QFont font(m_fontName.isEmpty() ? kDefaultFontName : m_fontName);
    // Qt wants a pixel size above zero, hence the floor of 1. Halves round up: 13.5 becomes 14.
    font.setPixelSize(std::max(1, int(std::lround(m_fontSize))));
    return font;
}

QSizeF TVKSilkChevronButtonCell::titleSize() const {
    const QFontMetricsF metrics(titleFont());
    // The height comes from the font alone, so an empty title still has a line's height.
    return QSizeF(metrics.horizontalAdvance(m_title), metrics.height());
}

QSizeF TVKSilkChevronButtonCell::chevronImageSize() const { return QSizeF(platform::bundleImageSize(m_chevronImageName)); }

QSizeF TVKSilkChevronButtonCell::contentSize() const {
    const QSizeF title = titleSize();
    return QSizeF(title.width() + kGap + chevronImageSize().width(), title.height());
}

QRectF TVKSilkChevronButtonCell::alignedFrameForCellFrame(const QRectF& frame) const {
    if (!m_alignRight) return frame;
    const double width = contentSize().width();
    // A frame from 0 to 200 with content 80 wide gives x = 120. Content wider than the frame
    // starts to the left of it.
    return QRectF(frame.x() + frame.width() - width, frame.y(), width, frame.height());
}

// Expects a frame that has already been aligned, since x is counted from its left edge. For a
// frame at y = 0, 30 high, a chevron 10 high and font size 22, y is 10 + 1 = 11; at font size 14
// it is 12.
QRectF TVKSilkChevronButtonCell::chevronFrameForCellFrame(const QRectF& frame) const {
    const double chevronHeight = chevronImageSize().height();
    const double below = m_fontSize <= 14 ? 2 : 1;
    // The outer max turns the height of -1 that an invalid size carries into an empty square.
    const double side = std::max(0.0, std::min(frame.height(), chevronHeight));
    return QRectF(frame.x() + std::floor(titleSize().width()) + kGap,
                  std::floor((frame.y() + frame.height() - chevronHeight) / 2) + below + m_chevronAdjustment, side, side);
}

QRectF TVKSilkChevronButtonCell::chevronFrame() const {
    if (!m_controlView) return {};
    return chevronFrameForCellFrame(alignedFrameForCellFrame(QRectF(m_controlView->rect())));
}

void TVKSilkChevronButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, bool dimmed) const {
    const QRectF aligned = alignedFrameForCellFrame(frame);
    const QSizeF title = titleSize();
    painter.save();
    if (dimmed) painter.setOpacity(0.6);
    painter.setFont(titleFont());
    // Centred, then raised by one pixel: a title 20 high in a frame 30 high starts at 4.
    const QRectF titleRect(aligned.x(), aligned.y() + aligned.height() / 2 - title.height() / 2 - 1, title.width(),
                           title.height());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The shadow is drawn first so that the title covers it where they overlap.
    if (m_fontShadowColor && m_fontShadowColor->alpha() > 0) {
        painter.setPen(*m_fontShadowColor);
        painter.drawText(titleRect.translated(0, 1), flags, m_title);
    }
    painter.setPen(m_fontColor);
    painter.drawText(titleRect, flags, m_title);

    const QRect target = chevronFrameForCellFrame(aligned).toAlignedRect();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The scale is a whole number of at least 1: a ratio of 1.5 asks for the picture at 2, and
    // drawing then fits it to the target.
    QImage chevron = platform::bundleImage(m_chevronImageName, std::max<qreal>(1.0, std::ceil(ratio)));
    if (m_chevronColor && !chevron.isNull()) {
        chevron = chevron.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&chevron);
        // SourceIn keeps the alpha of the picture and replaces its colour, so the shape survives.
        // Painting detaches this QImage from any copy that shares its pixels.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(chevron.rect(), *m_chevronColor);
    }
    if (!chevron.isNull() && !target.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, chevron);
    }
    painter.restore();
}

TVKSilkChevronButton::TVKSilkChevronButton(QWidget* parent) : QAbstractButton(parent) {
    // Lets the cell's own setters repaint this button.
    m_cell.setControlView(this);
    // The button takes focus by Tab, not by a click.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

TVKSilkChevronButton::TVKSilkChevronButton(const QString& title, QWidget* parent) : TVKSilkChevronButton(parent) {
    setText(title);
}

// A title set directly on the cell lasts only until the next call, which overwrites it with
// text(). The cell is mutable so that const methods such as sizeHint() can do this.
TVKSilkChevronButtonCell& TVKSilkChevronButton::syncedCell() const {
    m_cell.setTitle(text());
    return m_cell;
}

void TVKSilkChevronButton::setChevronImageName(const QString& name) {
    m_cell.setChevronImageName(name);
    // The cell has already asked for the repaint; only the size hint is left to announce.
    updateGeometry();
}

void TVKSilkChevronButton::setFontColor(const QColor& color) {
    m_cell.setFontColor(color);
    update();
}

void TVKSilkChevronButton::setFontName(const QString& name) {
    m_cell.setFontName(name);
    updateGeometry();
    // The cell's setFontName only stores the name, so the repaint has to be requested here.
    update();
}

void TVKSilkChevronButton::setFontShadowColor(const std::optional<QColor>& color) {
    m_cell.setFontShadowColor(color);
    // The shadow takes no part in contentSize(), so the layout is left alone.
    update();
}

void TVKSilkChevronButton::setFontSize(double size) {
    m_cell.setFontSize(size);
    updateGeometry();
    update();
}

QRectF TVKSilkChevronButton::chevronFrame() const { return syncedCell().chevronFrame(); }

QSize TVKSilkChevronButton::sizeHint() const {
    const QSizeF content = syncedCell().contentSize();
    // Rounded up so that a fractional width is not cut: 80.3 becomes 81.
    return QSize(int(std::ceil(content.width())), int(std::ceil(content.height())));
}

void TVKSilkChevronButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    syncedCell().drawInteriorWithFrame(painter, QRectF(rect()), isDown());
}

bool TVKSilkChevronButton::hitButton(const QPoint& pos) const {
    const QRectF chevron = chevronFrame();
    // Only the right side is limited; with right alignment, the space before the title still
    // counts.
    return rect().contains(pos) && pos.x() <= chevron.x() + chevron.width();
}

void TVKSilkChevronButton::mousePressEvent(QMouseEvent* event) {
    if (!hitButton(event->position().toPoint())) {
        // An ignored press travels on to the parent widget.
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}
