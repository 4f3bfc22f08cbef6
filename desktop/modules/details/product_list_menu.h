#pragma once
// The context menu of a product list's row, made of menu-item descriptions with
// this object as the items' target: each item calls the slot of its action's name
// with itself, and carries the row's object (for "Add to Collection", the product
// and the collection) as its data. The slots act through the list. Main thread.

#include <QObject>
#include <QPointer>

class QMenu;
class TVKProductListController;

class TVKProductListMenu : public QObject {
    Q_OBJECT
public:
    static inline const QString kShowHiddenMenuId = QStringLiteral("showHiddenProductMenu");

    explicit TVKProductListMenu(TVKProductListController* list);

    // The row's menu (owned by the caller); null for "All Products", "Add new
    // collection" and no row. A product row not yet selected is selected alone first.
    QMenu* menuForRow(int row);

public slots:
    void rename(QObject* item);
    void resetDisplayName(QObject* item);
    void configureProduct(QObject* item);
    void toggleProductHidden(QObject* item);
    void openInITunes(QObject* item);
    void createCollectionWithSelectedProducts(QObject* item);
    void removeFromCollection(QObject* item);
    void addProductToCollection(QObject* item);
    void toggleShowHiddenApps(QObject* item);
    void removeCollection(QObject* item);

private:
    TVKProductListController* m_list;
};
