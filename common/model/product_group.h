#pragma once
// A selection of stored products that a screen shows or a download works on: the
// products picked in the product list, all products of an account, or all regular
// products. Building adds each product's in-app purchases, keeps hidden products
// apart and adds no product twice. Not stored: it holds its products strongly, so it
// is used on the queue of their context only (other queues rebuild it from ids).

#include "platform/foundation/date.h"
#include "platform/store/managed_object.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

class StoreFront;
class TVKConnectAccount;
class TVKProduct;
class TVKReview;

class ProductGroup : public QObject {
    Q_OBJECT
public:
    using ProductPtr = std::shared_ptr<TVKProduct>;
    using ProductList = QList<ProductPtr>;

    // The user default that names the public store's web host of the store links.
    static inline const QString kStoreWebHostDefaultsKey = QStringLiteral("TVKPublicStoreWebHost");

    // An empty group.
    explicit ProductGroup(QObject* parent = nullptr);
    // A group to which every product of the list is added in order.
    explicit ProductGroup(const ProductList& products, QObject* parent = nullptr);
    static std::shared_ptr<ProductGroup> productGroupWithProducts(const ProductList& products);
    ~ProductGroup() override;

    // Appends the product to sources, adds it with its in-app purchases, derives the
    // name again and watches the product's name and display name.
    void addProduct(const ProductPtr& product);

    // The products given, in order, repeats included.
    const ProductList& sources() const { return m_sources; }
    // The products that are not hidden, in-app purchases included, in the order first
    // met, each once.
    const ProductList& products() const { return m_products; }
    void setProducts(const ProductList& products);
    // The hidden products met while building, each once.
    const ProductList& hiddenProducts() const { return m_hiddenProducts; }
    const QString& name() const { return m_name; }
    // Sets the name and announces nameChanged when it differs.
    void setName(const QString& name);

    ProductList allProducts() const;
    // Not in-app purchases, not hidden, not removed from the store.
    ProductList regularProducts() const;
    ProductList regularProductsIncludingRemovedFromStore() const;
    bool hasHiddenProducts() const { return !m_hiddenProducts.isEmpty(); }
    QSet<platform::store::ObjectId> objectIDs() const;
    // The store identifiers of the products (absent ones left out).
    QSet<QString> appleIdentifiers() const;
    // The products' accounts, each once, in product order.
    QList<std::shared_ptr<TVKConnectAccount>> connectAccounts() const;
    QStringList productDisplayNames() const;
    bool containsMultipleProducts() const { return m_products.size() > 1; }
    // Built from at most one product.
    bool isSingleProductSelection() const { return m_sources.size() <= 1; }
    bool canChooseIcon() const { return isSingleProductSelection(); }
    // For a single selection with a regular product, the first product's picture; else null.
    QImage icon() const;
    QByteArray iconData() const { return QByteArray(); }
    // Stores the bytes as the first product's icon data (nothing for an empty group)
    // and announces iconChanged.
    void setIconData(const QByteArray& data);
    // For a single selection, the first product's store page (TVKProduct::storeURL);
    // else none.
    QUrl storeURL(const QString& configuredHost) const;
    // True when the group has products and every one is an in-app purchase.
    bool inAppPurchase() const;
    // False for an empty group; else the smallest of the products' hiddenApp values.
    bool hiddenApp() const;
    // Every product's reviews, each once.
    QList<std::shared_ptr<TVKReview>> reviews() const;
    // The mean of the products' star ratings above 0; 0 when none is.
    double starRating() const;
    QSet<qint64> countryIdentifiersWithSales() const;
    platform::Date firstSaleDateIncludingIAd() const;
    platform::Date lastSaleDateIncludingIAd() const;
    // The sources' store identifiers, repeats included, sorted as texts and joined
    // with "-": the same for the same selection in any order (an absent one counts as
    // the empty text).
    QString uniqueIdentifier() const;

    // The summed rating breakdowns of the products of the type (0 all versions, 1
    // current version) in the store front, or in all stores for the all-stores group:
    // a contextless ratings-breakdown object; null when none is stored.
    platform::store::ManagedObjectPtr breakdownSummaryForStoreFront(const StoreFront& storeFront, qint64 breakdownType) const;
    // The star counts of the group's saved reviews of the version, as a contextless
    // ratings-breakdown object with total and average; null for an empty group and
    // when the reviews cannot be counted (logged), never a breakdown of zeros then.
    platform::store::ManagedObjectPtr reviewBreakdownForVersion(const QString& version) const;
    // "oneStarRatings" … "fiveStarRatings" for 0 … 4; null text otherwise.
    static QString ratingPropertyForIndex(int index);

signals:
    void nameChanged(const QString& name);
    void productDisplayNamesChanged();
    void iconChanged();

private:
    void internalAddProduct(const ProductPtr& product);
    void addOne(const ProductPtr& product);
    void updateName();
    void productNameChanged();

    ProductList m_sources;
    ProductList m_products;
    ProductList m_hiddenProducts;
    QHash<QString, ProductPtr> m_productsByKey;
    QSet<QString> m_hiddenKeys;
    QString m_name;
    std::vector<platform::store::KeyObservation> m_observations;
};
