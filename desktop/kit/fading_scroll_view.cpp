/*
 * Draws two colour bands over the edges of a scroll area. The scroll view creates, places and
 * stacks the bands in tileFadeViews(), which runs at construction, on every resize and when the
 * fade height changes. Each band renders its gradient into an image on first paint and reuses it
 * until a setter that changes its look drops it. The bands are children of the scroll view and not
 * of its viewport, so they stay put while the content moves.
 */
#include "desktop/kit/fading_scroll_view.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

TVKFadeView::TVKFadeView(QWidget* parent) : QWidget(parent) {
    // A band only shades what is under it; presses and the wheel go to the content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TVKFadeView::setTopDown(bool on) {
    if (on == m_topDown) return;
    m_topDown = on;
    m_gradientImage = QImage();
    update();
}

void TVKFadeView::setFadeColor(const QColor& color) {
    // A first colour is stored even if it is black, since an unset colour is not the same as a
    // black one here.
    if (!color.isValid() || (m_fadeColor && *m_fadeColor == color)) return;
    m_fadeColor = color;
    m_gradientImage = QImage();
    update();
}

void TVKFadeView::setFadeColor2(const QColor& color) {
    if (!color.isValid() || (m_fadeColor2 && *m_fadeColor2 == color)) return;
    m_fadeColor2 = color;
    m_gradientImage = QImage();
    update();
}

QImage TVKFadeView::gradientImage(double ratio) {
    if (!m_gradientImage.isNull()) return m_gradientImage;
    // Rounded up so that no edge is left uncovered: 301 by 6 at a ratio of 1.5 gives 452 by 9
    // pixels.
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // Nothing is cached for an empty view, so a later paint with a real size tries again.
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF bounds(0, 0, width(), height());
    // The mask: opaque, a quarter, clear, from the view's edge in towards the content.
    QLinearGradient mask(m_topDown ? bounds.topLeft() : bounds.bottomLeft(), m_topDown ? bounds.bottomLeft() : bounds.topLeft());
    mask.setColorAt(0, QColor(0, 0, 0, 255));
    // The fade is steep at first and then gentle: alpha falls from 255 to 64 over the first half
    // and from 64 to 0 over the second.
    mask.setColorAt(0.5, QColor(0, 0, 0, 64));
    mask.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(bounds, mask);
    QLinearGradient colours(bounds.topLeft(), bounds.topRight());
    colours.setColorAt(0, fadeColor());
    colours.setColorAt(1, m_fadeColor2.value_or(fadeColor()));
    // SourceIn replaces the mask's black with the colours but scales them by the alpha already
    // there. The mask must therefore be painted first.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(bounds, colours);
    painter.end();
    m_gradientImage = image;
    return m_gradientImage;
}

void TVKFadeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double ratio = std::max<qreal>(1.0, painter.device()->devicePixelRatioF());
    const QImage image = gradientImage(ratio);
    if (image.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image);
}

TVKFadingScrollView::TVKFadingScrollView(QWidget* parent) : QScrollArea(parent) { tileFadeViews(); }

void TVKFadingScrollView::setFadeHeight(double height) {
    if (height == m_fadeHeight) return;
    m_fadeHeight = height;
    tileFadeViews();
}

void TVKFadingScrollView::setTopFadeColor(const QColor& color) {
    if (!color.isValid()) return;
    m_topFadeColor = color;
    if (m_topFadeView) m_topFadeView->setFadeColor(color);
}

void TVKFadingScrollView::setTopFadeColor2(const QColor& color) {
    if (!color.isValid()) return;
    m_topFadeColor2 = color;
    if (m_topFadeView) m_topFadeView->setFadeColor2(color);
}

void TVKFadingScrollView::setBottomFadeColor(const QColor& color) {
    if (!color.isValid()) return;
    m_bottomFadeColor = color;
    if (m_bottomFadeView) m_bottomFadeView->setFadeColor(color);
}

void TVKFadingScrollView::setBottomFadeColor2(const QColor& color) {
    if (!color.isValid()) return;
    m_bottomFadeColor2 = color;
    if (m_bottomFadeView) m_bottomFadeView->setFadeColor2(color);
}

int TVKFadingScrollView::borderInset() const {
    if (frameShape() == QFrame::NoFrame || frameWidth() == 0) return 0;
    if (frameShape() == QFrame::Box && frameShadow() == QFrame::Sunken) return 2;  // a groove
    return 1;
}

void TVKFadingScrollView::tileFadeViews() {
    ++m_tileCount;
    // Rounded to whole pixels, and a negative height counts as 0: 5.5 becomes 6, -3 becomes 0.
    const int band = std::max(0, int(std::lround(m_fadeHeight)));
    const QColor background = viewport()->palette().color(viewport()->backgroundRole());
    if (!m_bottomFadeView) {
        m_bottomFadeView = new TVKFadeView(this);
        // Only a new band takes the background colour; later passes leave the colours given by the
        // setters alone.
        m_bottomFadeView->setFadeColor(background);
    }
    if (!m_topFadeView) {
        m_topFadeView = new TVKFadeView(this);
        m_topFadeView->setFadeColor(background);
        m_topFadeView->setTopDown(true);
    }
    const int b = borderInset();
    const int width = std::max(0, this->width() - 2 * b);
    m_topFadeView->setGeometry(b, b, width, band);
    // In a view 200 by 100 with an inset of 1 and a band of 6, both bands are 198 wide, the top
    // one at y 1 and the bottom one at 100 - 1 - 6 = 93. The lower limit keeps the band from
    // starting above the border in a very low view.
    m_bottomFadeView->setGeometry(b, std::max(b, height() - b - band), width, band);
    // Above the content: the bottom band first, then the top one.
    m_bottomFadeView->raise();
    // Raised last, so the top band covers the bottom one where a low view makes them overlap.
    m_topFadeView->raise();
    m_bottomFadeView->show();
    m_topFadeView->show();
    m_bottomFadeView->update();
    m_topFadeView->update();
}

void TVKFadingScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    tileFadeViews();
}
