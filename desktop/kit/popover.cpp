/*
 * Draws and places a bubble with an arrow around one content widget, and lists shown ones with the
 * accessible application root. A showing first computes a placement (side, content limit, origin,
 * arrow offset) without changing anything, then stores the limit, sets the edge and size, moves
 * and shows. The frame size, body, content rectangle, arrow tip and outline all derive from the
 * stored edge, sizes and offset, so a change to one of these must be followed by a new resize,
 * layout or repaint. The accessibility factory is installed by the first constructor call.
 */
#include "desktop/kit/popover.h"

#include "desktop/kit/silk_drawing.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>

#include <algorithm>

namespace {
bool vertical(Qt::Edge edge) { return edge == Qt::TopEdge || edge == Qt::BottomEdge; }

// The pop-overs open as popups, windows that the application's accessible root leaves
// out of its children: a screen reader walking the tree would never meet one or its
// controls. They are listed there as the other windows are, after them, with a dialog's
// role and their name.
QList<TVKPopover*> shownPopovers() {
    // The list is built afresh at each call, so an index into it holds only while no pop-over
    // opens or closes.
    QList<TVKPopover*> shown;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* popover = qobject_cast<TVKPopover*>(top); popover && popover->isWindow() && popover->isVisible())
            shown << popover;
    return shown;
}

// Speaks for one pop-over, as a window or as an embedded child.
class PopoverAccessible : public QAccessibleWidget {
public:
    explicit PopoverAccessible(TVKPopover* popover) : QAccessibleWidget(popover, QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const auto* popover = static_cast<const TVKPopover*>(widget());
            if (!popover->accessibleName().isEmpty()) return popover->accessibleName();
            return popover->contentWidget() ? popover->contentWidget()->accessibleName() : QString();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessibleInterface* parent() const override {
        // The root lists a window pop-over among its children, so the way up must lead back to
        // that same root; an embedded one keeps its ordinary widget parent.
        if (widget()->isWindow()) return QAccessible::queryAccessibleInterface(qApp);
        return QAccessibleWidget::parent();
    }
};

// Appends the shown pop-overs after the children the base class knows. With 2 ordinary windows and
// one pop-over, childCount is 3 and the pop-over has index 2; child and indexOfChild must keep to
// that same numbering.
class ApplicationWithPopovers : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopovers().size()); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        // value() yields a null pointer for an index past the end, where operator[] would assert
        // or read outside the list.
        return QAccessible::queryAccessibleInterface(shownPopovers().value(index - windows));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child) return window;
        const qsizetype popover = shownPopovers().indexOf(qobject_cast<TVKPopover*>(child->object()));
        return popover < 0 ? -1 : QAccessibleApplication::childCount() + int(popover);
    }
};

QAccessibleInterface* popoverAccessibleFactory(const QString& className, QObject* object) {
    // Qt asks the factory again for each base class name of an object. Only the object's own class
    // name is answered, yet the casts below still accept subclasses.
    if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (object == qApp) return new ApplicationWithPopovers;
    if (auto* popover = qobject_cast<TVKPopover*>(object)) return new PopoverAccessible(popover);
    return nullptr;
}

void installPopoverAccessibility() {
    // A function-local static runs its initializer once, so later pop-overs do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(popoverAccessibleFactory);
        // The application's root may be made already: the next question makes ours.
        if (qApp)
            if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
                root && !dynamic_cast<ApplicationWithPopovers*>(root))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
        return true;
    }();
    (void)installed;
}
}  // namespace

TVKPopover::TVKPopover(QWidget* parent, bool asPopup)
    : QFrame(parent, asPopup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Widget) {
    installPopoverAccessibility();
    // Leaves the pixels outside the rounded body and arrow see-through; otherwise the window would
    // show as a full rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFrameShape(QFrame::NoFrame);
}

// The content becomes a child of the pop-over and is destroyed with it. Null is accepted and
// leaves nothing to lay out.
void TVKPopover::setContentWidget(QWidget* content) {
    m_content = content;
    if (content) content->setParent(this);
    layoutContent();
}

void TVKPopover::setContentSize(const QSize& size) {
    // Negative widths or heights become 0, as an unset QSize has -1 for both.
    m_contentSize = size.expandedTo(QSize(0, 0));
    resize(frameSize());
    layoutContent();
}

void TVKPopover::setAnchorEdge(Qt::Edge edge) {
    m_edge = edge;
    resize(frameSize());
    // Needed besides resizeEvent: a flip from bottom to top keeps the frame size, so no resize
    // happens, yet the content must move by the arrow's height.
    layoutContent();
    update();
}

// Adds the padding on all sides and the arrow's height on the axis it points along. Content of 200
// by 100 hanging below gives 210 by 119; hanging to the right it gives 219 by 110.
QSize TVKPopover::frameSizeFor(Qt::Edge edge, const QSize& content) {
    QSize size = content + QSize(2 * kPadding, 2 * kPadding);
    if (vertical(edge)) size.rheight() += kArrowHeight;
    else size.rwidth() += kArrowHeight;
    // Room for the arrow's base even around an empty list.
    return size.expandedTo(QSize(2 * kArrowHalfWidth + 2 * int(kCornerRadius), 2 * kArrowHalfWidth + 2 * int(kCornerRadius)));
}

// The frame without the strip that the arrow takes. For a 210 by 119 frame hanging below, the body
// runs from y 9 to 119.
QRectF TVKPopover::bodyRect() const {
    QRectF body = rect();
    switch (m_edge) {
        case Qt::BottomEdge:
            body.setTop(kArrowHeight);
            break;  // hangs below: arrow on top
        case Qt::TopEdge:
            body.setBottom(body.bottom() - kArrowHeight);
            break;
        case Qt::RightEdge:
            body.setLeft(kArrowHeight);
            break;
        case Qt::LeftEdge:
            body.setRight(body.right() - kArrowHeight);
            break;
    }
    return body;
}

QRect TVKPopover::contentRect() const {
    const QRectF body = bodyRect();
    // Uses the size cut to the last showing's limit, not the size asked for, so the content stays
    // inside the body.
    const QSize content = shownContentSize();
    return QRect(int(body.x()) + kPadding, int(body.y()) + kPadding, content.width(), content.height());
}

QPointF TVKPopover::arrowTip() const {
    const QRectF body = bodyRect();
    const double along = vertical(m_edge) ? width() : height();
    // The arrow's base must stay clear of the rounded corners, so the tip keeps at least 6 + 9 =
    // 15 from either end. On a side 210 long it may lie from 15 to 195. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp does not allow.
    const double low = kCornerRadius + kArrowHalfWidth;
    const double offset = std::clamp(m_arrowOffset < 0 ? along / 2 : m_arrowOffset, low, std::max(low, along - low));
    switch (m_edge) {
        case Qt::BottomEdge:
            return QPointF(offset, 0);
        case Qt::TopEdge:
            return QPointF(offset, body.bottom() + kArrowHeight);
        case Qt::RightEdge:
            return QPointF(0, offset);
        case Qt::LeftEdge:
            return QPointF(body.right() + kArrowHeight, offset);
    }
    return {};
}

QPainterPath TVKPopover::outline() const {
    // Half a pixel inward puts the one-pixel pen on pixel centres, so the border is crisp and not
    // cut off at the widget's edge.
    const QRectF body = bodyRect().adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    const QPointF tip = arrowTip();
    QPolygonF arrow;
    if (vertical(m_edge)) {
        // The arrow's base lies one pixel inside the body so that the two shapes overlap; united()
        // then makes a single contour with no line between arrow and body.
        const double base = m_edge == Qt::BottomEdge ? body.top() + 1 : body.bottom() - 1;
        arrow << QPointF(tip.x() - kArrowHalfWidth, base) << tip << QPointF(tip.x() + kArrowHalfWidth, base);
    } else {
        const double base = m_edge == Qt::RightEdge ? body.left() + 1 : body.right() - 1;
        arrow << QPointF(base, tip.y() - kArrowHalfWidth) << tip << QPointF(base, tip.y() + kArrowHalfWidth);
    }
    QPainterPath arrowPath;
    arrowPath.addPolygon(arrow);
    arrowPath.closeSubpath();
    return path.united(arrowPath);
}

void TVKPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(silkRgb(0.70, 0.70, 0.68), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(outline());
}

void TVKPopover::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    layoutContent();
}

// Every way of closing ends in a hide, so listeners hear of a click outside, Escape and close()
// through this one signal.
void TVKPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

void TVKPopover::layoutContent() {
    if (m_content) m_content->setGeometry(contentRect());
}

// Works out where a showing would go and changes no state, so it also serves questions asked
// beforehand. The anchor and the room are first brought into one coordinate system: global for a
// popup, the parent's for a child.
TVKPopover::Placement TVKPopover::placementAt(const QRect& rect, QWidget* view, Qt::Edge preferredEdge) const {
    // A popup is placed on the screen under the anchor; an ordinary child inside its parent.
    QRect anchor = rect;
    // A room wide enough not to limit ordinary sizes, used when there is neither a screen nor a
    // parent.
    QRect room(QPoint(0, 0), QSize(1 << 14, 1 << 14));
    if (isWindow()) {
        if (view) anchor.moveTopLeft(view->mapToGlobal(rect.topLeft()));
        const QScreen* screen = QGuiApplication::screenAt(anchor.center());
        // No screen is found when the anchor's centre lies outside all of them; the view's screen
        // and then the primary one stand in.
        if (!screen) screen = view && view->screen() ? view->screen() : QGuiApplication::primaryScreen();
        if (screen) room = screen->availableGeometry();
    } else if (QWidget* host = parentWidget()) {
        if (view && (view == host || host->isAncestorOf(view))) anchor.moveTopLeft(view->mapTo(host, rect.topLeft()));
        room = host->rect();
    }

    // The largest frame that fits beside the anchor on each side.
    auto roomOn = [&](Qt::Edge e) {
        switch (e) {
            case Qt::BottomEdge:
                return QSize(room.width(), room.bottom() - anchor.bottom());
            case Qt::TopEdge:
                return QSize(room.width(), anchor.top() - room.top());
            case Qt::RightEdge:
                return QSize(room.right() - anchor.right(), room.height());
            case Qt::LeftEdge:
                return QSize(anchor.left() - room.left(), room.height());
        }
        return room.size();
    };
    auto along = [](Qt::Edge e, const QSize& size) { return vertical(e) ? size.height() : size.width(); };
    // Compares only the axis the pop-over extends along; the other axis is handled by the content
    // limit and the clamping further down.
    auto fits = [&](Qt::Edge e) { return along(e, frameSizeFor(e, m_contentSize)) <= along(e, roomOn(e)); };
    const Qt::Edge opposite = preferredEdge == Qt::BottomEdge ? Qt::TopEdge
                              : preferredEdge == Qt::TopEdge  ? Qt::BottomEdge
                              : preferredEdge == Qt::LeftEdge ? Qt::RightEdge
                                                              : Qt::LeftEdge;
    Qt::Edge edge = preferredEdge;
    // Where neither side holds it whole, the roomier side holds the most of it.
    if (!fits(edge) && (fits(opposite) || along(opposite, roomOn(opposite)) > along(edge, roomOn(edge)))) edge = opposite;

    const QSize frameRoom = roomOn(edge);
    const QSize overhead = QSize(2 * kPadding, 2 * kPadding) + (vertical(edge) ? QSize(0, kArrowHeight) : QSize(kArrowHeight, 0));
    // What is left for the content after padding and arrow, never negative even if the anchor lies
    // beyond the room. With 680 rows above, the height limit is 680 - 10 - 9 = 661.
    const QSize limit = (frameRoom - overhead).expandedTo(QSize(0, 0));
    const QSize size = frameSizeFor(edge, m_contentSize.boundedTo(limit));

    Placement placement{edge, limit, {}, 0};
    const QPoint centre = anchor.center();
    if (vertical(edge)) {
        // Centred on the anchor, then pushed back inside the room. The + 1 turns the last pixel
        // into an exclusive end; a frame wider than the room starts at its left edge.
        const int x =
            std::clamp(centre.x() - size.width() / 2, room.left(), std::max(room.left(), room.right() + 1 - size.width()));
        placement.origin = QPoint(x, edge == Qt::BottomEdge ? anchor.bottom() + 1 : anchor.top() - size.height());
        // Measured from the frame's final position, so the arrow still points at the anchor's
        // middle after the frame was pushed sideways.
        placement.arrowOffset = centre.x() - x;
    } else {
        const int y =
            std::clamp(centre.y() - size.height() / 2, room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
        placement.origin = QPoint(edge == Qt::RightEdge ? anchor.right() + 1 : anchor.left() - size.width(), y);
        placement.arrowOffset = centre.y() - y;
    }
    return placement;
}

QSize TVKPopover::shownContentSizeAt(const QRect& rect, QWidget* view, Qt::Edge preferredEdge) const {
    return m_contentSize.boundedTo(placementAt(rect, view, preferredEdge).contentLimit);
}

void TVKPopover::showRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge) {
    const Placement placement = placementAt(rect, view, preferredEdge);
    // The limit comes before the edge, because setAnchorEdge resizes from the limited content
    // size. The origin was computed for exactly that frame size.
    m_contentLimit = placement.contentLimit;
    setAnchorEdge(placement.edge);
    setArrowOffset(placement.arrowOffset);
    move(placement.origin);
    show();
    raise();
    if (m_content) m_content->setFocus(Qt::PopupFocusReason);
}
