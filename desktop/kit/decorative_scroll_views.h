#pragma once
// Platform views with part of their own drawing or handling switched off: a scroll
// view on a tiled picture, a tab view that shows only its pages, a scroll bar
// without its track, and a scroll view that leaves the wheel to what encloses it.
// Main thread only.

#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

class TVKScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit TVKScrollView(QWidget* parent = nullptr);

    QString backgroundImageName() const { return m_backgroundImageName; }
    // The picture tiled behind the content; set again when the screen's density changes.
    void setBackgroundImageName(const QString& name);

protected:
    bool event(QEvent* event) override;

private:
    QString m_backgroundImageName;
    bool m_watchingScreen = false;
};

// Pages without tabs or frame: the layouts switch pages themselves.
class TVKTransparentTabView : public QTabWidget {
    Q_OBJECT
public:
    explicit TVKTransparentTabView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Only the knob, no track.
class TVKTransparentScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit TVKTransparentScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    // True for exactly this class: a subclass must say so itself.
    virtual bool isCompatibleWithOverlayScrollers() const;
    QRect knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Never scrolls by wheel: every wheel event goes on to the enclosing view.
class TVKPassThroughScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit TVKPassThroughScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
