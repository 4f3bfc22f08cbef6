/*
 * Draws a rating breakdown as five rows of stars, bar and count, and a dot for unread entries. An
 * index i stands for i + 1 stars throughout. setBreakdown() is the way in for new figures: it
 * renews the spoken description and asks for a repaint, and paintEvent() then takes its measures
 * and values from the small methods above it.
 */
#include "desktop/modules/details/ratings_views.h"

#include "desktop/modules/details/details_rules.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int kStarSide = 11;
constexpr int kStarSpacing = 2;
}  // namespace

TVKRatingsBreakdownView::TVKRatingsBreakdownView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(90);
    setAccessibleName(tr("Ratings"));
    // Gives a screen reader "No ratings" before any figures are set.
    describe();
}

void TVKRatingsBreakdownView::setBreakdown(const std::optional<reviews::RatingsFigures>& breakdown) {
    m_breakdown = breakdown;
    // Reads m_breakdown, so it must follow the assignment.
    describe();
    update();
}

// A reader hears the counts the rows show, five stars first as they are drawn.
void TVKRatingsBreakdownView::describe() {
    if (!m_breakdown) {
        setAccessibleDescription(tr("No ratings"));
        return;
    }
    QStringList rows;
    // The inner arg() fills in the number of stars and the outer one the count, which takes the
    // lowest place left. Twelve ratings with five stars give "5 stars: 12".
    for (int i = 4; i >= 0; --i) rows << (i == 0 ? tr("1 star: %1") : tr("%1 stars: %2").arg(i + 1)).arg(valueForStarIndex(i));
    setAccessibleDescription(rows.join(QStringLiteral(", ")));
}

double TVKRatingsBreakdownView::percentageForStarIndex(int index) const { return m_breakdown ? m_breakdown->share(index) : 0; }

qint64 TVKRatingsBreakdownView::valueForStarIndex(int index) const { return m_breakdown ? m_breakdown->count(index) : 0; }

// Five places of 11 + 2 pixels, so 65.
int TVKRatingsBreakdownView::legendWidth() const { return 5 * (kStarSide + kStarSpacing); }

// Legend, a gap of 4, the bar, a gap of 6 and 40 for the count. The gaps match those in
// barRectForStarIndex() and paintEvent() and must change with them.
QSize TVKRatingsBreakdownView::sizeHint() const { return QSize(legendWidth() + 4 + kBarWidth + 6 + 40, 90); }

QRect TVKRatingsBreakdownView::barRectForStarIndex(int index) const {
    // Rows are reckoned from the bottom: one star at the bottom, five at the top.
    const int yFromBottom = kRowStep * index;
    // Taken from height(), so the rows keep to the bottom edge when the widget is made taller.
    return QRect(legendWidth() + 4, height() - yFromBottom - kBarHeight, kBarWidth, kBarHeight);
}

int TVKRatingsBreakdownView::filledWidthForStarIndex(int index) const {
    return details::filledBarWidth(percentageForStarIndex(index), kBarWidth);
}

void TVKRatingsBreakdownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont countFont(QStringLiteral("Helvetica Neue"));
    countFont.setPixelSize(13);
    painter.setFont(countFont);
    for (int i = 0; i < 5; ++i) {
        const QRect bar = barRectForStarIndex(i);
        // Legend: i + 1 stars, right-aligned in five places.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(168, 168, 160));
        // Index 2 fills places 2, 3 and 4, at x 26, 39 and 52; index 4 fills all five.
        for (int place = 4 - i; place < 5; ++place) {
            const QRectF star(place * (kStarSide + kStarSpacing), bar.top() + (kBarHeight - kStarSide) / 2.0, kStarSide,
                              kStarSide);
            QPolygonF shape;
            // Ten points, 36 degrees apart, alternate between the outer radius 5.5 and the inner
            // 2.31. The start at -90 degrees points up, because y grows downwards.
            for (int p = 0; p < 10; ++p) {
                const double angle = -M_PI / 2 + p * M_PI / 5;
                const double radius = (p % 2 == 0 ? 0.5 : 0.21) * kStarSide;
                shape << QPointF(star.center().x() + radius * std::cos(angle), star.center().y() + radius * std::sin(angle));
            }
            painter.drawPolygon(shape);
        }
        const int filled = filledWidthForStarIndex(i);
        const QRect slice(bar.left(), bar.top(), filled, bar.height());
        // Takes what the slice leaves, so the two together cover the bar; with nothing filled it
        // is the whole bar.
        const QRect rest(bar.left() + filled, bar.top(), bar.width() - filled, bar.height());
        // Spans the filled part only, so each bar reaches full colour at its own end, however
        // short it is.
        QLinearGradient gradient(slice.topLeft(), slice.topRight());
        QColor start = QColor::fromRgbF(0.63, 0.88, 0.31, 0.6);
        gradient.setColorAt(0, start);
        gradient.setColorAt(1, QColor::fromRgbF(0.63, 0.88, 0.31, 1.0));
        painter.fillRect(slice, gradient);
        painter.fillRect(rest, QColor::fromRgbF(0.91, 0.91, 0.89));
        if (m_breakdown) {
            painter.setPen(QColor::fromRgbF(0.6, 0.6, 0.6));
            // right() is the last pixel inside the bar, so adding 7 leaves the gap of 6 that
            // sizeHint() allows for.
            const QRect count(bar.right() + 7, bar.top() - 2, width() - bar.right() - 7, kBarHeight + 4);
            painter.drawText(count, Qt::AlignLeft | Qt::AlignVCenter, QString::number(valueForStarIndex(i)));
        }
    }
}

void tvk_drawReadUnreadDot(QPainter& painter, const QRect& cell, bool read) {
    if (read) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.63, 0.87, 0.3));
    // QRect::center() gives a whole pixel, hence 4.5 and not 5: in a cell 21 wide starting at 0 it
    // is 10, and the dot runs from 5.5 to 15.5, around the true middle 10.5.
    painter.drawEllipse(QRectF(cell.center().x() - 4.5, cell.center().y() - 4.5, 10, 10));
    painter.restore();
}
