#pragma once
// The balloon a graph shows over a bar or a point: a frameless, translucent
// top-level window with a few lines of text and a pointer at its bottom whose tip
// touches the spot. It follows the anchor's window, moves with the content when the
// anchor's scroll area scrolls, and closes when the spot scrolls out of sight, the
// anchor's window is resized or deactivated, or a graph is about to be hidden. It
// never takes focus or the pointer. Main thread only.

#include "platform/foundation/notification_center.h"

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractScrollArea;
class QPropertyAnimation;
class TVKTableView;
class TVKGraphTooltipTableModel;

// Draws the balloon: a rounded body over all but the bottom strip and the pointer
// below it, pointing down at the middle of the bottom edge.
class TVKGraphTooltipView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPointerHeight = 12;
    static constexpr double kCornerRadius = 5;

    explicit TVKGraphTooltipView(QWidget* parent = nullptr);

    static QColor fillColor();
    // The body and the pointer in a view of this size (y down).
    static QRectF bodyRect(const QSizeF& size);
    static QPolygonF pointerTriangle(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TVKGraphTooltipWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinimumWidth = 184;
    static constexpr double kMaximumWidth = 290;
    static constexpr double kMinimumHeight = 84;
    static constexpr double kRowHeight = 19;

    using CloseCallback = std::function<void(TVKGraphTooltipWindowController*)>;

    explicit TVKGraphTooltipWindowController(QObject* parent = nullptr);
    ~TVKGraphTooltipWindowController() override;

    // The balloon's top-level window, made on first use and reused for every show.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    TVKGraphTooltipView* balloonView();
    TVKTableView* tooltipTable();

    // The lines, top to bottom; set them before showing. A shown balloon takes the
    // new size about its pointer's tip.
    const QStringList& values() const { return m_values; }
    void setValues(const QStringList& values);

    // Shows or moves the balloon so that its pointer's tip is on the point (anchor
    // coordinates). A point outside the anchor's visible rectangle does nothing.
    void showWithPoint(const QPointF& point, QWidget* anchorView);
    // Hides the balloon, calls the close callback (also when nothing was shown) and
    // forgets the anchor.
    void close();

    // Called after every close.
    const CloseCallback& onTooltipDidClose() const { return m_onTooltipDidClose; }
    void setOnTooltipDidClose(CloseCallback callback) { m_onTooltipDidClose = std::move(callback); }

    // Null while closed.
    QWidget* anchorView() const { return m_anchorView; }
    // Zero while closed.
    QPointF anchorPoint() const { return m_anchorPoint; }
    // The anchor's scroll offset and viewport size when the balloon was last placed
    // or moved; empty while closed or outside a scroll area.
    QRectF scrollBounds() const { return m_scrollBounds; }
    // The window the balloon is tied to while shown.
    QWidget* parentWindow() const { return m_parentWindow; }
    QPropertyAnimation* fadeAnimation() const { return m_fade; }

    // The balloon's size for these lines: the widest line in "Helvetica Neue" 13
    // plus 20, within 184..290; 19 per line plus 28, at least 84.
    static QSize sizeForValues(const QStringList& values);
    // The font of a row among `count` rows, and the text colour of every row.
    static QFont fontForRow(int row, int count);
    static QColor textColor();
    // The part of a widget not clipped by its ancestors, in its own coordinates.
    static QRectF visibleRect(const QWidget* widget);

    // Closing reasons.
    void graphWillHide();
    void parentResized(QWidget* window);
    void parentResignedMain(QWidget* window);
    void parentScrolled();
    // Hidden while the application is not active and shown again on its return, as
    // long as it is still open; nothing closes.
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadWindow();
    void layoutWindow();
    void attachToParent(QWidget* parentWindow);
    void detachFromParent();
    void observeScrollArea(QAbstractScrollArea* area);
    void removeScrollObservation();
    QRectF currentScrollBounds() const;

    bool m_loaded = false;
    std::unique_ptr<QWidget> m_window;
    TVKGraphTooltipView* m_balloon = nullptr;
    TVKTableView* m_table = nullptr;
    TVKGraphTooltipTableModel* m_model = nullptr;
    QPropertyAnimation* m_fade = nullptr;

    QPointer<QWidget> m_anchorView;
    QPointF m_anchorPoint;
    QRectF m_scrollBounds;
    QPointer<QWidget> m_parentWindow;
    QPointer<QAbstractScrollArea> m_scrollArea;
    QMetaObject::Connection m_horizontalScrollObserver;
    QMetaObject::Connection m_verticalScrollObserver;

    bool m_hiddenByDeactivation = false;
    QStringList m_values;
    CloseCallback m_onTooltipDidClose;
    platform::NotificationCenter::Token m_graphWillHideObserver;
};
