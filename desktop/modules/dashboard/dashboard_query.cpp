/*
 * Picks the products the Dashboard shows for an account and a sort, and reads their rows. A sort
 * type stands for a list of keys; a product gets one value per key, at the same index, and
 * compareSortValues() walks the two lists until a pair differs. loadDashboard() takes the pinned
 * products first, fills the places left up to kMaximumWidgets with the best of the rest, and then
 * reads the rows of the chosen ones in a second pass. Both passes read products in parts, each
 * with its purchases and totals fetched together, so that memory and trips to the store stay
 * bounded.
 */
#include "desktop/modules/dashboard/dashboard_query.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"

#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <optional>
#include <variant>

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

using SortValue = TVKDashboardSortValue;

using Purchases = QList<std::shared_ptr<TVKProduct>>;

// Without purchases given the product reads its own.
SortValue valueForProductKey(const TVKProduct& product, const QString& key, const Purchases* purchases) {
    // The keys compared here are those without the "product." prefix, as keysFor() gives them for
    // products.
    if (key == QLatin1String("nameToDisplay")) return product.nameToDisplay();
    if (key == QLatin1String("firstSaleDate")) {
        const Date date = product.firstSaleDate();
        // A missing date becomes the empty value, which ranks below any date; with the newest
        // first, such products come last.
        return date.isNull() ? SortValue() : SortValue(date);
    }
    if (key == QLatin1String("totalRevenueIncludingInAppPurchases"))
        return purchases ? product.lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(
                               QStringLiteral("totalRevenueWithIAds"), QStringLiteral("totalRevenue"), *purchases)
                         : product.totalRevenueIncludingInAppPurchases();
    if (key == QLatin1String("lastDayOfRevenueIncludingInAppPurchases"))
        return purchases ? product.lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey(
                               QStringLiteral("lastDayTotalRevenueWithIAds"), QStringLiteral("lastDayTotalRevenue"), *purchases)
                         : product.lastDayOfRevenueIncludingInAppPurchases();
    const auto totals = product.totals();
    // Keeps "no totals" apart from zero units: a product with 0 units ranks above one without
    // totals when the largest comes first. A key not known here ends as the empty value too.
    std::optional<qint64> units;
    if (totals && key == QLatin1String("totals.lastDayTotalUnits")) units = totals->lastDayTotalUnits();
    if (totals && key == QLatin1String("totals.totalUnits")) units = totals->totalUnits();
    return units ? SortValue(*units) : SortValue();
}

// Negative, zero or positive for an ascending order, with a missing value below everything else.
// The caller turns the sign for descending keys, so missing values come first when ascending and
// last when descending.
int compareValues(const SortValue& a, const SortValue& b) {
    if (a.index() != b.index()) {
        // Only a missing value meets another kind.
        if (std::holds_alternative<std::monostate>(a)) return -1;
        if (std::holds_alternative<std::monostate>(b)) return 1;
        // Still a consistent order for two different kinds, which the sorted insertion in
        // rankedProducts() relies on.
        return int(a.index()) - int(b.index());
    }
    return std::visit(
        [&](const auto& left) -> int {
            using T = std::decay_t<decltype(left)>;
            // Cannot throw, as the indexes were found equal above.
            const T& right = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, QString>) {
                // Plain, case-sensitive comparison of the texts.
                return left.compare(right, Qt::CaseSensitive);
            } else {
                return left < right ? -1 : (right < left ? 1 : 0);
            }
        },
        a);
}

// The keys of a sort, the deciding one first and the others for ties. For entries, keys read from
// the product get the "product." prefix; those of the totals need none, since an entry holds its
// totals beside its product. Names ascend, while amounts, units and dates descend.
QList<TVKDashboardSortKey> keysFor(int sortType, bool forEntries) {
    const QString product = forEntries ? QStringLiteral("product.") : QString();
    const TVKDashboardSortKey name{product + QStringLiteral("nameToDisplay"), true};
    const TVKDashboardSortKey totalRevenue{product + QStringLiteral("totalRevenueIncludingInAppPurchases"), false};
    const TVKDashboardSortKey lastDayRevenue{product + QStringLiteral("lastDayOfRevenueIncludingInAppPurchases"), false};
    const TVKDashboardSortKey firstSale{product + QStringLiteral("firstSaleDate"), false};
    const TVKDashboardSortKey lastDayUnits{QStringLiteral("totals.lastDayTotalUnits"), false};
    const TVKDashboardSortKey totalUnits{QStringLiteral("totals.totalUnits"), false};
    switch (sortType) {
        case TVKDashboardSortTotalRevenue:
            return {totalRevenue, name};
        case TVKDashboardSortSales:
            return {lastDayUnits, totalUnits, name};
        case TVKDashboardSortMostRecent:
            return {firstSale, lastDayUnits, totalUnits, name};
        case TVKDashboardSortName:
            return {name, lastDayRevenue, totalRevenue};
        case TVKDashboardSortYesterdaysRevenue:
            return {lastDayRevenue, totalRevenue, name};
        default:
            // An unknown sort has no keys, so all products compare equal and keep the order in
            // which they were read.
            return {};
    }
}

}  // namespace

// The order in which the sort list offers them, not the numeric one: 4 stands second, right after
// 0.
QList<int> TVKDashboardSorting::sortTypes() { return {0, 4, 1, 2, 3}; }

QString TVKDashboardSorting::nameForSortType(int sortType) {
    // Indexed by the sort type itself, so the order must follow the type numbers and not that of
    // sortTypes(). A new type also needs the range check below widened.
    static const char* const names[] = {"Total Revenue", "Sales", "Most Recent", "Name", "Yesterday's Revenue"};
    if (sortType < 0 || sortType > 4) return QString();
    return QCoreApplication::translate("TVKAccountDashboardController", names[sortType]);
}

QList<TVKDashboardSortKey> TVKDashboardSorting::sortDescriptorsForSortType(int sortType) { return keysFor(sortType, true); }

QList<TVKDashboardSortKey> TVKDashboardSorting::sortDescriptorsForProductForSortType(int sortType) {
    return keysFor(sortType, false);
}

// Reads each product's purchases through the product itself; the overload below is the one for
// many products.
TVKDashboardSortValues TVKDashboardSorting::sortValuesForProduct(const TVKProduct& product, int sortType) {
    TVKDashboardSortValues values;
    for (const TVKDashboardSortKey& key : sortDescriptorsForProductForSortType(sortType))
        values << valueForProductKey(product, key.keyPath, nullptr);
    return values;
}

// The list given is taken as complete: an empty one means the product has no purchases, and
// nothing further is looked up.
TVKDashboardSortValues TVKDashboardSorting::sortValuesForProduct(const TVKProduct& product, int sortType,
                                                                 const QList<std::shared_ptr<TVKProduct>>& inAppPurchases) {
    TVKDashboardSortValues values;
    for (const TVKDashboardSortKey& key : sortDescriptorsForProductForSortType(sortType))
        values << valueForProductKey(product, key.keyPath, &inAppPurchases);
    return values;
}

// Both lists must have been read for this same sort, since values are matched to keys by index
// alone. For Sales, {5, 40, "B"} against {5, 30, "A"} ties on the last day's units; 40 against 30
// then gives 1, which the descending key turns to -1, so the first product comes first and the
// names are not reached.
int TVKDashboardSorting::compareSortValues(const TVKDashboardSortValues& a, const TVKDashboardSortValues& b, int sortType) {
    const QList<TVKDashboardSortKey> keys = sortDescriptorsForProductForSortType(sortType);
    for (qsizetype i = 0; i < keys.size() && i < a.size() && i < b.size(); ++i) {
        const int order = compareValues(a[i], b[i]);
        if (order != 0) return keys[i].ascending ? order : -order;
    }
    return 0;
}

// Reads the values of both products at each call. Where many are compared, reading them once and
// using compareSortValues() saves that work.
int TVKDashboardSorting::compareProducts(const TVKProduct& a, const TVKProduct& b, int sortType) {
    return compareSortValues(sortValuesForProduct(a, sortType), sortValuesForProduct(b, sortType), sortType);
}

namespace {

// The in-app purchases of each product of a part.
using PurchasesByParent = QHash<ObjectId, QList<std::shared_ptr<TVKProduct>>>;

// Products read a part at a time (TVKProduct::readProductsInParts) with what their
// sort values and rows read: their cached totals, their in-app purchases and those
// purchases' totals, loaded in two fetches and held while the part is read, where
// each object would otherwise be filled on a trip to the store of its own.
struct DashboardPart {
    // A reference to the reader's list, so a part must not outlive the callback that made it.
    const QList<std::shared_ptr<TVKProduct>>& products;
    // Products without purchases have no entry here; value() then gives an empty list.
    PurchasesByParent purchases;
    // Nothing reads this list: it only keeps the fetched objects alive, and so filled, as long as
    // the part.
    ManagedObjectList held;
};

// The two fetches depend on their order: the ids of the purchases found first join the owners, so
// that the second brings the totals of products and purchases alike. If a fetch fails, the part
// simply goes without its objects.
void readRelatedOfPart(const ManagedObjectContextPtr& context, DashboardPart& part) {
    QVariantList owners;
    owners.reserve(part.products.size());
    for (const auto& product : part.products) owners << QVariant::fromValue(product->objectId());
    // Wrapping the owners in a QVariant makes the whole list the one argument for %@, rather than
    // one argument per id.
    if (const auto purchases = tvk_findInContext<TVKProduct>(context, QStringLiteral("parent IN %@"), {QVariant(owners)})) {
        for (const auto& purchase : *purchases) {
            part.held << purchase;
            owners << QVariant::fromValue(purchase->objectId());
            if (const auto parent = purchase->parent()) part.purchases[parent->objectId()].append(purchase);
        }
    }
    if (const auto totals =
            tvk_findInContext(QStringLiteral("TVKProductTotals"), context, QStringLiteral("product IN %@"), {QVariant(owners)}))
        part.held << *totals;
}

// Holds the id and the values but not the product, so the product's object can be released once
// its part is done.
struct RankedProduct {
    ObjectId id;
    TVKDashboardSortValues values;
    qsizetype order = 0;  // among the ids read: ties keep it
};

// The first `room` of the ids' products by the sort (all of them for a negative
// room), in order. Only the part being read and the products kept are held: the
// names of a whole catalogue never are.
QList<RankedProduct> rankedProducts(const ManagedObjectContextPtr& context, const QList<ObjectId>& ids, int sortType,
                                    qsizetype room) {
    QList<RankedProduct> kept;
    if (room == 0) return kept;
    const auto before = [sortType](const RankedProduct& a, const RankedProduct& b) {
        const int order = TVKDashboardSorting::compareSortValues(a.values, b.values, sortType);
        // The running number settles ties, so no two products are equivalent and the result does
        // not depend on how the ids were split into parts.
        return order < 0 || (order == 0 && a.order < b.order);
    };
    // Counts across all parts, and counts products that are not kept as well.
    qsizetype order = 0;
    TVKProduct::readProductsInParts(context, ids, [&](const QList<std::shared_ptr<TVKProduct>>& products) {
        DashboardPart part{products, {}, {}};
        readRelatedOfPart(context, part);
        for (const auto& product : products) {
            RankedProduct ranked{
                product->objectId(),
                TVKDashboardSorting::sortValuesForProduct(*product, sortType, part.purchases.value(product->objectId())),
                order++};
            // The list is sorted after every step, which this search needs, and it never grows
            // beyond room + 1. With room for two and revenues 90 and 70 kept, 60 would land at
            // index 2 and is skipped, while 80 goes in at index 1 and pushes 70 out.
            const auto at = std::upper_bound(kept.begin(), kept.end(), ranked, before);
            if (room > 0 && at - kept.begin() >= room) continue;
            kept.insert(at, std::move(ranked));
            if (room > 0 && kept.size() > room) kept.removeLast();
        }
        return true;
    });
    return kept;
}

// The products to show, in order: the pinned ones, then the best of the rest.
QList<RankedProduct> productsForSort(const ManagedObjectContextPtr& context, const ObjectId& accountId, int sortType) {
    if (!context || accountId.isNull()) return {};
    // An id that is gone, or that belongs to another kind of object, gives null and so an empty
    // Dashboard.
    const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return {};
    QList<ObjectId> pinnedIds;
    for (const auto& product : TVKProduct::findPinnedProductsForAccount(account, context)) pinnedIds << product->objectId();
    QList<RankedProduct> products = rankedProducts(context, pinnedIds, sortType, -1);
    // Pinned products are all shown, even beyond the maximum. Returning here also keeps the room
    // computed below above zero; a negative one would mean "no limit" to rankedProducts().
    if (products.size() >= TVKDashboardSorting::kMaximumWidgets) return products;
    // Only ids are fetched for the whole catalogue; the products themselves are read in parts
    // while ranking. In-app purchases, subscriptions and hidden apps get no widget through this
    // query.
    const auto candidates = TVKProduct::productIdsInContext(
        context, QStringLiteral("connectAccount == %@ AND NOT (productTypeIdentifier IN %@) AND hiddenApp == NO"),
        {QVariant::fromValue(accountId), QVariantList{TVKProduct::kTypeInAppPurchase, TVKProduct::kTypeInAppSubscription}});
    // When the query fails, the pinned products are still shown.
    if (!candidates) return products;
    // Pinned products can match the query as well; taking them out keeps each from appearing twice
    // and from using up a place.
    const QSet<ObjectId> pinned(pinnedIds.cbegin(), pinnedIds.cend());
    QList<ObjectId> rest;
    rest.reserve(candidates->size());
    for (const ObjectId& id : *candidates)
        if (!pinned.contains(id)) rest << id;
    products.append(rankedProducts(context, rest, sortType, TVKDashboardSorting::kMaximumWidgets - products.size()));
    return products;
}

}  // namespace

// With no context, no account or no products, the result carries the sort type and is otherwise
// left as constructed.
DashboardLoadResult loadDashboard(const ManagedObjectContextPtr& context, const DashboardLoadInput& input) {
    DashboardLoadResult result;
    result.sortType = input.sortType;
    const QList<RankedProduct> shown = productsForSort(context, input.accountId, input.sortType);
    if (shown.isEmpty()) return result;
    // Read once for the account, so the rows of all widgets refer to the same ranking date.
    result.rankingEndDate = TVKProduct::lastRankingDateForAccountId(input.accountId, context);
    for (const RankedProduct& product : shown) {
        // This list alone carries the order shown. The sort values and the rows are looked up by
        // id, so the order in which the second pass reads the parts does not matter.
        result.productIds << product.id;
        result.sortValues.insert(product.id, product.values);
    }
    // The rows of the products shown, read again with their totals and purchases.
    TVKProduct::readProductsInParts(context, result.productIds, [&](const QList<std::shared_ptr<TVKProduct>>& products) {
        // The objects of the ranking pass have been let go by now, so the related ones are fetched
        // anew, this time only for the products shown.
        DashboardPart part{products, {}, {}};
        readRelatedOfPart(context, part);
        for (const auto& product : products)
            result.data.insert(product->objectId(),
                               dashboardDataForRankingEndDate(*product, result.rankingEndDate, input.formats));
        return true;
    });
    return result;
}
