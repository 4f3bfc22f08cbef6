/*
 * Arranges child widgets in rows of a limited number of columns and keeps itself large enough for
 * them inside a scroll area. file() assigns each view to a row, minimumFrameSize() measures the
 * rows, and layoutItems() moves the widgets. Adding a view, a resize of the watched viewport, or
 * being shown or given a new parent leads to fitToScrollArea(). Its resize reaches layoutItems()
 * through resizeEvent().
 */
#include "desktop/kit/collection_view.h"

#include <QEvent>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

TVKCollectionView::TVKCollectionView(QWidget* parent) : QWidget(parent) {}

// Widgets deleted elsewhere are dropped, but their row stays, even when empty, so row numbers
// still match m_rows.
QList<QList<QWidget*>> TVKCollectionView::rows() const {
    QList<QList<QWidget*>> rows;
    for (const auto& row : m_rows) {
        QList<QWidget*> items;
        for (const auto& item : row)
            if (item) items << item.data();
        rows << items;
    }
    return rows;
}

void TVKCollectionView::file(QWidget* view) {
    // A row is created only when a view needs it. With three columns the third view moves
    // m_currentRow to 1, and the fourth appends that row.
    if (m_rows.size() == m_currentRow) m_rows.append(QList<QPointer<QWidget>>());
    m_rows[m_currentRow].append(view);
    if (m_rows[m_currentRow].size() >= effectiveColumnCount()) ++m_currentRow;
}

void TVKCollectionView::addSubview(QWidget* view) {
    if (!view) return;
    file(view);
    view->setParent(this);
    // setParent() hides a widget, so it has to be shown again.
    view->show();
    fitToScrollArea();
    // Needed even after the fit: if the size did not change, no resize event arrives to place the
    // new view.
    layoutItems();
}

void TVKCollectionView::setSubviews(const QList<QWidget*>& views) {
    // The rows are emptied before any widget is deleted, and the copy says what to delete. Old
    // items absent from the new list are destroyed, except the title view; the others are filed
    // again.
    const auto old = m_rows;
    m_rows.clear();
    m_currentRow = 0;
    for (const auto& row : old)
        for (const auto& item : row)
            if (item && !views.contains(item.data()) && item.data() != m_titleView) delete item.data();
    for (QWidget* view : views) addSubview(view);
    setTitleView(m_titleView);
    layoutItems();
}

void TVKCollectionView::setUseDynamicSpacing(bool on) {
    m_useDynamicSpacing = on;
    layoutItems();
}

void TVKCollectionView::setTitleView(QWidget* view) {
    m_titleView = view;
    if (!view) return;
    view->setParent(this);
    view->show();
    layoutItems();
}

QSizeF TVKCollectionView::minimumFrameSize() const {
    double width = 0;
    double height = 0;
    for (const auto& row : m_rows) {
        // With padding 10 and items 50 and 60 wide, the row measures 10 + (10 + 50) + (10 + 60) =
        // 140.
        double rowWidth = m_contentPadding.width();
        double rowHeight = 0;
        for (const auto& item : row) {
            if (!item) continue;
            rowWidth += m_contentPadding.width() + item->width();
            rowHeight = std::max(rowHeight, double(item->height()));
        }
        width = std::max(width, rowWidth);
        height += m_contentPadding.height() + rowHeight;
    }
    return QSizeF(width, height + m_contentPadding.height() + m_bottomPadding);
}

double TVKCollectionView::spacing() const {
    if (!m_useDynamicSpacing) return m_contentSpacing.width();
    // A single column has no gaps, and the division below would be by zero.
    if (effectiveColumnCount() <= 1) return 0;
    // At width 400, a minimum of 340 and four columns, 60 is shared by three gaps, 20 each.
    return std::floor((width() - minimumFrameSize().width()) / (effectiveColumnCount() - 1));
}

void TVKCollectionView::layoutItems() {
    // Centred at width 400 with a minimum of 140 and padding 10, the first item starts at 200 - 70
    // + 10 = 140.
    const double startX =
        m_centersContent ? width() / 2.0 - minimumFrameSize().width() / 2 + m_contentPadding.width() : m_contentPadding.width();
    const double gap = spacing();
    double y = m_contentPadding.height();
    for (const auto& row : std::as_const(m_rows)) {
        double x = startX;
        double rowHeight = 0;
        for (qsizetype i = 0; i < row.size(); ++i) {
            QWidget* item = row[i];
            if (!item) continue;
            const bool last = i == row.size() - 1;
            // With dynamic spacing the last item sits flush right, which absorbs what spacing()
            // lost by rounding down.
            const double itemX = last && m_useDynamicSpacing ? width() - item->width() : x;
            item->move(int(std::lround(itemX)), int(std::lround(y)));
            rowHeight = std::max(rowHeight, double(item->height()));
            x += item->width() + gap;
        }
        y += m_contentPadding.height() + rowHeight;
    }
    if (m_titleView) m_titleView->move((width() - m_titleView->width()) / 2, kTitlePadding);
}

QWidget* TVKCollectionView::scrollViewport() const {
    QWidget* parent = parentWidget();
    // QScrollArea places its widget inside the viewport, so the area itself is the grandparent.
    if (!parent || !qobject_cast<QScrollArea*>(parent->parentWidget())) return nullptr;
    return parent;
}

void TVKCollectionView::fitToScrollArea() {
    QWidget* viewport = scrollViewport();
    if (!viewport) return;
    if (m_watchedViewport != viewport) {
        // The filter moves along with the view, so a former viewport no longer triggers a fit.
        if (m_watchedViewport) m_watchedViewport->removeEventFilter(this);
        m_watchedViewport = viewport;
        viewport->installEventFilter(this);
    }
    const QSizeF minimum = minimumFrameSize();
    // A viewport of 300 by 200 and a minimum of 140 by 520.3 give 300 by 521.
    resize(std::max(viewport->width(), int(std::ceil(minimum.width()))),
           std::max(viewport->height(), int(std::ceil(minimum.height()))));
}

void TVKCollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutItems();
}

bool TVKCollectionView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedViewport && event->type() == QEvent::Resize) fitToScrollArea();
    // The resize is only observed; the viewport still receives it unless the base class filters
    // it.
    return QWidget::eventFilter(watched, event);
}

bool TVKCollectionView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A grid put into a scroll area learns of it when the area takes it.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) fitToScrollArea();
    return handled;
}
