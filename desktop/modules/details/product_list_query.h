#pragma once
// What a product list shows and takes, as plain functions over the source's
// context: the rows of a list (an account's products without in-app purchases, a
// product's in-app purchases, a collection's products, or the account's
// collections), the collections a product can still join, and the products a drop
// brings. No widget; main thread (the window's context).

#include "common/model/managed_object_extensions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TVKCollection;
class TVKConnectAccount;
class TVKProduct;

struct TVKProductListRow {
    enum Type { AllProducts, AddCollection, Product, Collection };
    Type type = Product;
    platform::store::ManagedObjectPtr object;
};

// The text of the object's URI; empty for none.
QString tvk_productListUri(const platform::store::ManagedObjectPtr& object);

// The account a list's source belongs to (the source itself when it is one).
std::shared_ptr<TVKConnectAccount> tvk_productListAccount(const platform::store::ManagedObjectPtr& source);

// The rows, sorted by name without regard to case and equal names by their URI;
// hidden products only with showHidden. A product list of two or more rows starts
// with "All Products", the collection list ends with "Add new collection". No rows
// without a source or its context.
QList<TVKProductListRow> tvk_productListRows(const platform::store::ManagedObjectPtr& source, bool collectionList,
                                             bool showHidden);

// How many in-app purchases each of the account's products has (products without
// any are left out), from one fetch of its purchases: a list of any length reads the
// store once for them, not once per row.
QHash<platform::store::ObjectId, qsizetype> tvk_inAppPurchaseCounts(const std::shared_ptr<TVKConnectAccount>& account,
                                                                    const ManagedObjectContextPtr& context);

// The row's name as the list shows it.
QString tvk_productListRowName(const TVKProductListRow& row);

// The account's collections that lack the product, sorted like the collection list.
QList<std::shared_ptr<TVKCollection>> tvk_collectionsWithout(const std::shared_ptr<TVKConnectAccount>& account,
                                                             const std::shared_ptr<TVKProduct>& product);

// The products of the URIs that the context knows and that belong to the account,
// each once; unknown and foreign URIs are left out.
QList<std::shared_ptr<TVKProduct>> tvk_productsOfAccount(const ManagedObjectContextPtr& context,
                                                         const std::shared_ptr<TVKConnectAccount>& account,
                                                         const QStringList& uris);
