#pragma once
// A row of equally wide pages shown one at a time, with a strip of page dots below.
// The user changes pages by clicking a page (next, wrapping), clicking a dot,
// dragging sideways (snaps to the page mostly in view) or with horizontal wheel
// movement (one page per event); changes animate over 0.4 s with a cubic ease. The
// current page can be kept in the user defaults under an autosave name.
//
// Top-down geometry: the viewport is the bounds less the 12-pixel dot strip at the
// bottom; pages are the view's width by its height less 6, sharing the viewport's
// lower edge (their top 6 pixels are out of view). Main thread only.

#include "desktop/kit/accessible_views.h"
#include "desktop/kit/block_animation.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace platform {
class UserDefaults;
}

// Tab reaches it; Left and Right (and a reader's press, to the next page) turn pages.
class TVKPagingScrollView : public QWidget, public TVKAccessibleView {
    Q_OBJECT
public:
    static constexpr int kDotsHeight = 12;
    static constexpr int kDotPitch = 12;
    static constexpr int kPageOverhang = 6;
    static constexpr double kAnimationDuration = 0.4;

    explicit TVKPagingScrollView(QWidget* parent = nullptr);
    ~TVKPagingScrollView() override;

    // The store of the autosaved page; the user's own unless set.
    void setUserDefaults(platform::UserDefaults* defaults) { m_defaults = defaults; }

    QWidget* contentView() const { return m_clip; }
    QWidget* documentView() const { return m_document; }
    // The visible part of the document, in its coordinates.
    QRect documentVisibleRect() const;

    QSize pageSize() const;
    int numberOfPages() const;
    int currentPage() const;
    QRect dotsRect() const;

    void addPage(QWidget* page);
    // The scroll position stays.
    void removeAllPages();

    const QString& autosaveName() const { return m_autosaveName; }
    // Goes to the stored page without animation, or stores the current one.
    void setAutosaveName(const QString& name);

    void scrollToPage(int page, bool animate = true);
    void scrollToCurrentPage() { scrollToPage(currentPage()); }
    void scrollToNextPage();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    QSize sizeHint() const override { return QSize(300, 200); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return QStringLiteral("Pages"); }
    QString accessibleValue() const override;
    bool accessiblePressable() const override { return numberOfPages() > 1; }
    void accessiblePress() override { scrollToNextPage(); }

signals:
    void pageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutContent();
    // Moves the document so that x of it is at the viewport's left edge (kept within it).
    void scrollDocumentTo(double x);
    void animationDidEnd();
    void savePage();
    platform::UserDefaults& defaults() const;

    QWidget* m_clip;
    QWidget* m_document;
    QList<QPointer<QWidget>> m_pages;
    double m_scrollX = 0;
    int m_restPage = 0;  // where the last page change went
    QString m_autosaveName;
    platform::UserDefaults* m_defaults = nullptr;
    std::unique_ptr<TVKBlockAnimation> m_animation;
    bool m_animating = false;
    bool m_mouseDownInDotsRect = false;
    bool m_dragging = false;
    bool m_dragged = false;
    QPointF m_startPoint;
    double m_startOrigin = 0;
};
