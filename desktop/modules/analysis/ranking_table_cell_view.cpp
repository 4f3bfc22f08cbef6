/*
 * Draws one ranking row from the value map and answers tooltip requests over its flag. The
 * geometry methods work with y measured from the bottom, and both painting and the tooltip test
 * pass their results through flipped() before use. The sign of the change picks the column colour,
 * arrow and text colour, while the number of its digits and the last-row flag shift the contents.
 * The first-row and last-row flags also choose the outline, so that stacked cells look like one
 * box.
 */
#include "desktop/modules/analysis/ranking_table_cell_view.h"

#include "desktop/kit/theme/theme.h"
#include "platform/foundation/bundle_images.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

TVKRankingTableCellView::TVKRankingTableCellView(QWidget* parent) : QWidget(parent) {}

void TVKRankingTableCellView::setObjectValue(const QVariantMap& value) {
    m_value = value;
    update();
}

void TVKRankingTableCellView::setFirstRow(bool first) {
    m_firstRow = first;
    update();
}

void TVKRankingTableCellView::setLastRow(bool last) {
    m_lastRow = last;
    update();
}

// The first two columns are fixed and the third takes the rest, with a gap of 1 between
// neighbours. At a width of 420 they span 0 to 283, 284 to 339 and 340 to 421, the last reaching 1
// past the edge.
QRectF TVKRankingTableCellView::columnRectForIndex(int index, const QSizeF& bounds) {
    if (index == 0) return QRectF(0, 0, 283, bounds.height());
    if (index == 1) return QRectF(284, 0, 55, bounds.height());
    return QRectF(340, 0, bounds.width() - 339, bounds.height());
}

// No change counts as a rise, which agrees with the arrow chosen in paintEvent.
QColor TVKRankingTableCellView::rankColorForChange(int change) {
    return change >= 0 ? QColor::fromRgbF(0.81f, 0.96f, 0.61f) : QColor::fromRgbF(0.96f, 0.73f, 0.73f);
}

QString TVKRankingTableCellView::changeText() const { return QString::number(std::abs(changeValue())); }

// The length counts digits, as changeText() drops the sign: -45 gives "45" at size 18, -120 gives
// "120" at 16.
double TVKRankingTableCellView::changeFontSize() const { return changeText().size() < 3 ? 18 : 16; }

// Measured from the bottom, so a larger value sits higher. A change of 45 gives 2, or 4 in the
// last row; 120 gives 3, or 5 in the last row.
double TVKRankingTableCellView::changeY() const {
    const double base = (changeText().size() < 3 ? 0 : 1) + (m_lastRow ? 2 : 0);
    return base + 2;
}

// Keeps the flag 10 from the right edge and raises it by the same steps as changeY(), so flag,
// arrow and text move together. A flag 16 wide in a cell of 420 starts at x 394.
QRectF TVKRankingTableCellView::flagRectForImage(const QSizeF& imageSize) const {
    const double y = 5 + (m_lastRow ? 2 : 0) + (changeText().size() >= 3 ? 1 : 0);
    return QRectF(width() - 10 - imageSize.width(), y, imageSize.width(), imageSize.height());
}

// Mirrors a rectangle within the cell's height; applying it twice gives the first one back. In a
// cell 23 high, y 2 with height 16 becomes a top of 5.
QRectF TVKRankingTableCellView::flipped(const QRectF& rect) const {
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

namespace {
// The outline in Qt's coordinates: the rows of one table join into one rounded box.
QPainterPath outline(const QRectF& bounds, bool first, bool last) {
    // The inset of 1 keeps the 2 wide border inside the cell at the sides and at the rounded ends.
    const double left = bounds.left() + 1, right = bounds.right() - 1;
    const double top = bounds.top() + 1, bottom = bounds.bottom();
    const double r = 5;
    QPainterPath path;
    if (first && last) {
        path.addRoundedRect(bounds.adjusted(1, 1, -1, -1), r, r);
        return path;
    }
    if (first) {
        // Left open at the bottom, so no line is drawn there; the next row's outline continues the
        // sides. Qt's angles run counter-clockwise from three o'clock, so the negative sweeps turn
        // the corners clockwise.
        path.moveTo(left, bottom);
        path.lineTo(left, top + r);
        path.arcTo(QRectF(left, top, 2 * r, 2 * r), 180, -90);
        path.lineTo(right - r, top);
        path.arcTo(QRectF(right - 2 * r, top, 2 * r, 2 * r), 90, -90);
        path.lineTo(right, bottom);
        return path;
    }
    if (last) {
        const double lowest = bounds.bottom() - 1;
        // Starts where the lower left arc will end: lowest - r is bottom - 1 - 5, or bottom - 6.
        // Changing r means changing this 6 as well.
        path.moveTo(left, bounds.bottom() - 6);
        path.lineTo(left, bounds.top());
        path.lineTo(right, bounds.top());
        path.lineTo(right, lowest - r);
        path.arcTo(QRectF(right - 2 * r, lowest - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(left + r, lowest);
        path.arcTo(QRectF(left, lowest - 2 * r, 2 * r, 2 * r), 270, -90);
        path.closeSubpath();
        return path;
    }
    // A middle row has just its two sides, as separate lines that enclose no area.
    path.moveTo(left, bottom);
    path.lineTo(left, bounds.top());
    path.moveTo(right, bounds.top());
    path.lineTo(right, bottom);
    return path;
}
}  // namespace

void TVKRankingTableCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath box = outline(bounds, m_firstRow, m_lastRow);
    QPainterPath clip;
    clip.addRect(bounds);
    // The outline can serve as a clip where it is a closed box, for a lone row. A middle row's two
    // lines would clip everything away, so other rows keep the full rectangle.
    if (m_firstRow && m_lastRow) clip = box;

    // Background and border.
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(flipped(columnRectForIndex(0, size())), QColor::fromRgbF(0.93f, 0.93f, 0.92f));
    painter.fillRect(flipped(columnRectForIndex(1, size())), QColor::fromRgbF(0.93f, 0.92f, 0.83f));
    const QRectF changeColumn = flipped(columnRectForIndex(2, size()));
    // The column fades downwards from the full colour to 60 percent of its opacity.
    QColor faded = rankColorForValue();
    faded.setAlphaF(0.6f);
    QLinearGradient gradient(changeColumn.topLeft(), changeColumn.bottomLeft());
    gradient.setColorAt(0, rankColorForValue());
    gradient.setColorAt(1, faded);
    painter.fillRect(changeColumn, gradient);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    // Drawn after the fills, which would otherwise cover the border, and inside the same clip.
    painter.drawPath(box);
    painter.restore();

    // Rank, centred in its column.
    const QFont rankFont = tvk_fontWithFace("Helvetica Neue Bold", 18);
    painter.setFont(rankFont);
    painter.setPen(QColor::fromRgbF(0.45f, 0.39f, 0.34f));
    painter.drawText(flipped(columnRectForIndex(1, size())), Qt::AlignCenter, QString::number(rankValue()));

    // Arrow, change and flag.
    painter.save();
    // The restore above removed the outline clip, so the arrow, text and flag are held to the
    // cell's rectangle instead.
    painter.setClipRect(bounds);
    const bool fell = changeValue() < 0;
    const QImage arrow = platform::bundleImage(fell ? "rank_down" : "rank_up", devicePixelRatioF());
    const QSizeF arrowSize = arrow.isNull() ? QSizeF() : arrow.deviceIndependentSize();
    const QColor textColor = fell ? QColor::fromRgbF(0.64f, 0.16f, 0.22f) : QColor::fromRgbF(0.5f, 0.67f, 0.34f);
    const double x = columnRectForIndex(2, size()).x() + 8;
    const QFont changeFont = tvk_fontWithFace("Helvetica Neue Bold", changeFontSize());
    const QFontMetricsF metrics(changeFont);
    const double textHeight = metrics.height();
    if (!arrow.isNull()) painter.drawImage(flipped(QRectF(QPointF(x, changeY()), arrowSize)), arrow);
    painter.setFont(changeFont);
    painter.setPen(textColor);
    // Shares its y with the arrow and starts 2 to the right of it. The extra 1 in width leaves
    // room for rounding, since text is clipped to this rectangle.
    const QRectF textRect(x + arrowSize.width() + 2, changeY(), metrics.horizontalAdvance(changeText()) + 1, textHeight);
    painter.drawText(flipped(textRect), Qt::AlignLeft | Qt::AlignVCenter, changeText());
    const QImage flag = flagImage();
    if (!flag.isNull()) {
        const QRectF flagRect = flipped(flagRectForImage(flag.deviceIndependentSize()));
        // Translated after flipping, so a positive y moves the shadow down in Qt's coordinates.
        // The flag is drawn over it.
        painter.fillRect(flagRect.translated(0, 1), QColor(0, 0, 0, 60));  // a one-point shadow below
        painter.drawImage(flagRect, flag);
    }
    painter.restore();
}

bool TVKRankingTableCellView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QImage flag = flagImage();
        // Uses the same rectangle as paintEvent, so the tooltip area follows the flag when the
        // digits or the last-row flag shift it.
        const QRectF flagRect = flipped(flagRectForImage(flag.deviceIndependentSize()));
        if (!flag.isNull() && flagRect.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), flagName(), this, flagRect.toRect());
        } else {
            // Hides a tooltip still showing from the flag. The request is reported as handled, so
            // QWidget's own tooltip code does not run.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}
