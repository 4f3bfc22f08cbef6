/*
 * Draws a handle picture in the middle of the widget and turns a left-button gesture into
 * callbacks. The press stores its global position, and the moves and the release are measured from
 * that point. The first move marks the gesture as a drag and changes the cursor; the release then
 * reports either a drag or a click and puts the cursor back.
 */
#include "desktop/kit/grip_view.h"

#include "platform/foundation/bundle_images.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TVKGripView::TVKGripView(QWidget* parent) : QWidget(parent) {}

TVKGripView::~TVKGripView() { endCursor(); }

QSize TVKGripView::sizeHint() const { return platform::bundleImageSize(kImageName).grownBy(QMargins(4, 4, 4, 4)); }

// Rounds the edges outward, so the picture may be stretched by a pixel. In a view 21 wide, a
// picture 10 wide spans 5.5 to 15.5 and gets the rectangle from 5 to 16, 11 wide.
QRect TVKGripView::imageRect() const {
    const QSizeF image = platform::bundleImageSize(kImageName);
    const QRectF exact(width() / 2.0 - image.width() / 2, height() / 2.0 - image.height() / 2, image.width(), image.height());
    const int left = int(std::floor(exact.left()));
    const int top = int(std::floor(exact.top()));
    return QRect(left, top, int(std::ceil(exact.right())) - left, int(std::ceil(exact.bottom())) - top);
}

void TVKGripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal ratio = std::max<qreal>(1.0, std::ceil(painter.device()->devicePixelRatioF()));
    const QImage image = platform::bundleImage(kImageName, ratio);
    if (image.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), image);
}

// Global coordinates keep the offset steady while the view itself moves with the drag. The y
// difference is reversed: a press at y 300 followed by a move to 320 gives -20.
QPointF TVKGripView::offsetFor(const QPointF& globalPoint) const {
    return QPointF(globalPoint.x() - m_dragStartPoint.x(), m_dragStartPoint.y() - globalPoint.y());
}

void TVKGripView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_didDrag = false;
    m_dragStartPoint = event->globalPosition();
    if (dragStarted) dragStarted(QPointF(0, 0));
}

void TVKGripView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    if (!m_didDrag) {
        m_didDrag = true;
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        m_cursorPushed = true;
    }
    if (locationChanged) locationChanged(offsetFor(event->globalPosition()));
}

// The flag pairs one restore with one push on the application-wide cursor stack, so the release
// and the destructor can both call this.
void TVKGripView::endCursor() {
    if (!m_cursorPushed) return;
    m_cursorPushed = false;
    QGuiApplication::restoreOverrideCursor();
}

void TVKGripView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPointF offset = offsetFor(event->globalPosition());
    const bool dragged = m_didDrag;
    m_dragging = m_didDrag = false;
    endCursor();
    // The blocks may resize or hide this view; the gesture is over before they run.
    if (dragged) {
        if (dragEnded) dragEnded(offset);
    } else if (clickAction) {
        clickAction(offset);
    }
}
