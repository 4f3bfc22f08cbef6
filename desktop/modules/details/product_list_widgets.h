#pragma once
// The widgets of a product list: the list itself, which hands drags, drops, context
// menus and clicks on a row's purchases line to its controller, and the row painter
// of a product with in-app purchases (their count under its name). Main thread.

#include <QListWidget>
#include <QStyledItemDelegate>

class TVKProductListController;

namespace product_list {
constexpr int kRowRole = Qt::UserRole + 1;
constexpr int kPurchasesLineRole = Qt::UserRole + 2;
}  // namespace product_list

class TVKPurchasesRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where and in which font a row's purchases line is written: the painter and the
    // list's click on the line agree on it.
    static QRect lineRect(const QRect& row, int decorationWidth);
    static QFont lineFont(const QFont& rowFont);
};

class TVKProductListWidget : public QListWidget {
public:
    explicit TVKProductListWidget(TVKProductListController* controller);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool onPurchasesLine(const QModelIndex& index, const QPoint& point) const;
    TVKProductListController* m_controller;
};
