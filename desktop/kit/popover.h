#pragma once
// A pop-over: a frame of our own drawing, a rounded body with an arrow pointing at a
// rectangle of a view, holding one content widget. It opens as a Qt::Popup, so a
// click outside or Escape closes it. Assistive technology finds a shown one among the
// application's windows, as a dialog named by its accessible name (its content's
// when it has none).

#include <QFrame>

class TVKPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int kArrowHeight = 9;
    static constexpr int kArrowHalfWidth = 9;
    static constexpr int kPadding = 5;  // between the body's edge and the content
    static constexpr double kCornerRadius = 6;

    // A pop-over opens as a popup; asPopup false makes an ordinary child view (for
    // pictures of it).
    explicit TVKPopover(QWidget* parent = nullptr, bool asPopup = true);

    QWidget* contentWidget() const { return m_content; }
    void setContentWidget(QWidget* content);
    // The size asked for the content; the content shows at most the room the last
    // showing found (shownContentSize).
    QSize contentSize() const { return m_contentSize; }
    void setContentSize(const QSize& size);
    QSize shownContentSize() const { return m_contentSize.boundedTo(m_contentLimit); }

    // The edge of the anchor rectangle the pop-over hangs from: the arrow sits on the
    // opposite side of the body and points at that edge's middle.
    Qt::Edge anchorEdge() const { return m_edge; }
    void setAnchorEdge(Qt::Edge edge);
    // Where along its side the arrow's tip sits (local coordinates).
    void setArrowOffset(double offset) {
        m_arrowOffset = offset;
        update();
    }
    QPointF arrowTip() const;
    QRectF bodyRect() const;
    QRect contentRect() const;
    QPainterPath outline() const;

    // Places the pop-over at the rectangle (view coordinates) and shows it; the edge
    // flips when the preferred side has no room on the screen. A content too large for
    // the room on its side (the available area of the screen under the rectangle) is
    // cut to it, so the whole pop-over stays within reach.
    void showRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge);
    // The content size a showing at the rectangle would give, without showing.
    QSize shownContentSizeAt(const QRect& rect, QWidget* view, Qt::Edge preferredEdge) const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        Qt::Edge edge;
        QSize contentLimit;
        QPoint origin;
        double arrowOffset;
    };
    Placement placementAt(const QRect& rect, QWidget* view, Qt::Edge preferredEdge) const;
    void layoutContent();
    QSize frameSize() const { return frameSizeFor(m_edge, shownContentSize()); }
    static QSize frameSizeFor(Qt::Edge edge, const QSize& content);

    QWidget* m_content = nullptr;
    QSize m_contentSize;
    QSize m_contentLimit{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    Qt::Edge m_edge = Qt::BottomEdge;
    double m_arrowOffset = -1;  // below 0: the middle
};
