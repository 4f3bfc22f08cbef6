/*
 * Loads the store categories from three resources and finds them by name, genre id or Apple id
 * within a product type. The static functions of ProductCategory hand their questions to the
 * shared ProductCategoryCatalogue, which is built on first use and given out as const. The
 * catalogue owns the categories and one set of indexes per loaded resource; product types only
 * point to such a set. Returned pointers belong to the catalogue and are not to be deleted.
 */
#include "common/catalogue/product_category.h"

#include "common/framework/utilities/text/resource_lists.h"

#include <QtDebug>

namespace {

// Turns an empty text into a null one, so that isNull() alone tells addCategories() that an id is
// missing.
QString noneWhenEmpty(const QString& text) { return text.isEmpty() ? QString() : text; }

// Must equal the key used in the resources, letter for letter: topOverallCategoryForProductType()
// looks it up by exact name.
const QString kTopOverall = QStringLiteral("Top Overall");
const QString kSeparator = QStringLiteral(" \u2013 ");

}  // namespace

ProductCategory::ProductCategory(const QString& name, const QString& genreId, const QString& appleId, bool isRoom)
    : m_name(name), m_genreId(noneWhenEmpty(genreId)), m_appleId(noneWhenEmpty(appleId)), m_isRoom(isRoom) {}

QString ProductCategory::displayNameForAppType(const QString& appType, const QString& saleType) const {
    // The overall list puts the sale type first and does not say "Top" twice: "Paid" and "iPhone"
    // give "Top Paid – iPhone", "Top Grossing" gives "Top Grossing – iPhone". A category "Games"
    // gives "Games – iPhone – Paid". The search for "Top" is case-sensitive.
    if (m_name == kTopOverall) {
        const QString prefix = saleType.contains(QStringLiteral("Top")) ? QString() : QStringLiteral("Top ");
        return prefix + saleType + kSeparator + appType;
    }
    return m_name + kSeparator + appType + kSeparator + saleType;
}

// Null means the product type has no loaded resource, which differs from an index without entries.
// The pointer leads into the shared catalogue, so callers must not keep it past the end of the
// process's static objects.
const ProductCategory::Index* ProductCategory::categoriesByNameForProductType(const QString& productType) {
    const auto* indexes = ProductCategoryCatalogue::shared().indexesForProductType(productType);
    return indexes ? &indexes->byName : nullptr;
}

const ProductCategory::Index* ProductCategory::categoriesByGenreIdForProductType(const QString& productType) {
    const auto* indexes = ProductCategoryCatalogue::shared().indexesForProductType(productType);
    return indexes ? &indexes->byGenreId : nullptr;
}

const ProductCategory::Index* ProductCategory::categoriesByAppleIdForProductType(const QString& productType) {
    const auto* indexes = ProductCategoryCatalogue::shared().indexesForProductType(productType);
    return indexes ? &indexes->byAppleId : nullptr;
}

const ProductCategory* ProductCategory::categoryForName(const QString& name, const QString& productType) {
    return ProductCategoryCatalogue::shared().categoryForName(name, productType);
}

const ProductCategory* ProductCategory::categoryForId(const QString& id, const QString& productType) {
    return ProductCategoryCatalogue::shared().categoryForId(id, productType);
}

// Null when the product type is unknown or its resource has no entry of that name.
const ProductCategory* ProductCategory::topOverallCategoryForProductType(const QString& productType) {
    return categoryForName(kTopOverall, productType);
}

QList<const ProductCategory*> ProductCategory::allCategoriesForName(const QString& name) {
    return ProductCategoryCatalogue::shared().allCategoriesForName(name);
}

const ProductCategoryCatalogue& ProductCategoryCatalogue::shared() {
    // Filled through a non-const pointer and then returned as const, so addCategories() cannot be
    // called on the shared catalogue later. Concurrent first callers wait until the filling is
    // done.
    static const std::unique_ptr<const ProductCategoryCatalogue> shared = [] {
        auto catalogue = std::make_unique<ProductCategoryCatalogue>();
        const struct {
            const char* resource;
            QStringList productTypes;
        } resources[] = {
            {"IOSCategories.plist", {QStringLiteral("iPhone"), QStringLiteral("iPad"), QStringLiteral("Universal")}},
            {"MacCategories.plist", {QStringLiteral("Mac")}},
            {"IBookCategories.plist", {QStringLiteral("iBook")}},
        };
        for (const auto& entry : resources) {
            const QString name = QString::fromLatin1(entry.resource);
            const std::optional<QVariantMap> categories = kxf_dictionaryWithContentsOfFileFromResources(name);
            if (!categories) {
                qWarning() << "Store categories:" << name << "cannot be read";
                // The other resources still load. The product types of this one stay unknown, so
                // lookups for them give null.
                continue;
            }
            catalogue->addCategories(*categories, entry.productTypes);
        }
        return std::unique_ptr<const ProductCategoryCatalogue>(std::move(catalogue));
    }();
    return *shared;
}

// Makes one set of indexes for the whole resource and lets every given product type point to it:
// "iPhone", "iPad" and "Universal" share a single set. A product type given again in a later call
// moves to the newer set.
void ProductCategoryCatalogue::addCategories(const QVariantMap& resource, const QStringList& productTypes) {
    auto indexes = std::make_unique<Indexes>();
    for (auto it = resource.cbegin(); it != resource.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap) {
            qWarning() << "Store categories: skipping" << it.key() << "(not a dictionary)";
            continue;
        }
        const QVariantMap details = it.value().toMap();
        // The dictionary's key is the category's name. A missing id reads as an empty text, which
        // the constructor makes null; an id stored as a number becomes its text.
        m_categories.push_back(std::make_unique<const ProductCategory>(
            it.key(), details.value(QStringLiteral("genreId")).toString(), details.value(QStringLiteral("id")).toString(),
            details.value(QStringLiteral("isRoom")).toBool()));
        // The category has its own allocation, so this pointer survives growth of m_categories.
        const ProductCategory* category = m_categories.back().get();
        indexes->byName.insert(category->name(), category);
        // Without this test, all categories lacking an id would land under the empty key, and a
        // search for an empty id would find one of them. If two categories share an id, the later
        // in key order stays.
        if (!category->genreId().isNull()) indexes->byGenreId.insert(category->genreId(), category);
        if (!category->appleId().isNull()) indexes->byAppleId.insert(category->appleId(), category);
    }
    m_indexes.push_back(std::move(indexes));
    // Taken from m_indexes because the local pointer is empty after the move.
    for (const QString& productType : productTypes) m_indexesByProductType.insert(productType, m_indexes.back().get());
}

const ProductCategoryCatalogue::Indexes* ProductCategoryCatalogue::indexesForProductType(const QString& productType) const {
    return m_indexesByProductType.value(productType);
}

const ProductCategory* ProductCategoryCatalogue::categoryForName(const QString& name, const QString& productType) const {
    const Indexes* indexes = indexesForProductType(productType);
    return indexes ? indexes->byName.value(name) : nullptr;
}

const ProductCategory* ProductCategoryCatalogue::categoryForId(const QString& id, const QString& productType) const {
    const Indexes* indexes = indexesForProductType(productType);
    if (!indexes) return nullptr;
    // Genre ids come first: an id that is one category's genre id and another's Apple id gives the
    // former.
    if (const ProductCategory* category = indexes->byGenreId.value(id)) return category;
    return indexes->byAppleId.value(id);
}

QList<const ProductCategory*> ProductCategoryCatalogue::allCategoriesForName(const QString& name) const {
    // Product types that share a resource share its categories: each once.
    QList<const ProductCategory*> found;
    // A name found through three product types of one resource yields the same pointer three times
    // and is listed once. Categories of that name from different resources are separate objects,
    // so both appear. The order follows this container, not the order of loading.
    for (const Indexes* indexes : m_indexesByProductType) {
        const ProductCategory* category = indexes->byName.value(name);
        if (category && !found.contains(category)) found.append(category);
    }
    return found;
}
