/*
 * Turns pages by moving one wide document widget behind a clip widget, with m_scrollX as the
 * position from which the current page and the highlighted dot are worked out. Clicks, keys, wheel
 * movement and the end of a drag all lead to scrollToPage, which limits the page, stops a running
 * animation and then slides or jumps. Either way the page is saved and pageChanged emitted only
 * once the document has arrived. A drag moves the document directly and leaves m_restPage alone,
 * so that field keeps the page last asked for, which a resize returns to.
 */
#include "desktop/kit/paging_scroll_view.h"

#include "platform/foundation/user_defaults.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

TVKPagingScrollView::TVKPagingScrollView(QWidget* parent)
    : QWidget(parent), m_clip(new QWidget(this)), m_document(new QWidget(m_clip)) {
    // Presses and wheel movement the pages leave alone come up to the paging view.
    setFocusPolicy(Qt::TabFocus);
    tvk_installAccessibleViews();
    layoutContent();
}

// Pages are counted from 1 here: with the second of three in view it reads "Page 2 of 3". Without
// pages it is empty.
QString TVKPagingScrollView::accessibleValue() const {
    return numberOfPages() > 0 ? QStringLiteral("Page %1 of %2").arg(currentPage() + 1).arg(numberOfPages()) : QString();
}

void TVKPagingScrollView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            scrollToPage(std::max(0, currentPage() - 1));
            break;
        case Qt::Key_Right:
            // The arrow keys stop at the ends, while Space wraps. Without pages this passes -1,
            // which scrollToPage raises to 0.
            scrollToPage(std::min(numberOfPages() - 1, currentPage() + 1));
            break;
        case Qt::Key_Space:
            scrollToNextPage();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TVKPagingScrollView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TVKPagingScrollView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

TVKPagingScrollView::~TVKPagingScrollView() = default;

platform::UserDefaults& TVKPagingScrollView::defaults() const {
    return m_defaults ? *m_defaults : platform::UserDefaults::standard();
}

QSize TVKPagingScrollView::pageSize() const { return QSize(width(), std::max(0, height() - kPageOverhang)); }

int TVKPagingScrollView::numberOfPages() const { return int(m_pages.size()); }

int TVKPagingScrollView::currentPage() const {
    const int pageWidth = pageSize().width();
    if (pageWidth <= 0) return m_restPage;  // not laid out yet: the page asked for last
    // The page under the middle of the viewport counts. At a width of 300, a position of 140 gives
    // 290 / 300, still page 0; from 150 on it is page 1.
    return int(std::floor((m_scrollX + m_clip->width() / 2.0) / pageWidth));
}

QRect TVKPagingScrollView::dotsRect() const {
    const int dotsWidth = kDotPitch * numberOfPages();
    // At a width of 300, three pages give a strip 36 wide that starts at 132.
    return QRect(int(std::floor(width() / 2.0 - dotsWidth / 2.0)), height() - kDotsHeight, dotsWidth, kDotsHeight);
}

QRect TVKPagingScrollView::documentVisibleRect() const {
    return QRect(int(std::lround(m_scrollX)), kPageOverhang, m_clip->width(), m_clip->height());
}

void TVKPagingScrollView::layoutContent() {
    m_clip->setGeometry(0, 0, width(), std::max(0, height() - kDotsHeight));
    const QSize page = pageSize();
    // A page deleted elsewhere leaves a null entry, which still counts and keeps its place in the
    // row.
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]) m_pages[i]->setGeometry(int(i) * page.width(), 0, page.width(), page.height());
    m_document->resize(page.width() * numberOfPages(), page.height());
    scrollDocumentTo(m_scrollX);
}

void TVKPagingScrollView::scrollDocumentTo(double x) {
    // Three pages of 300 behind a viewport of 300 allow positions up to 600; a document no wider
    // than the viewport stays at 0.
    const double widest = std::max(0, m_document->width() - m_clip->width());
    m_scrollX = std::clamp(x, 0.0, widest);
    // The pages share the viewport's lower edge.
    m_document->move(-int(std::lround(m_scrollX)), m_clip->height() - m_document->height());
}

void TVKPagingScrollView::addPage(QWidget* page) {
    if (!page) return;
    m_pages.append(page);
    page->setParent(m_document);
    // setParent hides a widget, so the page has to be shown again.
    page->show();
    layoutContent();
    update();
}

void TVKPagingScrollView::removeAllPages() {
    for (const QPointer<QWidget>& page : std::as_const(m_pages)) delete page.data();
    m_pages.clear();
    // Without pages the document has no width, and layoutContent would set the position to 0.
    const double kept = m_scrollX;
    layoutContent();
    m_scrollX = kept;  // the position is not reset; it applies again once pages come
    update();
}

void TVKPagingScrollView::setAutosaveName(const QString& name) {
    m_autosaveName = name;
    if (name.isEmpty()) return;
    const QVariant stored = defaults().value(name);
    // Add the pages before naming the store: the stored page is limited to those present and the
    // result is written back. With three pages, a stored 4 becomes 2.
    if (stored.isValid()) scrollToPage(int(std::clamp<qint64>(defaults().integerForKey(name), INT_MIN, INT_MAX)), false);
    else savePage();
}

void TVKPagingScrollView::savePage() {
    if (!m_autosaveName.isEmpty()) defaults().setValue(m_autosaveName, qint64(currentPage()));
}

void TVKPagingScrollView::scrollToPage(int page, bool animate) {
    page = std::max(page, 0);
    if (page >= numberOfPages()) page = std::max(0, numberOfPages() - 1);
    const double target = double(page) * pageSize().width();
    m_restPage = page;
    // This clears m_animating, so it has to come before the flag is set for the new slide.
    stopAnimating();
    if (animate) {
        m_animating = true;
        // Starting from the present position lets a change made in the middle of a slide go on
        // without a jump.
        const float origin = float(m_scrollX);
        m_animation = std::make_unique<TVKBlockAnimation>(
            [this, origin, target](float p) {
                if (!m_animating) return;
                // The last step takes the target itself, so no rounding from the easing is left.
                // The animation's own curve is linear because the easing is done here.
                const double x = p < 1 ? origin + TVKBlockAnimation::easeInOut(p, float(target) - origin) : target;
                scrollDocumentTo(x);
                update();
            },
            kAnimationDuration, TVKBlockAnimation::Curve::Linear);
        m_animation->setDidEnd([this] { animationDidEnd(); });
        m_animation->start();
    } else {
        scrollDocumentTo(target);
        // savePage reads the page from the position, so the document has to be moved first.
        savePage();
        emit pageChanged(currentPage());
    }
    update();
}

void TVKPagingScrollView::scrollToNextPage() {
    const int next = currentPage() + 1;
    scrollToPage(next >= numberOfPages() ? 0 : next);
}

void TVKPagingScrollView::stopAnimating() {
    if (m_animation) m_animation->stop();
    m_animating = false;
}

void TVKPagingScrollView::animationDidEnd() {
    m_animating = false;
    savePage();
    emit pageChanged(currentPage());
}

void TVKPagingScrollView::paintEvent(QPaintEvent*) {
    if (numberOfPages() < 2) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRect dots = dotsRect();
    const int current = currentPage();
    for (int i = 0; i < numberOfPages(); ++i) {
        painter.setBrush(i == current ? QColor::fromRgbF(0.54f, 0.54f, 0.54f) : QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        // Each dot is 6 pixels wide in a 12-pixel cell, which leaves 3 pixels on every side.
        painter.drawEllipse(QRectF(dots.x() + kDotPitch * i + 3, height() - 9, 6, 6));
    }
    // The keyboard's place: a ring around the dots while the view has the focus.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(
            QRectF(dots.x(), height() - 12, kDotPitch * numberOfPages(), 12).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
}

void TVKPagingScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The page at rest stays in view when the width changes.
    layoutContent();
    // Page 2 lies at 600 when the width is 300 and at 800 when it is 400. A slide or drag in
    // progress keeps its own position.
    if (!m_animating && !m_dragging) scrollDocumentTo(double(m_restPage) * width());
}

void TVKPagingScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (dotsRect().contains(event->position().toPoint())) {
        m_mouseDownInDotsRect = true;
        return;
    }
    m_dragging = true;
    m_startPoint = event->position();
    m_startOrigin = m_scrollX;
}

void TVKPagingScrollView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    // Any movement makes the press a drag, which snaps on release instead of going to the next
    // page.
    m_dragged = true;
    stopAnimating();
    scrollDocumentTo(m_startOrigin - (event->position().x() - m_startPoint.x()));
    update();
}

void TVKPagingScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    const QRect dots = dotsRect();
    if (m_mouseDownInDotsRect) {
        // With the strip starting at 132, a release at 160 gives 28 / 12, page 2. A release
        // outside the strip does nothing.
        if (dots.contains(point)) scrollToPage((point.x() - dots.x()) / kDotPitch);
    } else if (m_dragging && m_dragged) {
        scrollToCurrentPage();
    } else if (m_dragging) {
        scrollToNextPage();
    }
    m_mouseDownInDotsRect = m_dragging = m_dragged = false;
}

void TVKPagingScrollView::wheelEvent(QWheelEvent* event) {
    // Accepting these events without acting on them keeps one swipe from turning several pages or
    // moving the enclosing view.
    if (m_animating || event->phase() == Qt::ScrollMomentum) {
        event->accept();
        return;
    }
    const int dx = event->pixelDelta().x() != 0 ? event->pixelDelta().x() : event->angleDelta().x();
    if (dx == 0) {
        event->ignore();  // vertical scrolling goes on to the enclosing view
        return;
    }
    // Only the sign of dx matters. A step past either end is brought back by scrollToPage.
    scrollToPage(dx > 0 ? currentPage() - 1 : currentPage() + 1);
    event->accept();
}
