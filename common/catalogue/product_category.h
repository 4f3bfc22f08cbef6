#pragma once
// Categories (genres) of the public store's charts per kind of product, read
// once from "IOSCategories.plist" (product types "iPhone", "iPad" and
// "Universal", which share one set of categories), "MacCategories.plist"
// ("Mac") and "IBookCategories.plist" ("iBook").
//
// The shared catalogue is made on first use (safe under concurrent first use)
// and only read afterwards, from any thread. Categories live as long as their
// catalogue; the shared catalogue's live for the process.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

class ProductCategory {
public:
    // An empty genre id or other id ("id" in the resource) counts as none (null).
    ProductCategory(const QString& name, const QString& genreId, const QString& appleId, bool isRoom);

    const QString& name() const { return m_name; }
    const QString& genreId() const { return m_genreId; }
    const QString& appleId() const { return m_appleId; }
    bool isRoom() const { return m_isRoom; }
    const QString& description() const { return m_name; }

    // The chart's name: "Top Paid – iPhone" for the overall charts (no second
    // "Top" when the sale type has one), "Games – iPad – Free" for the others.
    QString displayNameForAppType(const QString& appType, const QString& saleType) const;

    // Look-ups in the shared catalogue. A product type without a resource
    // ("In-App Purchase") has no indexes (null) and no categories.
    using Index = QHash<QString, const ProductCategory*>;
    static const Index* categoriesByNameForProductType(const QString& productType);
    static const Index* categoriesByGenreIdForProductType(const QString& productType);
    static const Index* categoriesByAppleIdForProductType(const QString& productType);
    static const ProductCategory* categoryForName(const QString& name, const QString& productType);
    // The category whose genre id is the text, else the one whose other id is.
    static const ProductCategory* categoryForId(const QString& id, const QString& productType);
    static const ProductCategory* topOverallCategoryForProductType(const QString& productType);
    // The distinct categories of that name over all product types.
    static QList<const ProductCategory*> allCategoriesForName(const QString& name);

private:
    QString m_name;
    QString m_genreId;
    QString m_appleId;
    bool m_isRoom = false;
};

// A set of category resources, each serving one or more product types. The
// shared one is behind ProductCategory's look-ups; others serve tests.
class ProductCategoryCatalogue {
public:
    ProductCategoryCatalogue() = default;
    ProductCategoryCatalogue(const ProductCategoryCatalogue&) = delete;
    ProductCategoryCatalogue& operator=(const ProductCategoryCatalogue&) = delete;

    static const ProductCategoryCatalogue& shared();

    // One resource: category name to {"genreId": string, "id": string,
    // "isRoom": bool}. Entries that are not dictionaries are skipped. The
    // product types share the categories, which replace any they had before.
    void addCategories(const QVariantMap& resource, const QStringList& productTypes);

    struct Indexes {
        ProductCategory::Index byName;
        ProductCategory::Index byGenreId;
        ProductCategory::Index byAppleId;
    };
    // Null for a product type without a resource.
    const Indexes* indexesForProductType(const QString& productType) const;
    const ProductCategory* categoryForName(const QString& name, const QString& productType) const;
    const ProductCategory* categoryForId(const QString& id, const QString& productType) const;
    QList<const ProductCategory*> allCategoriesForName(const QString& name) const;

private:
    std::vector<std::unique_ptr<const ProductCategory>> m_categories;
    std::vector<std::unique_ptr<const Indexes>> m_indexes;
    QHash<QString, const Indexes*> m_indexesByProductType;
};
