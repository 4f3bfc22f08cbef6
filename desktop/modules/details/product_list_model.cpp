/*
 * Holds the rows of one list between two reads of the store and carries out the list's commands.
 * buildRows() fills m_rows and m_purchaseCounts, and the row lookups read these two alone, so they
 * answer for the last build and a row number holds only until the next. A command changes its
 * objects and then saves through saveContext(), which turns a refused save into refused(). Only
 * the two removing commands rebuild the rows themselves; after the others the rows stay as they
 * were until buildRows() runs again.
 */
#include "desktop/modules/details/product_list_model.h"

#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

// Starts without rows until buildRows() runs. Null alerts are replaced by new ones, so m_alerts is
// never null, while defaults may be null and is not owned. The list becomes the QObject parent,
// which post() later names as the sender.
TVKProductListModel::TVKProductListModel(const platform::store::ManagedObjectPtr& source,
                                         std::shared_ptr<TVKProductListContext> listContext, platform::UserDefaults* defaults,
                                         bool collectionList, std::shared_ptr<Alerts> alerts, QObject* list)
    : QObject(list),
      m_source(source),
      m_listContext(std::move(listContext)),
      m_defaults(defaults),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()),
      m_collectionList(collectionList) {}

// Asked of the source each time rather than kept. Null when there is no source or it has no
// context, which the commands and the query functions test for.
ManagedObjectContextPtr TVKProductListModel::managedObjectContext() const {
    if (!m_source || !m_source->context()) return nullptr;
    return m_source->context()->shared_from_this();
}

// Without defaults this is false, so hidden products stay out of the rows.
bool TVKProductListModel::showHiddenApps() const { return m_defaults && m_defaults->boolForKey(kShowHiddenAppsKey); }

void TVKProductListModel::buildRows() {
    // The rows and counts are read together so that a purchases line fits the rows it stands in.
    // The counts cover the whole account, keyed by the parent product's id; a collection list
    // shows no such line and skips that fetch.
    m_rows = tvk_productListRows(m_source, m_collectionList, showHiddenApps());
    m_purchaseCounts = m_collectionList ? QHash<platform::store::ObjectId, qsizetype>()
                                        : tvk_inAppPurchaseCounts(tvk_productListAccount(m_source), managedObjectContext());
}

int TVKProductListModel::rowOfObject(const platform::store::ManagedObjectPtr& object) const {
    // The fixed rows, such as "All Products", hold a null object. Without the test for null, a
    // search for no object would find one of them instead of giving -1.
    for (int row = 0; row < m_rows.size(); ++row)
        if (object && m_rows.at(row).object == object) return row;
    return -1;
}

// Looks through the built rows only, so a product left out as hidden gives null. Rows without an
// object are skipped, as their URI would be empty and match an empty argument.
platform::store::ManagedObjectPtr TVKProductListModel::objectForUri(const QString& uri) const {
    for (const TVKProductListRow& row : m_rows)
        if (row.object && tvk_productListUri(row.object) == uri) return row.object;
    return nullptr;
}

bool TVKProductListModel::rowOffersInAppPurchases(int row) const {
    // The order matters: the range is checked before at(), and the type before the static cast
    // below, which relies on Product rows holding nothing but a TVKProduct.
    if (m_hideInAppPurchases || !isRow(row) || m_rows.at(row).type != TVKProductListRow::Product) return false;
    auto product = std::static_pointer_cast<TVKProduct>(m_rows.at(row).object);
    return !product->isInAppPurchase() && m_purchaseCounts.value(product->objectId()) > 0;
}

QString TVKProductListModel::purchasesLine(int row) const {
    if (!rowOffersInAppPurchases(row)) return QString();
    // The test above has already settled the range and that the row has an object and a count of
    // at least 1.
    const qsizetype count = m_purchaseCounts.value(m_rows.at(row).object->objectId());
    return count == 1 ? tr("1 in-app purchase ›") : tr("%1 in-app purchases ›").arg(count);
}

// Serves as the key of the saved state, so a change to its format loses touch with states stored
// under the old text. The last part keeps a product list and a collection list of the same account
// apart.
QString TVKProductListModel::serializedId() const {
    const QString entity = m_source && m_source->entity() ? m_source->entity()->name() : QString();
    return QStringLiteral("%1 - %2 (collectionList:%3)").arg(entity, tvk_productListUri(m_source), m_collectionList ? "1" : "0");
}

QString TVKProductListModel::headerText() const {
    if (auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source)) return collection->name();
    if (auto product = std::dynamic_pointer_cast<TVKProduct>(m_source)) return product->nameToDisplay();
    return m_collectionList ? tr("Collections") : tr("Products");
}

void TVKProductListModel::recordOpenSubList(const QString& key, const platform::store::ManagedObjectPtr& object) {
    // The whole map is read, changed and written back, because storeState() takes a full state. A
    // null object stores an empty URI under the key.
    QVariantMap state = savedState();
    state.insert(key, tvk_productListUri(object));
    storeState(state);
}

void TVKProductListModel::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, parent(), object, userInfo);
}

void TVKProductListModel::save() { saveContext(managedObjectContext()); }

void TVKProductListModel::saveContext(const ManagedObjectContextPtr& context) {
    if (!context) return;
    // The callback holds a QPointer, so it does nothing if the model is gone by the time it runs.
    QPointer<TVKProductListModel> self(this);
    screens::saveOrReport(context, m_alerts, m_anchor ? m_anchor() : nullptr, [self] {
        if (self) emit self->refused();
    });
}

// True means that the name was set on the object, not that the save went through, since save()
// returns nothing. The rows keep their order until the next build, even if the new name sorts
// elsewhere.
bool TVKProductListModel::renameObject(const platform::store::ManagedObjectPtr& object, const QString& text) {
    const QString name = text.trimmed();
    if (name.isEmpty()) return false;
    if (auto product = std::dynamic_pointer_cast<TVKProduct>(object)) product->setNameToDisplay(name);
    else if (auto collection = std::dynamic_pointer_cast<TVKCollection>(object)) collection->setName(name);
    else return false;
    save();
    return true;
}

void TVKProductListModel::resetDisplayName(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return;
    product->resetDisplayName();
    save();
}

void TVKProductListModel::toggleProductHidden(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return;
    product->setHiddenApp(!product->hidden());
    save();
    post(kSelectionChangedNotification);
    // Sent directly and not through post(), because the sender here is the product and not the
    // list.
    platform::NotificationCenter::defaultCenter().post(kVisibilityChangedNotification, product.get(),
                                                       platform::objectVariant(product));
}

std::shared_ptr<TVKCollection> TVKProductListModel::createCollection(const QList<std::shared_ptr<TVKProduct>>& products) {
    const ManagedObjectContextPtr context = managedObjectContext();
    if (!context) return nullptr;
    auto collection = tvk_insertIntoContext<TVKCollection>(context);
    collection->setName(tr("Untitled"));
    collection->setConnectAccount(connectAccount());
    for (const auto& product : products) collection->addProductsObject(product);
    // Permanent ids are obtained before the URI goes out in the notification, so listeners get one
    // that still finds the collection after the save.
    tvk_obtainPermanentIdsForObjects(context, {collection});
    save();
    post(kCollectionAddedNotification, QVariant(), {{QStringLiteral("collection"), tvk_productListUri(collection)}});
    return collection;
}

void TVKProductListModel::removeFromCollection(const std::shared_ptr<TVKProduct>& product) {
    auto collection = std::dynamic_pointer_cast<TVKCollection>(m_source);
    if (!collection || !product) return;
    collection->removeProductsObject(product);
    save();
    buildRows();
}

void TVKProductListModel::addProductToCollection(const std::shared_ptr<TVKProduct>& product,
                                                 const std::shared_ptr<TVKCollection>& collection) {
    if (!product || !collection) return;
    collection->addProductsObject(product);
    // Saves the context of the collection itself, which need not be the one of this list's source.
    if (collection->context()) saveContext(collection->context()->shared_from_this());
}

void TVKProductListModel::removeCollection(const std::shared_ptr<TVKCollection>& collection) {
    if (!collection) return;
    tvk_delete(collection);
    save();
    // Until this runs, m_rows still holds the deleted collection.
    buildRows();
}

void TVKProductListModel::toggleShowHiddenApps() {
    if (m_defaults) m_defaults->setValue(kShowHiddenAppsKey, !showHiddenApps());
}

// Dropping product A twice and a product of another account on a collection's row adds A and
// answers 1. Products the collection already has are counted too.
int TVKProductListModel::addDroppedProducts(const QStringList& uris, int row) {
    if (!m_collectionList || !isRow(row)) return 0;
    const auto products = tvk_productsOfAccount(managedObjectContext(), connectAccount(), uris);
    if (products.isEmpty()) return 0;
    // This row has no object, so it is handled before the cast below would turn it away.
    // createCollection() saves by itself.
    if (m_rows.at(row).type == TVKProductListRow::AddCollection) {
        createCollection(products);
        return int(products.size());
    }
    auto collection = std::dynamic_pointer_cast<TVKCollection>(m_rows.at(row).object);
    if (!collection) return 0;
    for (const auto& product : products) collection->addProductsObject(product);
    save();
    return int(products.size());
}
