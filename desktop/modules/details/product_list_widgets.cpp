/*
 * Paints rows that can carry a second line and passes mouse, menu and drag events on to the
 * controller by row number. The text in kPurchasesLineRole decides both painting and clicking: a
 * row where it is empty is drawn and clicked as a plain one. lineRect() and lineFont() are shared
 * by the two, so a change to the layout moves the clickable area with it. For drags, the
 * controller makes the data, judges each row under the pointer and takes the drop.
 */
#include "desktop/modules/details/product_list_widgets.h"

#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

void TVKPurchasesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString line = index.data(product_list::kPurchasesLineRole).toString();
    if (line.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The base class centres the name in the rectangle it is given, so a shorter one moves the
    // name up. A row 40 high leaves 24 for it.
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
    // Drawn over the full height and before the texts, which it would otherwise cover. The base
    // call below fills only the upper part.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    QStyledItemDelegate::paint(painter, top, index);
    // The view paints its other rows with the same painter, so the font and pen must be put back.
    painter->save();
    painter->setFont(lineFont(option.font));
    painter->setPen(option.state & QStyle::State_Selected ? QColor(230, 238, 250) : QColor(110, 116, 128));
    painter->drawText(lineRect(option.rect, option.decorationSize.width()), Qt::AlignLeft | Qt::AlignVCenter, line);
    painter->restore();
}

// For a row at left 0 and top 80, 200 wide and 40 high, with a 16 wide icon, left is 26 and the
// result starts at 80 + 24 - 3 = 101, 174 wide and 16 high. The 3 pixels pull the line closer to
// the name.
QRect TVKPurchasesRowDelegate::lineRect(const QRect& row, int decorationWidth) {
    // Under the name, which takes the row's top three fifths.
    const int left = row.left() + decorationWidth + 10;
    return QRect(left, row.top() + row.height() * 3 / 5 - 3, row.width() - left, row.height() * 2 / 5);
}

QFont TVKPurchasesRowDelegate::lineFont(const QFont& rowFont) {
    QFont font = rowFont;
    font.setPixelSize(10);
    return font;
}

// The controller must not be null, as it is asked at once which kind of list this is. Product
// lists give drags and allow several rows to be selected; collection lists take drops. With no
// edit triggers, a name is edited only when code asks for it.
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

// Turns the items into row numbers, which is how the controller knows them. The drag takes over
// the returned data, and null starts no drag.
QMimeData* TVKProductListWidget::mimeData(const QList<QListWidgetItem*>& items) const {
    QList<int> rows;
    for (QListWidgetItem* item : items) rows.append(row(item));
    return m_controller->dragDataForRows(rows);
}

void TVKProductListWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Only the format counts here, as the row is judged in dragMoveEvent(). A drag ignored at this
    // point would bring no move events.
    if (event->mimeData()->hasFormat(details::kProductMimeType)) event->acceptProposedAction();
    else event->ignore();
}

void TVKProductListWidget::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_controller->canDropOnRow(event->mimeData(), index.row())) {
        // Followed by accept() and not acceptProposedAction(), which would set the action back to
        // the proposed one.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TVKProductListWidget::dropEvent(QDropEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Tested again for the row under the pointer at the moment of the drop. The base class is not
    // called, so the list inserts no items of its own.
    if (!index.isValid() || !m_controller->canDropOnRow(event->mimeData(), index.row())) {
        event->ignore();
        return;
    }
    m_controller->acceptDrop(event->mimeData(), index.row());
    // A view removes its selected rows when its drag ends as a move, so the action must be
    // something else by the time the drag returns.
    event->setDropAction(Qt::CopyAction);  // the dragged rows stay in their list
    event->accept();
}

void TVKProductListWidget::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    // exec() returns once the menu is closed, so the menu lives as long as it is shown and is
    // deleted after. A null menu shows nothing.
    std::unique_ptr<QMenu> menu(m_controller->contextMenuForRow(index.row()));
    if (menu) menu->exec(event->globalPos());
}

void TVKProductListWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Runs first so that the list has finished its own handling of the click before the purchases
    // may open.
    QListWidget::mouseReleaseEvent(event);
    // A plain click on the purchases line opens them; with a modifier it only selects.
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (index.isValid() && onPurchasesLine(index, point)) m_controller->showInAppPurchasesOfRow(index.row());
}

bool TVKProductListWidget::onPurchasesLine(const QModelIndex& index, const QPoint& point) const {
    const QString line = index.data(product_list::kPurchasesLineRole).toString();
    if (line.isEmpty()) return false;
    QStyleOptionViewItem option;
    // Fills in the view's font and icon size, the values paint() also works from; a bare option
    // would put the box elsewhere.
    initViewItemOption(&option);
    QRect box = TVKPurchasesRowDelegate::lineRect(visualRect(index), option.decorationSize.width());
    // Narrowed from the rest of the row to the text itself. With left at 26 and a text 90 wide, x
    // from 26 to 115 counts as a click on the line.
    box.setWidth(QFontMetrics(TVKPurchasesRowDelegate::lineFont(option.font)).horizontalAdvance(line));
    return box.contains(point);
}
