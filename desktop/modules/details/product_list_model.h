#pragma once
// One product list's state and what it changes in the store: its rows (from the
// list query), its saved state in the pane's TVKProductListContext, and the
// commands on products and collections, each saved at once (a refused save is
// told through the alerts, then refused() lets the list show the store again).
// Announcements go out with the list (the model's parent) as their object. No
// widget. Main thread.

#include "desktop/modules/details/product_list_context.h"
#include "desktop/modules/details/product_list_query.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class Alerts;
class QWidget;

namespace platform {
class UserDefaults;
}

class TVKProductListModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectionChangedNotification = QStringLiteral("TVK_PRODUCT_SELECTION_CHANGED");
    static inline const QString kCollectionAddedNotification = QStringLiteral("TVK_EVENT_COLLECTION_ADDED");
    // A product was hidden or shown; its object is the product. The dashboard hears it too.
    static inline const QString kVisibilityChangedNotification = QStringLiteral("TVKProductVisibilityChangedNotification");
    static inline const QString kShowHiddenAppsKey = QStringLiteral("ShowHiddenApps");

    TVKProductListModel(const platform::store::ManagedObjectPtr& source, std::shared_ptr<TVKProductListContext> listContext,
                        platform::UserDefaults* defaults, bool collectionList, std::shared_ptr<Alerts> alerts, QObject* list);

    const platform::store::ManagedObjectPtr& source() const { return m_source; }
    const std::shared_ptr<TVKProductListContext>& listContext() const { return m_listContext; }
    platform::UserDefaults* defaults() const { return m_defaults; }
    const std::shared_ptr<Alerts>& alerts() const { return m_alerts; }
    bool isCollectionList() const { return m_collectionList; }
    std::shared_ptr<TVKConnectAccount> connectAccount() const { return tvk_productListAccount(m_source); }
    ManagedObjectContextPtr managedObjectContext() const;
    bool hideInAppPurchases() const { return m_hideInAppPurchases; }
    void setHideInAppPurchases(bool hide) { m_hideInAppPurchases = hide; }
    bool showHiddenApps() const;
    // The widget a refused save's alert is shown on.
    void setAlertAnchor(std::function<QWidget*()> anchor) { m_anchor = std::move(anchor); }

    // Rebuilds the rows from the store.
    void buildRows();
    const QList<TVKProductListRow>& rows() const { return m_rows; }
    bool isRow(int row) const { return row >= 0 && row < m_rows.size(); }
    int rowOfObject(const platform::store::ManagedObjectPtr& object) const;
    platform::store::ManagedObjectPtr objectForUri(const QString& uri) const;
    bool rowOffersInAppPurchases(int row) const;
    // "1 in-app purchase ›", "3 in-app purchases ›"; null for a row without the list.
    QString purchasesLine(int row) const;

    // "%@ - %@ (collectionList:%@)": the source's entity, its URI, 0 or 1.
    QString serializedId() const;
    QString headerText() const;
    QVariantMap savedState() const { return m_listContext->stateForKey(serializedId()); }
    void storeState(const QVariantMap& state) { m_listContext->storeState(state, serializedId()); }
    // Records the object whose sub-list is open under key, keeping the rest.
    void recordOpenSubList(const QString& key, const platform::store::ManagedObjectPtr& object);

    // Commands; each saves the context.
    // An empty (or blank) name leaves the stored one; answers whether a name was set.
    bool renameObject(const platform::store::ManagedObjectPtr& object, const QString& text);
    void resetDisplayName(const std::shared_ptr<TVKProduct>& product);
    // Hides a shown product or shows a hidden one, and announces it.
    void toggleProductHidden(const std::shared_ptr<TVKProduct>& product);
    // A new collection "Untitled" of the account holding the products, announced.
    std::shared_ptr<TVKCollection> createCollection(const QList<std::shared_ptr<TVKProduct>>& products);
    // From this list's own collection; the rows are built again.
    void removeFromCollection(const std::shared_ptr<TVKProduct>& product);
    void addProductToCollection(const std::shared_ptr<TVKProduct>& product, const std::shared_ptr<TVKCollection>& collection);
    void removeCollection(const std::shared_ptr<TVKCollection>& collection);
    void toggleShowHiddenApps();
    // The account's own products among the URIs go to the row's collection (a new
    // one on "Add new collection"); answers how many were taken.
    int addDroppedProducts(const QStringList& uris, int row);

signals:
    // A save was refused and taken back: the list shows the store again.
    void refused();

private:
    void save();
    void saveContext(const ManagedObjectContextPtr& context);
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

    platform::store::ManagedObjectPtr m_source;
    std::shared_ptr<TVKProductListContext> m_listContext;
    platform::UserDefaults* m_defaults;
    std::shared_ptr<Alerts> m_alerts;
    bool m_collectionList;
    bool m_hideInAppPurchases = false;
    QList<TVKProductListRow> m_rows;
    // The rows' in-app purchases, counted with the rows in one read of the store.
    QHash<platform::store::ObjectId, qsizetype> m_purchaseCounts;
    std::function<QWidget*()> m_anchor;
};
