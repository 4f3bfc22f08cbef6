/*
 * Paints the rating from the stored number and two flags: paintEvent() puts the well down first,
 * if it is on, and the stars over it. The style picks the three pictures and the spacing at each
 * painting, and tvk_drawStars() places them.
 */
#include "desktop/kit/star_view.h"

#include "desktop/kit/silk_drawing.h"

#include <QPainter>

#include <cmath>

TVKStarView::TVKStarView(QWidget* parent) : QWidget(parent) {}

void TVKStarView::setNumberOfStars(double stars) {
    m_numberOfStars = stars;
    update();
}

void TVKStarView::setStarWell(bool well) {
    m_starWell = well;
    update();
}

QString TVKStarView::fullImageName() const {
    return m_lightStyle ? QStringLiteral("star_reviewslegend_full") : QStringLiteral("star_full");
}
QString TVKStarView::halfImageName() const {
    return m_lightStyle ? QStringLiteral("star_reviewslegend_half") : QStringLiteral("star_half");
}
QString TVKStarView::emptyImageName() const {
    return m_lightStyle ? QStringLiteral("star_reviewslegend_empty") : QStringLiteral("star_empty");
}

void TVKStarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_starWell) drawBackground(painter);
    drawStars(painter);
}

void TVKStarView::drawBackground(QPainter& painter) {
    // Half the height makes the ends round: a view 15 high gets a radius of 7.
    const double radius = std::floor(height() / 2.0);
    // Saved and restored so that the black brush and the missing pen do not carry over into
    // drawStars().
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.restore();
}

void TVKStarView::drawStars(QPainter& painter) {
    tvk_drawStars(painter, m_numberOfStars, QRectF(rect()), silkImage(fullImageName(), painter),
                  silkImage(halfImageName(), painter), silkImage(emptyImageName(), painter), m_starWell, spacing());
}
