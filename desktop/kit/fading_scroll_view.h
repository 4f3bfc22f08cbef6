#pragma once
// A scroll area whose content fades out towards its top and bottom edges under two
// bands. Each band draws a left-to-right colour gradient through a mask that runs
// from opaque at the view's edge to clear towards the content: the top band is
// opaque at its upper edge, the bottom band at its lower edge. The bands exist from
// construction, so colours set at any time reach them. Main thread only.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class TVKFadeView : public QWidget {
    Q_OBJECT
public:
    explicit TVKFadeView(QWidget* parent = nullptr);

    // Opaque at the upper edge when set (the top band), at the lower edge otherwise.
    bool topDown() const { return m_topDown; }
    void setTopDown(bool on);
    // Black when never set.
    QColor fadeColor() const { return m_fadeColor.value_or(QColor(Qt::black)); }
    // An invalid colour is ignored.
    void setFadeColor(const QColor& color);
    // The band's right end; without one the band is one colour.
    std::optional<QColor> fadeColor2() const { return m_fadeColor2; }
    void setFadeColor2(const QColor& color);

    // Made on first drawing at the size of that moment, then stretched; a colour
    // change makes it anew.
    QImage gradientImage(double ratio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_topDown = false;
    std::optional<QColor> m_fadeColor;
    std::optional<QColor> m_fadeColor2;
    QImage m_gradientImage;
};

class TVKFadingScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double kDefaultFadeHeight = 6;

    explicit TVKFadingScrollView(QWidget* parent = nullptr);

    double fadeHeight() const { return m_fadeHeight; }
    // A new height places the bands again.
    void setFadeHeight(double height);

    // Invalid colours are ignored; others go on to their band.
    QColor topFadeColor() const { return m_topFadeColor; }
    void setTopFadeColor(const QColor& color);
    QColor topFadeColor2() const { return m_topFadeColor2; }
    void setTopFadeColor2(const QColor& color);
    QColor bottomFadeColor() const { return m_bottomFadeColor; }
    void setBottomFadeColor(const QColor& color);
    QColor bottomFadeColor2() const { return m_bottomFadeColor2; }
    void setBottomFadeColor2(const QColor& color);

    TVKFadeView* topFadeView() const { return m_topFadeView; }
    TVKFadeView* bottomFadeView() const { return m_bottomFadeView; }

    // The border's inset: 0 without a frame, 2 for a groove, else 1.
    int borderInset() const;
    // Places both bands along the edges inside the border, above the content.
    void tileFadeViews();
    int tileCount() const { return m_tileCount; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double m_fadeHeight = kDefaultFadeHeight;
    QColor m_topFadeColor = Qt::black;
    QColor m_topFadeColor2 = Qt::black;
    QColor m_bottomFadeColor = Qt::black;
    QColor m_bottomFadeColor2 = Qt::black;
    QPointer<TVKFadeView> m_topFadeView;
    QPointer<TVKFadeView> m_bottomFadeView;
    int m_tileCount = 0;
};
