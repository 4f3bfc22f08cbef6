#pragma once
// Views that only draw a background, a band or a line. Pictures are bundle pictures
// looked up by name on every drawing; colours of the theme by key. Main thread only.

#include <QColor>
#include <QMutex>
#include <QPointF>
#include <QWidget>

// A tiled picture starting at the top edge (moved by the offset), optionally with a
// soft inner shadow along the top and right edges and a faint line along the top.
class TVKImageBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit TVKImageBackgroundView(QWidget* parent = nullptr);

    QString backgroundImageName() const { return m_backgroundImageName; }
    void setBackgroundImageName(const QString& name) { m_backgroundImageName = name; }
    bool topBorder() const { return m_topBorder; }
    void setTopBorder(bool on) { m_topBorder = on; }
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool on) { m_hasShadow = on; }
    // Read and written from any thread.
    QPointF backgroundOffset() const;
    void setBackgroundOffset(const QPointF& offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_backgroundImageName;
    bool m_topBorder = false;
    bool m_hasShadow = false;
    mutable QMutex m_offsetLock;
    QPointF m_backgroundOffset;
};

// The dark header band: tiled, lit in the middle, with inner shadows top and bottom
// and a faint bottom line (the bottom ones can be hidden).
class TVKHeaderView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTileName = QStringLiteral("background_header_tile");
    explicit TVKHeaderView(QWidget* parent = nullptr);

    bool hideBottomLine() const { return m_hideBottomLine; }
    void setHideBottomLine(bool hide);  // redraws

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hideBottomLine = false;
};

// A gradient from one theme colour (top) to another (bottom), when switched on; nothing
// when off or when a key names no colour.
class TVKGradientBox : public QWidget {
    Q_OBJECT
public:
    explicit TVKGradientBox(QWidget* parent = nullptr);

    bool hasGradient() const { return m_hasGradient; }
    void setHasGradient(bool on) { m_hasGradient = on; }
    QString gradientStartingColorKey() const { return m_startKey; }
    void setGradientStartingColorKey(const QString& key) { m_startKey = key; }
    QString gradientEndingColorKey() const { return m_endKey; }
    void setGradientEndingColorKey(const QString& key) { m_endKey = key; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hasGradient = false;
    QString m_startKey;
    QString m_endKey;
};

// A colour (white unless set) with an optional line along the top and an optional
// shadow cast upwards, for which the fill leaves the top point free.
class TVKColoredBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit TVKColoredBackgroundView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);  // redraws
    QColor topBorderColor() const { return m_topBorderColor; }
    void setTopBorderColor(const QColor& color) { m_topBorderColor = color; }
    bool drawShadow() const { return m_drawShadow; }
    void setDrawShadow(bool on);  // redraws

    // Where the colour goes.
    QRectF fillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor;
    QColor m_topBorderColor;
    bool m_drawShadow = false;
};

// A two-point vertical groove down the middle, 10 points short of the bottom.
class TVKDividerView : public QWidget {
    Q_OBJECT
public:
    explicit TVKDividerView(QWidget* parent = nullptr);
    QRectF dividerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-point line across the vertical middle in the theme's "horizontalRule" colour.
class TVKHorizontalRule : public QWidget {
    Q_OBJECT
public:
    explicit TVKHorizontalRule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Light grey at the top to mid grey at the bottom.
class GradientBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit GradientBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WhiteBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit WhiteBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain container. Widgets already reckon y downwards, which is what this view was for.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
