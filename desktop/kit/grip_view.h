#pragma once
// A small handle the user drags to resize or move something, or clicks. It reports
// the press, every movement and the release as offsets from where the press began,
// with y growing upwards (a drag down gives a negative y), as the window code that
// uses it reckons. A press without movement is a click. Main thread only.

#include <QPointF>
#include <QWidget>

#include <functional>

class TVKGripView : public QWidget {
    Q_OBJECT
public:
    using OffsetBlock = std::function<void(QPointF offset)>;
    static inline const QString kImageName = QStringLiteral("grabber_normal");

    explicit TVKGripView(QWidget* parent = nullptr);
    ~TVKGripView() override;  // a drag in progress gives the cursor back

    OffsetBlock dragStarted;  // at the press, with (0, 0)
    OffsetBlock locationChanged;  // on every movement during a press
    OffsetBlock dragEnded;  // at the release after movement
    OffsetBlock clickAction;  // at the release without movement

    bool isDragging() const { return m_dragging; }
    // Where the picture goes: centred, rounded outward to whole pixels.
    QRect imageRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF offsetFor(const QPointF& globalPoint) const;
    void endCursor();

    bool m_dragging = false;
    bool m_didDrag = false;
    bool m_cursorPushed = false;
    QPointF m_dragStartPoint;
};
