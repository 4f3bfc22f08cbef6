/*
 * Gathers products into one selection with a name, combined facts and rating summaries. addProduct
 * fills three lists: m_sources with what was passed in, m_products with the visible products and
 * the in-app purchases they bring, and m_hiddenProducts with the hidden ones. The name starts from
 * the sources, and uniqueIdentifier uses nothing else; the combined facts are worked out from
 * m_products on each call. Observers on the sources recompute the name when a product is renamed.
 * The rating summaries query the store through the first product's context and answer objects that
 * belong to no context.
 */
#include "common/model/product_group.h"

#include "common/model/context_defaults.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

using platform::store::ManagedObjectPtr;

// What the group reads of a product, worked out from its stored values.
namespace {

const QString kNameKey = QStringLiteral("name");
const QString kDisplayNameKey = QStringLiteral("displayName");

// The product gives a plain pointer; the shared one keeps the context alive while a query runs.
// Null for an object in no context.
ManagedObjectContextPtr contextOf(const platform::store::ManagedObject& object) {
    auto* context = object.context();
    return context ? context->shared_from_this() : nullptr;
}

// A missing type reads as 0. A negative one wraps to a huge unsigned number, so the single upper
// bound check in typeName covers it too.
quint64 typeOf(const TVKProduct& product) { return quint64(product.productTypeIdentifier().value_or(0)); }

bool isInAppPurchase(const TVKProduct& product) {
    const quint64 type = typeOf(product);
    return type == 6 || type == 7;
}

QString typeName(const TVKProduct& product) {
    static const std::array<const char*, 8> names = {"",          "Mac",   "iPhone",          "iPad",
                                                     "Universal", "iBook", "In-App Purchase", "In-App Subscription"};
    const quint64 type = typeOf(product);
    return type < names.size() ? QString::fromLatin1(names[type]) : QString();
}

// A product shares its name with another product of its account: the type tells
// them apart. In-app purchases never show their type.
QString nameToDisplay(const TVKProduct& product) {
    // A display name wins outright; the stored name and the type suffix matter only without one.
    const QString display = product.displayName();
    if (!display.isEmpty()) return display;
    const QString name = product.name();
    if (!isInAppPurchase(product) && !name.isNull()) {
        // With an account, only products of that account compete for the name; without one, all
        // products in the store do.
        const auto context = contextOf(product);
        const auto account = product.connectAccount();
        const auto predicate = account ? platform::store::Predicate::parse(QStringLiteral("name == %@ AND connectAccount == %@"),
                                                                           {name, platform::objectVariant(account)})
                                       : platform::store::Predicate::parse(QStringLiteral("name == %@"), {name});
        // The count includes the product itself, hence more than 1. With two products named
        // "Notes", the one of type 1 shows as "Notes (Mac)". A count that cannot be had becomes 0
        // and leaves the plain name. Both texts go into one arg call, so a name holding "%2" stays
        // as it is.
        if (context && predicate && tvk_countInContext(TVKProduct::tvk_entityName(), context, *predicate).value_or(0) > 1)
            return QStringLiteral("%1 (%2)").arg(name, typeName(product));
    }
    return name;
}

// Reads a comma-separated list and drops parts that are not whole numbers: "12, 7,,x" gives {12,
// 7}.
QSet<qint64> countryIdentifiersWithSales(const TVKProduct& product) {
    QSet<qint64> out;
    const QString text = product.countryIdentifiersWithSalesString();
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = part.trimmed().toLongLong(&ok);
        if (ok) out.insert(value);
    }
    return out;
}

// A null date means no date rather than an early one, so it loses to a real date; null comes back
// only when both are null. This lets callers fold a list starting from a null date.
platform::Date earlier(const platform::Date& a, const platform::Date& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return b < a ? b : a;
}

platform::Date later(const platform::Date& a, const platform::Date& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return b > a ? b : a;
}

// The key is the object id's URI, so the group tells products apart by stored identity and not by
// name or Apple identifier.
QString keyOf(const TVKProduct& product) { return product.objectId().uriRepresentation(); }

// The whole list is passed as one nested argument, which fills the single %@ after IN in the
// predicates below.
QVariantList objectArguments(const ProductGroup::ProductList& products) {
    QVariantList out;
    for (const auto& product : products) out << platform::objectVariant(product);
    return out;
}

// Makes the result object outside the context, so a later save does not store it as a real
// breakdown. All counts start at 0, so a caller may fill in just those it has.
ManagedObjectPtr emptySummary(const ManagedObjectContextPtr& context) {
    auto summary = tvk_newContextlessEntityFromContext(TVKRatingsBreakdown::tvk_entityName(), context);
    if (!summary) return nullptr;
    summary->setValueForKey(QStringLiteral("numberOfRatings"), qint64(0));
    summary->setValueForKey(QStringLiteral("averageRating"), 0.0);
    for (int i = 0; i < 5; ++i) summary->setValueForKey(ProductGroup::ratingPropertyForIndex(i), qint64(0));
    return summary;
}

// Total and average of the five counts. Without ratings the average stays 0 rather
// than 0/0.
void recalculate(const ManagedObjectPtr& summary) {
    // Index i stands for i + 1 stars. Counts of 1, 0, 0, 0, 3 give a total of 4 and a weighted sum
    // of 1 + 15 = 16, so an average of 4.0. The counts must be set before this is called.
    qint64 total = 0;
    qint64 weighted = 0;
    for (int i = 0; i < 5; ++i) {
        const qint64 count = summary->valueForKey(ProductGroup::ratingPropertyForIndex(i)).toLongLong();
        total += count;
        weighted += count * (i + 1);
    }
    summary->setValueForKey(QStringLiteral("numberOfRatings"), total);
    summary->setValueForKey(QStringLiteral("averageRating"), total > 0 ? double(weighted) / double(total) : 0.0);
}

}  // namespace

ProductGroup::ProductGroup(QObject* parent) : QObject(parent) {}

ProductGroup::ProductGroup(const ProductList& products, QObject* parent) : QObject(parent) {
    for (const auto& product : products) addProduct(product);
    // For an empty list addProduct never runs, so this call is what gives the group its name.
    updateName();
}

std::shared_ptr<ProductGroup> ProductGroup::productGroupWithProducts(const ProductList& products) {
    return std::make_shared<ProductGroup>(products);
}

// The observations end with their tokens, one per entry of sources.
ProductGroup::~ProductGroup() = default;

void ProductGroup::addProduct(const ProductPtr& product) {
    if (!product) return;
    // Sources are not checked for duplicates, unlike m_products: a product added twice counts as
    // two sources for the name and appears twice in uniqueIdentifier.
    m_sources.append(product);
    internalAddProduct(product);
    // Must follow internalAddProduct, because the choice of name also depends on how many visible
    // products there are.
    updateName();
    // The observer holds a bare pointer to the group, so the tokens must not outlive it;
    // m_observations keeps them. In-app purchases brought in by an app are not observed, only the
    // product passed in.
    auto observer = [this](const QString&) { productNameChanged(); };
    m_observations.push_back(product->observeKey(kDisplayNameKey, observer));
    m_observations.push_back(product->observeKey(kNameKey, observer));
}

void ProductGroup::addOne(const ProductPtr& product) {
    const QString key = keyOf(*product);
    if (product->hiddenApp()) {
        // Each hidden product once, as the visible ones.
        if (!m_hiddenKeys.contains(key)) {
            m_hiddenKeys.insert(key);
            m_hiddenProducts.append(product);
        }
        return;
    }
    if (!m_productsByKey.contains(key)) {
        m_products.append(product);
        m_productsByKey.insert(key, product);
    }
}

void ProductGroup::internalAddProduct(const ProductPtr& product) {
    // The app goes in before its purchases, so it comes first in m_products when it is the first
    // one added; icon, storeURL and setIconData act on that first entry. A purchase that is itself
    // hidden is sorted into the hidden list by addOne.
    addOne(product);
    // A hidden app keeps its in-app purchases out of the group.
    if (product->hiddenApp()) return;
    for (const auto& purchase : product->inAppPurchases())
        if (purchase && !m_productsByKey.contains(keyOf(*purchase))) addOne(purchase);
}

// Replaces the visible products as given, without removing duplicates or adding in-app purchases.
// Entries must not be null, since each is dereferenced for its key. The sources, the hidden
// products and the name stay as they were.
void ProductGroup::setProducts(const ProductList& products) {
    m_products = products;
    m_productsByKey.clear();
    for (const auto& product : m_products) m_productsByKey.insert(keyOf(*product), product);
}

void ProductGroup::setName(const QString& name) {
    // QString treats a null and an empty text as equal, so the second test is needed to notice a
    // change between them. Returning early keeps nameChanged from firing when nothing changed.
    if (name == m_name && name.isNull() == m_name.isNull()) return;
    m_name = name;
    emit nameChanged(m_name);
}

void ProductGroup::updateName() {
    QString name;
    // One source names the group even if it is hidden or brought purchases along. Several sources
    // take the account name of the first visible product, provided at least two products are
    // visible. The rest get the general title: no sources, or several of which at most one is
    // visible, such as one visible app without purchases and one hidden app.
    if (m_sources.size() == 1) {
        name = nameToDisplay(*m_sources.first());
    } else if (m_sources.size() > 1 && m_products.size() > 1) {
        const auto account = m_products.first()->connectAccount();
        name = account ? account->name() : QString();
    } else {
        name = QCoreApplication::translate("ProductGroup", "Selected Products");
    }
    setName(name);
}

void ProductGroup::productNameChanged() {
    updateName();
    // Sent even when the group's own name stays the same, as with several sources, where the name
    // comes from the account but the list of display names may still differ.
    emit productDisplayNamesChanged();
}

ProductGroup::ProductList ProductGroup::allProducts() const {
    ProductList out = m_products;
    // Visible products come first, then the hidden ones not already listed. A product can be in
    // both lists if it was hidden after being added and then added again.
    QSet<TVKProduct*> seen;
    for (const auto& p : m_products) seen.insert(p.get());
    for (const auto& p : m_hiddenProducts)
        if (!seen.contains(p.get())) {
            seen.insert(p.get());
            out.append(p);
        }
    return out;
}

// The hidden flag is tested again here because it is read live: a product may have been hidden
// since addOne sorted it, or have come in through setProducts.
ProductGroup::ProductList ProductGroup::regularProducts() const {
    ProductList out;
    for (const auto& p : m_products)
        if (!isInAppPurchase(*p) && !p->hiddenApp() && !p->removedFromStore()) out.append(p);
    return out;
}

ProductGroup::ProductList ProductGroup::regularProductsIncludingRemovedFromStore() const {
    ProductList out;
    for (const auto& p : m_products)
        if (!isInAppPurchase(*p) && !p->hiddenApp()) out.append(p);
    return out;
}

QSet<platform::store::ObjectId> ProductGroup::objectIDs() const {
    QSet<platform::store::ObjectId> out;
    for (const auto& p : m_products) out.insert(p->objectId());
    return out;
}

QSet<QString> ProductGroup::appleIdentifiers() const {
    QSet<QString> out;
    for (const auto& p : m_products)
        if (!p->appleIdentifier().isNull()) out.insert(p->appleIdentifier());
    return out;
}

QList<std::shared_ptr<TVKConnectAccount>> ProductGroup::connectAccounts() const {
    QList<std::shared_ptr<TVKConnectAccount>> out;
    for (const auto& p : m_products) {
        auto account = p->connectAccount();
        // The list keeps the order in which accounts are first met, and products without an
        // account add nothing.
        if (account && !out.contains(account)) out.append(account);
    }
    return out;
}

QStringList ProductGroup::productDisplayNames() const {
    QStringList out;
    for (const auto& p : m_products) out << nameToDisplay(*p);
    return out;
}

QImage ProductGroup::icon() const {
    // A lone in-app purchase, or an app removed from the store, has no regular product and so gets
    // a null image.
    if (!isSingleProductSelection() || regularProducts().isEmpty()) return QImage();
    return m_products.first()->icon();
}

void ProductGroup::setIconData(const QByteArray& data) {
    if (m_products.isEmpty()) return;
    m_products.first()->setIconData(data);
    emit iconChanged();
}

QUrl ProductGroup::storeURL(const QString& configuredHost) const {
    if (!isSingleProductSelection() || m_products.isEmpty()) return QUrl();
    return m_products.first()->storeURL(configuredHost);
}

bool ProductGroup::inAppPurchase() const {
    // all_of is true for an empty list, so without this check an empty group would count as an
    // in-app purchase.
    if (m_products.isEmpty()) return false;
    return std::all_of(m_products.cbegin(), m_products.cend(), [](const ProductPtr& p) { return isInAppPurchase(*p); });
}

bool ProductGroup::hiddenApp() const {
    if (m_products.isEmpty()) return false;
    return std::all_of(m_products.cbegin(), m_products.cend(), [](const ProductPtr& p) { return p->hiddenApp(); });
}

QList<std::shared_ptr<TVKReview>> ProductGroup::reviews() const {
    QList<std::shared_ptr<TVKReview>> out;
    QSet<TVKReview*> seen;
    for (const auto& p : m_products)
        for (const auto& review : p->reviews())
            if (review && !seen.contains(review.get())) {
                seen.insert(review.get());
                out.append(review);
            }
    return out;
}

// A plain mean over the products that have a rating, not weighted by how many ratings each has.
// Unrated products are left out instead of pulling the mean down: 4.0, none and 5.0 give 4.5.
double ProductGroup::starRating() const {
    double sum = 0;
    int rated = 0;
    for (const auto& p : m_products) {
        const double rating = p->starRating().value_or(0);
        if (rating > 0) {
            sum += rating;
            ++rated;
        }
    }
    return rated > 0 ? sum / rated : 0;
}

QSet<qint64> ProductGroup::countryIdentifiersWithSales() const {
    QSet<qint64> out;
    // The leading :: reaches the helper at the top; without it the name would find this member
    // function, which takes no product.
    for (const auto& p : m_products) out.unite(::countryIdentifiersWithSales(*p));
    return out;
}

platform::Date ProductGroup::firstSaleDateIncludingIAd() const {
    platform::Date out;
    // Takes the earlier of the two dates of each product, then the earliest over all; missing
    // dates are passed over, and the result is null when no product has one.
    for (const auto& p : m_products) out = earlier(out, earlier(p->firstSaleDate(), p->firstIAdSaleDate()));
    return out;
}

platform::Date ProductGroup::lastSaleDateIncludingIAd() const {
    platform::Date out;
    for (const auto& p : m_products) out = later(out, later(p->lastSaleDate(), p->lastIAdSaleDate()));
    return out;
}

// Sorting makes the result independent of the order in which products were added. The order is
// that of text, not of numbers, and a missing identifier keeps its place as an empty part: "3",
// none and "20" give "-20-3".
QString ProductGroup::uniqueIdentifier() const {
    QStringList identifiers;
    for (const auto& p : m_sources) identifiers << (p->appleIdentifier().isNull() ? QStringLiteral("") : p->appleIdentifier());
    std::sort(identifiers.begin(), identifiers.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return identifiers.join(u'-');
}

ManagedObjectPtr ProductGroup::breakdownSummaryForStoreFront(const StoreFront& storeFront, qint64 breakdownType) const {
    if (m_products.isEmpty()) return nullptr;
    // The fetch runs in this context, so the call belongs on that context's queue.
    const auto context = contextOf(*m_products.first());
    if (!context) return nullptr;
    platform::Error error;
    std::optional<QList<std::shared_ptr<TVKRatingsBreakdown>>> found;
    if (storeFront.isAllStoreFrontGroup()) {
        found = tvk_findInContext<TVKRatingsBreakdown>(context, QStringLiteral("product IN %@ AND ratingsType == %@"),
                                                       {objectArguments(m_products), breakdownType}, &error);
    } else {
        // A single store front without a country cannot be matched to any row, so there is no
        // summary.
        if (!storeFront.countryIdentifier()) return nullptr;
        found = tvk_findInContext<TVKRatingsBreakdown>(
            context, QStringLiteral("product IN %@ AND countryIdentifier == %@ AND ratingsType == %@"),
            {objectArguments(m_products), *storeFront.countryIdentifier(), breakdownType}, &error);
    }
    if (!found) {
        qWarning("ProductGroup couldn't fetch ratings breakdowns: %s", qPrintable(error.debugString()));
        return nullptr;
    }
    // No matching rows answer null, so a caller can tell missing data from zero ratings.
    if (found->isEmpty()) return nullptr;
    auto summary = emptySummary(context);
    if (!summary) return nullptr;
    std::array<qint64, 5> totals{};
    for (const auto& breakdown : *found) {
        // Rows without a country are kept out of the sums. The country predicate already rules
        // them out; the query for all store fronts does not.
        if (!breakdown->countryIdentifier()) continue;
        const std::array<std::optional<qint64>, 5> counts = {breakdown->oneStarRatings(), breakdown->twoStarRatings(),
                                                             breakdown->threeStarRatings(), breakdown->fourStarRatings(),
                                                             breakdown->fiveStarRatings()};
        // Counts are never negative; a negative stored value counts as none.
        for (size_t i = 0; i < 5; ++i) totals[i] += std::max<qint64>(0, counts[i].value_or(0));
    }
    for (int i = 0; i < 5; ++i) summary->setValueForKey(ratingPropertyForIndex(i), totals[size_t(i)]);
    recalculate(summary);
    return summary;
}

ManagedObjectPtr ProductGroup::reviewBreakdownForVersion(const QString& version) const {
    if (m_products.isEmpty()) return nullptr;
    const auto context = contextOf(*m_products.first());
    if (!context) return nullptr;
    platform::Error error;
    const auto predicate = platform::store::Predicate::parse(QStringLiteral("product IN %@ AND version == %@"),
                                                             {objectArguments(m_products), version}, &error);
    if (!predicate) return nullptr;
    // The store counts the reviews per star value, so no review objects are loaded. It works over
    // saved data, so reviews not yet saved are missing from the counts.
    const auto rows = tvk_aggregate(TVKReview::tvk_entityName(), QStringLiteral("count:"), context, QStringLiteral("starRating"),
                                    platform::store::AttributeType::Integer, *predicate, {QStringLiteral("starRating")},
                                    QStringLiteral("count"), &error);
    if (!rows) {
        // Counts that could not be had are not zero counts.
        qWarning("ProductGroup couldn't count reviews: %s", qPrintable(error.debugString()));
        return nullptr;
    }
    QHash<qint64, qint64> countsByRating;
    for (const auto& row : *rows)
        countsByRating.insert(row.value(QStringLiteral("starRating")).toLongLong(),
                              row.value(QStringLiteral("count")).toLongLong());
    auto summary = emptySummary(context);
    if (!summary) return nullptr;
    // Star values without a row become 0, and rows outside 1 to 5 are ignored. Three reviews of 5
    // stars and one of 4 give 4 ratings and an average of 19 / 4 = 4.75. Unlike the store front
    // summary, a version without reviews gets a summary of zeros, not null.
    for (int stars = 1; stars <= 5; ++stars)
        summary->setValueForKey(ratingPropertyForIndex(stars - 1), countsByRating.value(stars, 0));
    recalculate(summary);
    return summary;
}

// Index 0 is one star and index 4 is five. The texts are used as value keys on the breakdown
// object, so they must match its attribute names. Any other index gives a null string.
QString ProductGroup::ratingPropertyForIndex(int index) {
    static const std::array<const char*, 5> keys = {"oneStarRatings", "twoStarRatings", "threeStarRatings", "fourStarRatings",
                                                    "fiveStarRatings"};
    return index >= 0 && index < 5 ? QString::fromLatin1(keys[size_t(index)]) : QString();
}
