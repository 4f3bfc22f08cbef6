/*
 * Adapts four stock Qt widgets, each by overriding a handler or changing a few settings. The
 * scroll view puts a picture into its viewport's palette and loads it again for the new pixel
 * ratio when its window changes screens. The scroll bar asks the style where the slider lies and
 * paints nothing else, while the tab view paints nothing itself. The pass-through view resends
 * each wheel event to its ancestors in turn.
 */
#include "desktop/kit/decorative_scroll_views.h"

#include "platform/foundation/bundle_images.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QWheelEvent>
#include <QWindow>

#include <typeinfo>

TVKScrollView::TVKScrollView(QWidget* parent) : QScrollArea(parent) {}

void TVKScrollView::setBackgroundImageName(const QString& name) {
    m_backgroundImageName = name;
    const QImage image = platform::bundleImage(name, devicePixelRatioF());
    QPalette palette = viewport()->palette();
    // With no image the brush is empty and the automatic fill goes off, so the viewport paints no
    // background of its own.
    palette.setBrush(QPalette::Window, image.isNull() ? QBrush(Qt::NoBrush) : QBrush(image));
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(!image.isNull());
    viewport()->update();
}

bool TVKScrollView::event(QEvent* event) {
    // The window handle exists only once the native window has been made, so the connection waits
    // for a show event. The flag keeps repeated shows from connecting again.
    if (event->type() == QEvent::Show && !m_watchingScreen && window()->windowHandle()) {
        m_watchingScreen = true;
        connect(window()->windowHandle(), &QWindow::screenChanged, this,
                [this] { setBackgroundImageName(m_backgroundImageName); });
    }
    return QScrollArea::event(event);
}

TVKTransparentTabView::TVKTransparentTabView(QWidget* parent) : QTabWidget(parent) {
    tabBar()->hide();
    setDocumentMode(true);
}

void TVKTransparentTabView::paintEvent(QPaintEvent*) {}

TVKTransparentScroller::TVKTransparentScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

bool TVKTransparentScroller::isCompatibleWithOverlayScrollers() const { return typeid(*this) == typeid(TVKTransparentScroller); }

QRect TVKTransparentScroller::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void TVKTransparentScroller::paintEvent(QPaintEvent*) {
    const QRectF knob = QRectF(knobRect()).adjusted(2, 2, -2, -2);
    if (knob.width() <= 0 || knob.height() <= 0 || maximum() <= minimum()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isSliderDown() ? 140 : 100));
    // Half the shorter side gives round ends: a 12 by 60 slider is 8 by 56 after the inset, so the
    // radius is 4.
    const double radius = std::min(knob.width(), knob.height()) / 2;
    painter.drawRoundedRect(knob, radius, radius);
}

TVKPassThroughScrollView::TVKPassThroughScrollView(QWidget* parent) : QScrollArea(parent) {}

void TVKPassThroughScrollView::wheelEvent(QWheelEvent* event) {
    // Handed up the chain of enclosing views until one takes it. Done here rather than
    // left to the application, which hands on only the wheel events of the system.
    for (QWidget* next = parentWidget(); next; next = next->parentWidget()) {
        const QPointF position = next->mapFromGlobal(event->globalPosition());
        QWheelEvent forwarded(position, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                              event->modifiers(), event->phase(), event->inverted(), event->source());
        // Cleared before sending, so that an accepted event afterwards means a receiver took it.
        forwarded.setAccepted(false);
        QApplication::sendEvent(next, &forwarded);
        if (forwarded.isAccepted() || next->isWindow()) break;
    }
    // Accepted even when no ancestor took it; otherwise Qt would pass the original to the parents
    // a second time.
    event->accept();
}
