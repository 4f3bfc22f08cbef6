/*
 * Answers a list's questions from the store and keeps nothing between calls. tvk_productListRows()
 * picks the objects by the kind of source, drops hidden products, sorts, and only then adds the
 * fixed rows, so these hold their place whatever the names are. It shares its sort with
 * tvk_collectionsWithout(), which gives both the same order. A missing account or context gives an
 * empty result.
 */
#include "desktop/modules/details/product_list_query.h"

#include "common/model/tvk_collection.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/store/managed_object_context.h"

#include <QCollator>
#include <QCoreApplication>

#include <algorithm>

namespace {

// A product gives its display name, which can differ from a stored one. A null object or one of
// another type gives an empty text.
QString listObjectName(const platform::store::ManagedObjectPtr& object) {
    if (auto product = std::dynamic_pointer_cast<TVKProduct>(object)) return product->nameToDisplay();
    if (auto collection = std::dynamic_pointer_cast<TVKCollection>(object)) return collection->name();
    return QString();
}

// By name without regard to case; equal names by URI, so every build orders alike.
// Each object's name and URI are made once: a shown name can ask the account which
// names it shares, too dear to ask in every comparison of a large catalogue.
template <class T>
void sortListObjectsByName(QList<std::shared_ptr<T>>& objects) {
    QCollator collator;
    // Must be set before the first sortKey() call, as the keys are made with the collator's
    // settings at that moment.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Keyed {
        QCollatorSortKey name;
        QString uri;
        std::shared_ptr<T> object;
    };
    std::vector<Keyed> keyed;
    // Space is reserved and filled with push_back because a QCollatorSortKey cannot be
    // default-constructed, so the vector could not be resized first.
    keyed.reserve(size_t(objects.size()));
    // A braced list is evaluated from left to right, so the name and URI are read before the
    // object is moved away. Reordering the fields of Keyed would break this. The list holds null
    // pointers from here until the last loop fills it again.
    for (auto& object : objects)
        keyed.push_back({collator.sortKey(listObjectName(object)), tvk_productListUri(object), std::move(object)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // "Notes" and "notes" compare as 0, so their URIs decide. These are compared as text: of
        // two that differ only in ending in 10 or 2, the one with 10 comes first.
        const int order = a.name.compare(b.name);
        return order != 0 ? order < 0 : a.uri < b.uri;
    });
    for (qsizetype i = 0; i < objects.size(); ++i) objects[i] = std::move(keyed[size_t(i)].object);
}

}  // namespace

QString tvk_productListUri(const platform::store::ManagedObjectPtr& object) {
    return object ? object->objectId().uriRepresentation() : QString();
}

// Lets a list be opened on an account, a product or a collection alike. A null source fails each
// cast and gives null.
std::shared_ptr<TVKConnectAccount> tvk_productListAccount(const platform::store::ManagedObjectPtr& source) {
    if (auto account = std::dynamic_pointer_cast<TVKConnectAccount>(source)) return account;
    if (auto product = std::dynamic_pointer_cast<TVKProduct>(source)) return product->connectAccount();
    if (auto collection = std::dynamic_pointer_cast<TVKCollection>(source)) return collection->connectAccount();
    return nullptr;
}

// Two visible products A and B give three rows: "All Products", A, B. One product gives just its
// own row, and an account without collections still gives "Add new collection".
QList<TVKProductListRow> tvk_productListRows(const platform::store::ManagedObjectPtr& source, bool collectionList,
                                             bool showHidden) {
    QList<TVKProductListRow> rows;
    if (!source || !source->context()) return rows;
    const ManagedObjectContextPtr context = source->context()->shared_from_this();
    QList<platform::store::ManagedObjectPtr> objects;
    // Used for all three kinds of product list, so the hidden flag also applies to a collection's
    // products and to in-app purchases. Collections are not filtered.
    auto addProducts = [&](const QList<std::shared_ptr<TVKProduct>>& products) {
        for (const auto& product : products)
            if (product && (showHidden || !product->hidden())) objects.append(product);
    };
    // Tested before the type of the source, because an account can be the source of either list. A
    // product or collection as source leads to the collections of its account.
    if (collectionList) {
        if (auto account = tvk_productListAccount(source))
            for (const auto& collection : account->collections()) objects.append(collection);
    } else if (auto collection = std::dynamic_pointer_cast<TVKCollection>(source)) {
        addProducts(collection->products());
    } else if (auto product = std::dynamic_pointer_cast<TVKProduct>(source)) {
        addProducts(product->inAppPurchases());
    } else if (auto account = std::dynamic_pointer_cast<TVKConnectAccount>(source)) {
        // Both purchase types are excluded here, since purchases are listed under their own
        // product. The arguments fill the %@ places in order.
        const auto found = tvk_findInContext<TVKProduct>(
            context, QStringLiteral("connectAccount = %@ AND productTypeIdentifier != %@ AND productTypeIdentifier != %@"),
            {platform::objectVariant(account), TVKProduct::kTypeInAppPurchase, TVKProduct::kTypeInAppSubscription});
        if (found) addProducts(*found);
    }
    sortListObjectsByName(objects);
    // Counted after the hidden products are dropped: five products of which four are hidden give
    // no "All Products" row.
    if (!collectionList && objects.size() >= 2) rows.append({TVKProductListRow::AllProducts, nullptr});
    const auto type = collectionList ? TVKProductListRow::Collection : TVKProductListRow::Product;
    for (const auto& object : objects) rows.append({type, object});
    if (collectionList) rows.append({TVKProductListRow::AddCollection, nullptr});
    return rows;
}

QHash<platform::store::ObjectId, qsizetype> tvk_inAppPurchaseCounts(const std::shared_ptr<TVKConnectAccount>& account,
                                                                    const ManagedObjectContextPtr& context) {
    QHash<platform::store::ObjectId, qsizetype> counts;
    if (!account || !context) return counts;
    const auto purchases = tvk_findInContext<TVKProduct>(context, QStringLiteral("connectAccount == %@ AND parent != nil"),
                                                         {platform::objectVariant(account)});
    if (!purchases) return counts;
    // Three purchases under A and one under B give A 3 and B 1. A new key starts at 0 before the
    // increment, and hidden purchases count as well.
    for (const auto& purchase : *purchases)
        if (const auto parent = purchase->parent()) ++counts[parent->objectId()];
    return counts;
}

QString tvk_productListRowName(const TVKProductListRow& row) {
    // There is no default case, so a compiler can warn when a new row type is not handled here.
    switch (row.type) {
        case TVKProductListRow::AllProducts:
            // A free function has no tr(), so the context is named. It must match the one in the
            // translation files, or the English text is shown.
            return QCoreApplication::translate("TVKProductListController", "All Products");
        case TVKProductListRow::AddCollection:
            return QCoreApplication::translate("TVKProductListController", "Add new collection");
        case TVKProductListRow::Product:
        case TVKProductListRow::Collection:
            return listObjectName(row.object);
    }
    return QString();
}

QList<std::shared_ptr<TVKCollection>> tvk_collectionsWithout(const std::shared_ptr<TVKConnectAccount>& account,
                                                             const std::shared_ptr<TVKProduct>& product) {
    QList<std::shared_ptr<TVKCollection>> collections;
    if (!account) return collections;
    // Walks the account's own collections, so one belonging to another account is never offered.
    for (const auto& collection : account->collections())
        if (!collection->products().contains(product)) collections.append(collection);
    sortListObjectsByName(collections);
    return collections;
}

// Keeps the order of the URIs. Given P1, a collection, P1 again and a product of another account,
// it returns just P1: the collection fails the cast, the repeat is already in the list and the
// last fails the account test.
QList<std::shared_ptr<TVKProduct>> tvk_productsOfAccount(const ManagedObjectContextPtr& context,
                                                         const std::shared_ptr<TVKConnectAccount>& account,
                                                         const QStringList& uris) {
    QList<std::shared_ptr<TVKProduct>> products;
    if (!context || !account) return products;
    for (const QString& uri : uris) {
        const auto id = tvk_managedObjectIDForURIRepresentation(context, uri);
        // The URI gave no id in this context, so there is nothing to look up.
        if (id.isNull()) continue;
        auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(context, id));
        if (product && product->connectAccount() == account && !products.contains(product)) products.append(product);
    }
    return products;
}
