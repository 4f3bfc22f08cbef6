/*
 * Measures and paints short texts for a handful of small widgets, with the font helpers at the top
 * shared between measuring and drawing. Wrapped or cut text goes through one function that lays
 * out the lines first and then paints them one by one. The themed label looks its style up again
 * whenever it measures or paints, keeping no copy, and shrinks the font just for drawing. The
 * other widgets work out their rectangles from the font and the current text, so size hints and
 * painting rest on the same constants and must be changed together.
 */
#include "desktop/kit/themed_text_cells.h"

#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// A QFont is sized in pixels or in points, and pixelSize() is -1 for the latter. The result is
// therefore in the font's own unit, and so is the comparison with kMinimumFontSize.
double fontSize(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }

// Keeps the unit the font already uses, so fontSize() reads back a comparable number. Pixel sizes
// are whole and get rounded; the floor of 1 is there because Qt rejects sizes of 0 or less.
void setFontSize(QFont& font, double size) {
    if (font.pixelSize() > 0) font.setPixelSize(std::max(1, int(std::lround(size))));
    else font.setPointSizeF(std::max(1.0, size));
}

// The advance on one unwrapped line, fractions included.
double textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

}  // namespace

void tvk_drawTextTruncatingLastLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                                    Qt::Alignment alignment) {
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty()) return;
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    // Just the horizontal part of the alignment is kept; the text starts at the top of the
    // rectangle.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<QPair<int, int>> lines;  // start and length of each visible line
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the line breaks, so it must be set before the line's height and
        // length are read.
        line.setLineWidth(rect.width());
        // The first line always shows; later ones only while they fit.
        if (!lines.isEmpty() && y + line.height() > rect.height()) break;
        lines.append({line.textStart(), line.textLength()});
        y += line.height();
    }
    // A line that did not fit was created but not recorded; its text is drawn as the tail of the
    // last recorded line.
    layout.endLayout();
    painter.save();
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1;
        // The last visible line carries the rest of the text, cut to the width.
        QString part = last ? text.mid(lines[i].first) : text.mid(lines[i].first, lines[i].second);
        // A wrapped line still includes the space it broke at, which would push centred or
        // right-aligned text off its place.
        part = part.trimmed();
        // Text that fits comes back unchanged, so the ellipsis shows just when something is cut.
        if (last) part = metrics.elidedText(part, Qt::ElideRight, rect.width());
        const QRectF lineRect(rect.x(), rect.y() + i * metrics.height(), rect.width(), metrics.height());
        painter.drawText(lineRect, int(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop, part);
    }
    painter.restore();
}

// --- styled text ---

TVKTextField::TVKTextField(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) { tvk_installAccessibleViews(); }

// Equal text is not filtered out: it too is laid out, repainted and announced again.
void TVKTextField::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
    // A reader hears a new error or figure as it appears.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    // Sent once m_text is set, so a reader that asks for the name gets the new text.
    QAccessible::updateAccessibility(&changed);
}

// An unchanged name stops here, so two objects that pass the name back and forth through the
// signal do not loop.
void TVKTextField::setStyleName(const QString& name) {
    if (name == m_styleName) return;
    m_styleName = name;
    updateGeometry();
    update();
    emit styleNameChanged(name);
}

// A name the theme does not know falls through to the widget's own font and colour, just like an
// empty name.
TextStyle TVKTextField::textStyle() const {
    if (!m_styleName.isEmpty())
        if (std::optional<TextStyle> style = TVKColorList::sharedColorList().fontAttributesForKey(m_styleName)) return *style;
    TextStyle own;
    own.font = font();
    own.color = palette().color(QPalette::WindowText);
    return own;
}

// Steps down by 1 in the font's own unit and leaves the rest of the style alone. From size 9 it
// may try 8, 7 and 6, then stops because 5 is below the minimum; a size of 6.5 is not reduced at
// all.
TextStyle TVKTextField::scaleText(const QString& text, TextStyle style, const QRectF& rect) {
    QFont font = style.font.value_or(QFont());
    double width = textWidth(text, font);
    while (width > rect.width() && width > 0 && fontSize(font) - 1 >= kMinimumFontSize) {
        setFontSize(font, fontSize(font) - 1);
        width = textWidth(text, font);
    }
    style.font = font;
    return style;
}

TextStyle TVKTextField::drawnStyle(const QRectF& rect) const {
    const TextStyle style = textStyle();
    // Asked separately because textStyle() does not tell whether its result came from the theme;
    // unthemed text keeps its size even when scaling is allowed.
    const bool themed = !m_styleName.isEmpty() && TVKColorList::sharedColorList().fontAttributesForKey(m_styleName).has_value();
    if (m_canScaleText && themed && textWidth(m_text, style.font.value_or(QFont())) > rect.width())
        return scaleText(m_text, style, rect);
    return style;
}

// The width is that of the unwrapped text even if the bounds are narrower; just the height reacts,
// up to two lines. A text 150 wide and 16 high gives 150 by 32 in bounds of 100 by 40, but 150 by
// 16 when the bounds are 16 high.
QSizeF TVKTextField::cellSizeForBounds(const QSizeF& bounds) const {
    const TextStyle style = textStyle();
    const QFont font = style.font.value_or(QFont());
    const double width = textWidth(m_text, font);
    const double height = QFontMetricsF(font).height();
    double shadowWidth = 0, shadowHeight = 0;
    if (style.shadow) {
        shadowWidth = std::trunc(std::abs(style.shadow->offset.width()));
        shadowHeight = std::trunc(std::abs(style.shadow->offset.height()));
    }
    const bool twoLines = width > bounds.width() && bounds.height() > height;
    return QSizeF(width + shadowWidth, (twoLines ? 2 * height : height) + shadowHeight);
}

// A bounds height of 0 rules out the second line, so the hint is one unscaled line.
QSize TVKTextField::sizeHint() const { return cellSizeForBounds(QSizeF(QWIDGETSIZE_MAX, 0)).toSize().expandedTo(QSize(1, 1)); }

void TVKTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame = rect();
    const TextStyle style = drawnStyle(frame);
    const QFont font = style.font.value_or(QFont());
    const Qt::Alignment alignment = style.alignment.value_or(Qt::AlignLeft);
    // The shadow goes first so that the text covers it.
    if (style.shadow) {
        painter.setPen(style.shadow->color);
        tvk_drawTextTruncatingLastLine(painter, frame.translated(style.shadow->qtOffset()), m_text, font, alignment);
    }
    painter.setPen(style.color.value_or(palette().color(QPalette::WindowText)));
    tvk_drawTextTruncatingLastLine(painter, frame, m_text, font, alignment);
}

// --- ranking change ---

TVKRankingTextField::TVKRankingTextField(QWidget* parent) : QWidget(parent) {}

// The arrow and colour carry the direction, so -3 reads "3". One leading minus is removed, whether
// it comes from the formatter or the plain number.
QString TVKRankingTextField::displayText() const {
    QString text = m_formatter ? m_formatter(m_value) : QString::number(m_value, 'g', 12);
    if (text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
    return text;
}

QColor TVKRankingTextField::textColor() const {
    return isUp() ? QColor::fromRgbF(0.5f, 0.67f, 0.34f) : QColor::fromRgbF(0.64f, 0.16f, 0.22f);
}

// Centres arrow and text as one block. In a frame 60 wide, a text of 20 and an arrow of 10 put the
// arrow at 30 - 15 = 15.
QRectF TVKRankingTextField::imageRect(const QRectF& frame) const {
    const QSizeF image = platform::bundleImageSize(imageName());
    const double tw = textWidth(displayText(), font());
    const double x0 = frame.x() + frame.width() / 2 - (tw + image.width()) / 2;
    // Up arrows sit 2 lower than centred, as in the layouts.
    const double y0 = frame.y() + frame.height() / 2 - image.height() / 2 + (isUp() ? 2 : 0);
    return QRectF(QPointF(x0, y0), image);
}

// The gap of 2 is not part of the centring: an arrow at 15 that is 10 wide puts the text at 27.
QPointF TVKRankingTextField::textOrigin(const QRectF& frame) const {
    const QRectF image = imageRect(frame);
    return QPointF(image.x() + image.width() + 2, frame.y());
}

void TVKRankingTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame = rect();
    const QRectF image = imageRect(frame);
    painter.drawImage(image, silkImage(imageName(), painter));
    const QFontMetricsF metrics(font());
    const QPointF origin = textOrigin(frame);
    painter.setPen(textColor());
    // The text may start beyond the right edge in a narrow frame; the width is then 0, not
    // negative.
    painter.drawText(QRectF(origin.x(), origin.y(), std::max(0.0, frame.right() - origin.x()), frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, displayText());
}

// --- badge ---

TVKBadgeLabel::TVKBadgeLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {}

void TVKBadgeLabel::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

QSizeF TVKBadgeLabel::textSize() const { return QSizeF(textWidth(m_text, font()), 8); }

// Adds the pill's padding of 5 on each side and its left offset of 3, matching pillRect(). A text
// 14.2 wide gives 15 + 13 = 28, and the pill ends at 27.2.
QSize TVKBadgeLabel::sizeHint() const { return QSize(int(std::ceil(textSize().width())) + 10 + 3, 12); }

QRectF TVKBadgeLabel::pillRect() const { return QRectF(3, 0, textSize().width() + 10, 12); }

void TVKBadgeLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    tvk_drawThreePartImage(painter, pillRect(), QStringLiteral("IAP_grey_pill_left"), QStringLiteral("IAP_grey_pill_middle"),
                           QStringLiteral("IAP_grey_pill_right"));
    painter.setFont(font());
    painter.setPen(Qt::white);
    // Centred on the pill's middle, 5 in from its left end.
    painter.drawText(QRectF(8, 0, textSize().width() + 1, 12), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// --- embossed caption ---

EmbossedTextLabel::EmbossedTextLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {}

// The 1 added here leaves the grey copy exactly centred: at height 20 with a font height of 14,
// white is at 4 and grey at 3.
QRectF EmbossedTextLabel::textRect() const {
    const double th = QFontMetricsF(font()).height();
    return QRectF(3, (height() - th) / 2 + 1, width(), th);
}

// Measures the capitals, since those are what is painted and they are usually wider.
QSize EmbossedTextLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text.toUpper()))) + 6, int(std::ceil(metrics.height())) + 4);
}

void EmbossedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QString text = m_text.toUpper();
    const QRectF white = textRect();
    painter.setPen(Qt::white);
    painter.drawText(white, Qt::AlignLeft | Qt::AlignTop, text);
    // Grey is painted second and covers the white except for its lower edge, which makes the
    // embossing.
    painter.setPen(Qt::darkGray);
    painter.drawText(white.translated(0, -1), Qt::AlignLeft | Qt::AlignTop, text);
}

// --- text 3.5 lower ---

VerticallyAlignedTextLabel::VerticallyAlignedTextLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {}

// Below a height of 3.5 the rectangle becomes empty, and the drawing function returns without
// painting.
QRectF VerticallyAlignedTextLabel::textRect() const { return QRectF(0, 3.5, width(), std::max(0.0, height() - 3.5)); }

// Includes the shift of 3.5, so a full line still fits beneath it.
QSize VerticallyAlignedTextLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 2, int(std::ceil(metrics.height() + 3.5)));
}

void VerticallyAlignedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    tvk_drawTextTruncatingLastLine(painter, textRect(), m_text, font(), Qt::AlignLeft);
}
