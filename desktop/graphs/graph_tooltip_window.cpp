/*
 * Shows a few lines of text in a window whose pointer tip sits on a spot of an anchor widget, and
 * keeps it there until something closes it. The window is built on first use; each show then
 * places it, ties it to the anchor's window and watches the nearest scroll area around the anchor.
 * Events of that window, scroll bar changes, graph hide notifications and application state
 * changes come back to the controller, which moves, hides or closes the balloon. Closing undoes
 * the ties but keeps the window and the lines for the next show.
 */
#include "desktop/graphs/graph_tooltip_window.h"

#include "desktop/kit/theme/theme.h"
#include "desktop/graphs/graph_notifications.h"
#include "desktop/kit/themed_table.h"

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The table's rows: one line each, in the row's font and the common text colour.
class TVKGraphTooltipTableModel : public QAbstractListModel {
public:
    explicit TVKGraphTooltipTableModel(QObject* parent) : QAbstractListModel(parent) {}

    // The whole model is reset because a row's font depends on the number of rows: when a line is
    // added, the former last row has to lose its Medium face as well.
    void setValues(const QStringList& values) {
        beginResetModel();
        m_values = values;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_values.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_values.size()) return QVariant();
        switch (role) {
            case Qt::DisplayRole:
                return m_values.at(index.row());
            case Qt::FontRole:
                return TVKGraphTooltipWindowController::fontForRow(index.row(), int(m_values.size()));
            case Qt::ForegroundRole:
                return TVKGraphTooltipWindowController::textColor();
            case Qt::TextAlignmentRole:
                return int(Qt::AlignCenter);
            default:
                return QVariant();
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Shown, never selected or edited.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

private:
    QStringList m_values;
};

namespace {

// The visible rectangle's edges at the maximum side are outside it.
bool rectContains(const QRectF& rect, const QPointF& point) {
    // QRectF::contains would count the far edges in. In a rectangle from 0 to 200, x = 199.5 is
    // inside and 200 is not. An empty rectangle, as for a fully clipped anchor, contains no point.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// The search starts at the parent, so a widget that is itself a scroll area does not count, and it
// ends at the widget's own window, so a scroll area around a dialog's owner is not taken for the
// dialog's.
QAbstractScrollArea* enclosingScrollArea(const QWidget* widget) {
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) return area;
        if (ancestor->isWindow()) break;
    }
    return nullptr;
}

// Room between the balloon's sides and the table; the lines are centred, so the
// widest line in the measuring font keeps its 10 points either side.
constexpr int kTableSideInset = 4;

}  // namespace

// --- the balloon ---

TVKGraphTooltipView::TVKGraphTooltipView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

QColor TVKGraphTooltipView::fillColor() { return QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.85f); }

QRectF TVKGraphTooltipView::bodyRect(const QSizeF& size) { return QRectF(0, 0, size.width(), size.height() - kPointerHeight); }

QPolygonF TVKGraphTooltipView::pointerTriangle(const QSizeF& size) {
    const double midX = size.width() / 2;
    const double baseY = size.height() - kPointerHeight;
    // For a view of 184 by 84 the corners are (81.5, 72), (103, 72) and (92.5, 84.5). The base
    // lies exactly on the body's lower edge.
    return QPolygonF({QPointF(midX - 10.5, baseY), QPointF(midX + 11, baseY), QPointF(midX + 0.5, size.height() + 0.5)});
}

void TVKGraphTooltipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    // Body and pointer are filled separately with a translucent colour, so they may only touch: an
    // overlap would show as a denser patch.
    painter.drawRoundedRect(bodyRect(size()), kCornerRadius, kCornerRadius);
    painter.drawPolygon(pointerTriangle(size()));
}

// --- the controller ---

TVKGraphTooltipWindowController::TVKGraphTooltipWindowController(QObject* parent) : QObject(parent) {}

// Takes the event filter off the anchor's window and lets go of the scroll bars. This is not a
// close: the close callback is not called.
TVKGraphTooltipWindowController::~TVKGraphTooltipWindowController() {
    removeScrollObservation();
    detachFromParent();
}

QWidget* TVKGraphTooltipWindowController::window() {
    if (!m_window) loadWindow();
    return m_window.get();
}

TVKGraphTooltipView* TVKGraphTooltipWindowController::balloonView() {
    // Called for its side effect: m_balloon is null until the window has been loaded.
    window();
    return m_balloon;
}

TVKTableView* TVKGraphTooltipWindowController::tooltipTable() {
    window();
    return m_table;
}

void TVKGraphTooltipWindowController::loadWindow() {
    m_window = std::make_unique<QWidget>(
        nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_window->setFocusPolicy(Qt::NoFocus);

    m_balloon = new TVKGraphTooltipView(m_window.get());

    m_table = new TVKTableView(m_balloon);
    m_table->setTransparent(true);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Lowered before the fixed height is set, since a style's own minimum could be above 19 and
    // the rows would then outgrow the table's height.
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(int(kRowHeight));
    m_model = new TVKGraphTooltipTableModel(m_table);
    // Lines set before the window existed were only stored, so they are handed to the model here.
    m_model->setValues(m_values);
    m_table->setModel(m_model);

    // The window is both target and parent of the animation, so the two go together.
    m_fade = new QPropertyAnimation(m_window.get(), "windowOpacity", m_window.get());
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &TVKGraphTooltipWindowController::applicationStateChanged);

    if (!m_loaded) {
        m_loaded = true;
        // Registered along with the window, so a controller that never made one does not react.
        // The notification's object is not looked at: the hiding of whichever graph view closes
        // this balloon.
        m_graphWillHideObserver = platform::NotificationCenter::defaultCenter().addObserver(
            TVKGraphWillHideNotification, [this](const platform::Notification&) { graphWillHide(); });
    }
    layoutWindow();
}

void TVKGraphTooltipWindowController::layoutWindow() {
    // Sizes the window from the lines and fits balloon, mask and table into it. The window's
    // position is left to the callers.
    const QSize size = sizeForValues(m_values);
    m_window->resize(size);
    m_balloon->setGeometry(QRect(QPoint(0, 0), size));
    // An X server without a compositor shows a translucent window's clear pixels
    // black: there the window is cut to the balloon's shape.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QPainterPath shape;
        shape.addRoundedRect(TVKGraphTooltipView::bodyRect(size), TVKGraphTooltipView::kCornerRadius,
                             TVKGraphTooltipView::kCornerRadius);
        shape.addPolygon(TVKGraphTooltipView::pointerTriangle(size));
        shape.setFillRule(Qt::WindingFill);
        m_window->setMask(QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill));
    }
    // The rows sit in the middle of the body.
    const int rowsHeight = int(kRowHeight) * int(m_values.size());
    const double bodyHeight = TVKGraphTooltipView::bodyRect(size).height();
    // Three lines give a height of 85 and a body of 73; the rows take 57, so the table starts at
    // 8. Two lines get the minimum of 84, a body of 72, and start at 17.
    const int top = int(std::floor((bodyHeight - rowsHeight) / 2));
    m_table->setGeometry(kTableSideInset, top, size.width() - 2 * kTableSideInset, rowsHeight);
}

void TVKGraphTooltipWindowController::setValues(const QStringList& values) {
    m_values = values;
    // Before the first load there is nothing to lay out; loadWindow picks the stored lines up.
    if (!m_model) return;
    m_model->setValues(values);
    // A shown balloon keeps its pointer's tip where it was.
    const QRect before = m_window->geometry();
    layoutWindow();
    if (m_window->isVisible()) {
        const QSize size = m_window->size();
        // The middle of the bottom edge stays put: growing from 184 by 85 to 204 by 104 moves the
        // window 10 to the left and 19 up.
        m_window->move(qRound(before.x() + (before.width() - size.width()) / 2.0), before.y() + before.height() - size.height());
    }
}

QSize TVKGraphTooltipWindowController::sizeForValues(const QStringList& values) {
    const QFontMetricsF metrics(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 13));
    double widest = 0;
    for (const QString& line : values) widest = std::max(widest, metrics.horizontalAdvance(line));
    // Every line is measured in the first row's font, whatever font it is drawn in. A widest line
    // of 200.3 gives 201 + 20 = 221, and one beyond 270 is held at 290 and may be elided.
    const double width = std::clamp(std::ceil(widest) + 20, kMinimumWidth, kMaximumWidth);
    const double height = std::max(kRowHeight * double(values.size()) + 5 + 23, kMinimumHeight);
    return QSize(int(width), int(height));
}

QFont TVKGraphTooltipWindowController::fontForRow(int row, int count) {
    // Tested before the last row, so a single line gets this font and not the Medium one.
    if (row == 0) return tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 13);
    if (row == count - 1) return tvk_fontWithFace(QStringLiteral("Helvetica Neue Medium"), 14);
    return tvk_fontWithFace(QStringLiteral("Helvetica Neue Light"), 12);
}

QColor TVKGraphTooltipWindowController::textColor() { return QColor(101, 100, 95); }

QRectF TVKGraphTooltipWindowController::visibleRect(const QWidget* widget) {
    QRectF visible = widget->rect();
    QPointF offset;  // the widget's origin in the ancestor's coordinates
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        // The offset turns the parent's rectangle into the widget's coordinates. A widget at y =
        // -50 in a viewport 200 high is cut to 50..250 of its own height. Once an ancestor clips
        // everything away, the result stays empty.
        visible &= QRectF(w->parentWidget()->rect()).translated(-offset);
    }
    return visible;
}

void TVKGraphTooltipWindowController::showWithPoint(const QPointF& point, QWidget* anchorView) {
    // A refused point leaves a balloon that is already open where it is, with its old anchor.
    if (!anchorView || !rectContains(visibleRect(anchorView), point)) return;
    m_anchorView = anchorView;
    m_anchorPoint = point;

    QWidget* balloon = window();
    m_hiddenByDeactivation = false;
    m_fade->stop();
    // Made transparent before it is shown, so that it does not flash at full opacity ahead of the
    // fade.
    balloon->setWindowOpacity(0);

    // The pointer's tip is at the middle of the bottom edge.
    const QSize size = sizeForValues(m_values);
    const QPointF spot = anchorView->mapToGlobal(point);
    // With a size of 184 by 85 and the spot at (500, 300) on the screen, the top left corner is
    // (408, 215).
    const QPoint topLeft(qRound(spot.x() - size.width() / 2.0), qRound(spot.y() - size.height()));
    balloon->setGeometry(QRect(topLeft, size));
    layoutWindow();

    attachToParent(anchorView->window());
    balloon->show();
    m_fade->start();

    if (QAbstractScrollArea* area = enclosingScrollArea(anchorView)) observeScrollArea(area);
    else {
        // An earlier show may have watched another anchor's scroll area, whose scrolling must not
        // move this balloon.
        removeScrollObservation();
        m_scrollBounds = QRectF();
    }
}

void TVKGraphTooltipWindowController::attachToParent(QWidget* parentWindow) {
    // The filter is installed only when the window changes; repeated shows over the same window
    // leave it alone.
    if (m_parentWindow != parentWindow) {
        detachFromParent();
        m_parentWindow = parentWindow;
        parentWindow->installEventFilter(this);
    }
    // Tied to the anchor's window, so that it stays above it and goes with it.
    m_window->winId();
    // The winId() call forces the native window into being; before the first show windowHandle()
    // would otherwise be null and the tie would be skipped.
    if (QWindow* handle = m_window->windowHandle()) handle->setTransientParent(parentWindow->windowHandle());
}

void TVKGraphTooltipWindowController::detachFromParent() {
    if (m_parentWindow) m_parentWindow->removeEventFilter(this);
    m_parentWindow = nullptr;
    if (m_window && m_window->windowHandle()) m_window->windowHandle()->setTransientParent(nullptr);
}

void TVKGraphTooltipWindowController::observeScrollArea(QAbstractScrollArea* area) {
    // Comes first because it also clears m_scrollArea, and because a second show over the same
    // area would otherwise connect twice. The area is then stored before its bounds are read, as
    // currentScrollBounds depends on it.
    removeScrollObservation();
    m_scrollArea = area;
    m_scrollBounds = currentScrollBounds();
    m_horizontalScrollObserver =
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { parentScrolled(); });
    m_verticalScrollObserver = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { parentScrolled(); });
}

void TVKGraphTooltipWindowController::removeScrollObservation() {
    // Disconnecting an empty connection does nothing, so this may be called when nothing is
    // observed. The scroll bounds are left to the callers.
    disconnect(m_horizontalScrollObserver);
    disconnect(m_verticalScrollObserver);
    m_horizontalScrollObserver = {};
    m_verticalScrollObserver = {};
    m_scrollArea = nullptr;
}

QRectF TVKGraphTooltipWindowController::currentScrollBounds() const {
    if (!m_scrollArea) return QRectF();
    return QRectF(QPointF(m_scrollArea->horizontalScrollBar()->value(), m_scrollArea->verticalScrollBar()->value()),
                  QSizeF(m_scrollArea->viewport()->size()));
}

void TVKGraphTooltipWindowController::parentScrolled() {
    if (!m_anchorView || !m_window) return;
    if (!rectContains(visibleRect(m_anchorView), m_anchorPoint)) {
        close();
        return;
    }
    // A larger offset moves the content, and the spot with it, up and to the left.
    const QRectF bounds = currentScrollBounds();
    // Only the difference since the last placement counts: an offset going from 100 to 130 moves
    // the balloon up by 30. The new bounds are stored afterwards, or the next scroll would apply
    // the same distance again.
    const QPointF change = bounds.topLeft() - m_scrollBounds.topLeft();
    m_window->move(m_window->pos() - change.toPoint());
    m_scrollBounds = bounds;
}

void TVKGraphTooltipWindowController::close() {
    if (m_window) {
        m_fade->stop();
        m_window->hide();
    }
    m_hiddenByDeactivation = false;
    detachFromParent();
    // Called while the anchor, its point and the scroll bounds are still set, so the callback can
    // read what was closed. The parent window is already forgotten by then.
    if (m_onTooltipDidClose) m_onTooltipDidClose(this);
    m_anchorView = nullptr;
    m_anchorPoint = QPointF();
    m_scrollBounds = QRectF();
    removeScrollObservation();
}

void TVKGraphTooltipWindowController::graphWillHide() { close(); }

void TVKGraphTooltipWindowController::applicationStateChanged(Qt::ApplicationState state) {
    if (!m_window) return;
    if (state != Qt::ApplicationActive) {
        // A tool window would otherwise float over the other applications.
        if (m_window->isVisible()) {
            m_fade->stop();
            m_window->hide();
            // Set only when the balloon was really showing, so that a return to the application
            // does not bring up a closed one.
            m_hiddenByDeactivation = true;
        }
    } else if (m_hiddenByDeactivation) {
        m_hiddenByDeactivation = false;
        if (m_anchorView) {
            // The fade may have been stopped halfway, so full opacity is set directly instead of
            // running it again.
            m_window->setWindowOpacity(1);
            m_window->show();
        }
    }
}

void TVKGraphTooltipWindowController::parentResized(QWidget* window) {
    // Without the null test, a null argument would match the null parent of a closed balloon and
    // run the close callback.
    if (window && window == m_parentWindow) close();
}

void TVKGraphTooltipWindowController::parentResignedMain(QWidget* window) {
    if (window && window == m_parentWindow) close();
}

bool TVKGraphTooltipWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_parentWindow) {
        if (event->type() == QEvent::Resize) {
            parentResized(m_parentWindow);
        } else if (event->type() == QEvent::Move) {
            // Moves with its window, as a child window would.
            const auto* move = static_cast<QMoveEvent*>(event);
            // Shifted by the distance the parent moved: from (100, 100) to (120, 90) is 20 right
            // and 10 up.
            if (m_window && m_window->isVisible()) m_window->move(m_window->pos() + move->pos() - move->oldPos());
        } else if (event->type() == QEvent::WindowDeactivate) parentResignedMain(m_parentWindow);
    }
    // The events are only watched; the parent window still handles them itself.
    return QObject::eventFilter(watched, event);
}
