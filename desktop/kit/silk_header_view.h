#pragma once
// A titled section: a 30-pixel Silk band along the top, one content view below it and
// an optional 30-pixel footer along the bottom. A collapsible section shows a
// triangle at the band's right end; clicking it folds the section to its band by
// animating the height the section was given. A screen reader hears the title and
// folds or unfolds the section with the press action, as the triangle does. And the
// Silk colour well.

#include "desktop/kit/accessible_views.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

class SilkHeaderView : public QWidget, public TVKAccessibleView {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 30;
    static constexpr int kContainerTop = 36;
    static constexpr int kContentInset = 5;
    static constexpr int kFooterHeight = 30;

    explicit SilkHeaderView(QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    int style() const { return m_style; }
    void setStyle(int style) { m_style = style; }  // takes effect at the next drawing
    bool collapsible() const { return m_collapsible; }
    void setCollapsible(bool collapsible);
    bool collapsed() const { return m_collapsed; }
    // Folds or unfolds with an animation; ignored while a fold runs, without a height,
    // or when nothing changes. Asked while the section is hidden, or while it is being
    // shown or hidden, the fold is kept and the section ends at its height. The
    // triangle turns at once.
    void setCollapsed(bool collapsed);
    bool isAnimating() const { return m_animating; }

    // The section's height (the stand-in for a layout's height constraint): collapsing
    // animates it. Without one the section cannot collapse.
    void setHeightConstraint(int height);
    bool hasHeightConstraint() const { return m_hasHeight; }
    int heightConstraint() const { return m_height; }
    int animationDuration() const { return m_duration; }
    void setAnimationDuration(int milliseconds) { m_duration = milliseconds; }

    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view);
    QWidget* footerView() const { return m_footerView; }
    void setFooterView(QWidget* view);
    QWidget* containerView() const { return m_container; }

    // Style-dependent looks.
    bool hasBorder() const { return m_style == 1 || m_style == 2; }
    QColor fillColor() const;
    QColor borderColor() const;
    int borderThickness() const { return m_style == 2 ? 2 : 1; }
    QFont titleFont() const;
    int fontInset() const { return m_style == 2 ? 4 : 7; }

    // The triangle's 12-pixel square, centred on the band's middle line.
    QRectF chevronRect() const { return QRectF(width() - 19, 9, 12, 12); }
    // The title's text rectangle: its bottom sits fontInset above the band's bottom.
    QRectF titleRect() const;

    void setVisible(bool visible) override;
    QSize sizeHint() const override { return QSize(240, m_hasHeight ? m_height : 120); }

    // TVKAccessibleView: a group named by its title (the title is its value too, when
    // an accessible name of its own stands first); pressed, it folds or unfolds.
    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleText() const override { return m_title; }
    QString accessibleValue() const override { return m_title; }
    bool accessiblePressable() const override { return m_collapsible && m_hasHeight; }
    void accessiblePress() override { setCollapsed(!m_collapsed); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void animateHeightTo(int height, bool fold);
    void applyHeight(int height);
    void layoutChildren();
    int footerExtent() const;  // the footer's top, counted from the section's bottom

    QString m_title;
    int m_style = 0;
    bool m_collapsible = false;
    bool m_collapsed = false;
    bool m_animating = false;
    bool m_folding = false;  // the running animation is a fold, not a show or hide
    bool m_hasHeight = false;
    bool m_hiddenByCall = false;
    int m_height = 0;
    int m_oldHeight = 0;
    int m_duration = 250;
    QWidget* m_container = nullptr;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_footerView;
    QVariantAnimation* m_animation = nullptr;
};

// A colour well drawn as a white rounded card with the colour inset, both shadowed as
// one shape. A click opens Qt's colour dialog.
class SilkColorWell : public QWidget {
    Q_OBJECT
public:
    explicit SilkColorWell(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(44, 24); }

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor m_color = Qt::white;
};
