#pragma once
// Texts in the application's look: a label in a named theme style that may shrink to
// fit, a chart-position change with its arrow, a count on a grey pill, an embossed
// capital caption and a text set 3.5 points lower.

#include "desktop/kit/accessible_views.h"
#include "desktop/kit/theme/theme.h"

#include <QWidget>

#include <functional>

// Text drawn into a rectangle, wrapped at words, its last visible line cut with an
// ellipsis.
void tvk_drawTextTruncatingLastLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                                    Qt::Alignment alignment);

// A label drawn in a theme text style (or in its own font and colour without one);
// a screen reader reads its text.
class TVKTextField : public QWidget, public TVKAccessibleView {
    Q_OBJECT
public:
    // Shrinking stops here; a text still too wide is then cut with an ellipsis.
    static constexpr int kMinimumFontSize = 6;

    explicit TVKTextField(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QString accessibleText() const override { return m_text; }
    QString styleName() const { return m_styleName; }
    void setStyleName(const QString& name);
    // A second name for the style name.
    QString fontAttributesName() const { return m_styleName; }
    void setFontAttributesName(const QString& name) { setStyleName(name); }
    bool canScaleText() const { return m_canScaleText; }
    void setCanScaleText(bool scale) {
        m_canScaleText = scale;
        update();
    }

    // The style the text is drawn in: the theme's, or the view's own font and colour.
    TextStyle textStyle() const;
    // The style with its font shrunk 1 pixel at a time until the text fits the
    // width, but never below kMinimumFontSize.
    static TextStyle scaleText(const QString& text, TextStyle style, const QRectF& rect);
    // The style drawn in a rectangle: shrunk when allowed and needed.
    TextStyle drawnStyle(const QRectF& rect) const;
    QSizeF cellSizeForBounds(const QSizeF& bounds) const;
    QSize sizeHint() const override;

signals:
    // Told for both names of the style.
    void styleNameChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_styleName;
    bool m_canScaleText = false;
};

// A change of chart position: green with an up arrow when not below 0, red with a
// down arrow otherwise; the text never shows a minus sign.
class TVKRankingTextField : public QWidget {
    Q_OBJECT
public:
    using Formatter = std::function<QString(double)>;
    explicit TVKRankingTextField(QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value) {
        m_value = value;
        update();
    }
    void setFormatter(Formatter formatter) {
        m_formatter = std::move(formatter);
        update();
    }

    bool isUp() const { return !(m_value < 0); }
    QString displayText() const;
    QColor textColor() const;
    QString imageName() const { return isUp() ? QStringLiteral("rank_up") : QStringLiteral("rank_down"); }
    // The arrow's rectangle and the text's origin for a frame.
    QRectF imageRect(const QRectF& frame) const;
    QPointF textOrigin(const QRectF& frame) const;
    QSize sizeHint() const override { return QSize(60, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    Formatter m_formatter;
};

// A small white count or word on a grey pill.
class TVKBadgeLabel : public QWidget {
    Q_OBJECT
public:
    explicit TVKBadgeLabel(const QString& text = QString(), QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text's width and a fixed height of 8.
    QSizeF textSize() const;
    QSize sizeHint() const override;
    QRectF pillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// Capitals in white with the same text one point above it in dark grey.
class EmbossedTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit EmbossedTextLabel(const QString& text = QString(), QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text) {
        m_text = text;
        update();
    }
    // The white text's rectangle; the grey one is 1 higher.
    QRectF textRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// Text drawn 3.5 points below the top, to line up with taller neighbours.
class VerticallyAlignedTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit VerticallyAlignedTextLabel(const QString& text = QString(), QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text) {
        m_text = text;
        update();
    }
    QRectF textRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
