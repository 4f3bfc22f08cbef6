#include "desktop/modules/details/product_list_widgets.h"

#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

void TVKPurchasesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString line = index.data(product_list::kPurchasesLineRole).toString();
    if (line.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem top = option;
    top.rect.setHeight(option.rect.height() * 3 / 5);
    // The row's background only: the view hands every row the same option, which
    // still holds the row painted before it (its name and icon), so nothing but the
    // panel is drawn from it.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    QStyledItemDelegate::paint(painter, top, index);
    painter->save();
    QFont font = option.font;
    font.setPixelSize(10);
    painter->setFont(font);
    painter->setPen(option.state & QStyle::State_Selected ? QColor(230, 238, 250) : QColor(110, 116, 128));
    const int left = option.rect.left() + option.decorationSize.width() + 10;
    painter->drawText(QRect(left, top.rect.bottom() - 2, option.rect.width() - left, option.rect.height() * 2 / 5),
                      Qt::AlignLeft | Qt::AlignVCenter, line);
    painter->restore();
}

TVKProductListWidget::TVKProductListWidget(TVKProductListController* controller) : m_controller(controller) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(controller->isCollectionList() ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    setDragEnabled(!controller->isCollectionList());
    setAcceptDrops(controller->isCollectionList());
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setTextElideMode(Qt::ElideRight);
}

QStringList TVKProductListWidget::mimeTypes() const { return {details::kProductMimeType}; }

QMimeData* TVKProductListWidget::mimeData(const QList<QListWidgetItem*>& items) const {
    QList<int> rows;
    for (QListWidgetItem* item : items) rows.append(row(item));
    return m_controller->dragDataForRows(rows);
}

void TVKProductListWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(details::kProductMimeType)) event->acceptProposedAction();
    else event->ignore();
}

void TVKProductListWidget::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_controller->canDropOnRow(event->mimeData(), index.row())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TVKProductListWidget::dropEvent(QDropEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !m_controller->canDropOnRow(event->mimeData(), index.row())) {
        event->ignore();
        return;
    }
    m_controller->acceptDrop(event->mimeData(), index.row());
    event->setDropAction(Qt::CopyAction);  // the dragged rows stay in their list
    event->accept();
}

void TVKProductListWidget::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    std::unique_ptr<QMenu> menu(m_controller->contextMenuForRow(index.row()));
    if (menu) menu->exec(event->globalPos());
}
