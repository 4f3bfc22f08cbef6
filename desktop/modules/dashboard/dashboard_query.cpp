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
    if (key == QLatin1String("nameToDisplay")) return product.nameToDisplay();
    if (key == QLatin1String("firstSaleDate")) {
        const Date date = product.firstSaleDate();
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
    std::optional<qint64> units;
    if (totals && key == QLatin1String("totals.lastDayTotalUnits")) units = totals->lastDayTotalUnits();
    if (totals && key == QLatin1String("totals.totalUnits")) units = totals->totalUnits();
    return units ? SortValue(*units) : SortValue();
}

int compareValues(const SortValue& a, const SortValue& b) {
    if (a.index() != b.index()) {
        // Only a missing value meets another kind.
        if (std::holds_alternative<std::monostate>(a)) return -1;
        if (std::holds_alternative<std::monostate>(b)) return 1;
        return int(a.index()) - int(b.index());
    }
    return std::visit(
        [&](const auto& left) -> int {
            using T = std::decay_t<decltype(left)>;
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
            return {};
    }
}

}  // namespace

QList<int> TVKDashboardSorting::sortTypes() { return {0, 4, 1, 2, 3}; }

QString TVKDashboardSorting::nameForSortType(int sortType) {
    static const char* const names[] = {"Total Revenue", "Sales", "Most Recent", "Name", "Yesterday's Revenue"};
    if (sortType < 0 || sortType > 4) return QString();
    return QCoreApplication::translate("TVKAccountDashboardController", names[sortType]);
}

QList<TVKDashboardSortKey> TVKDashboardSorting::sortDescriptorsForSortType(int sortType) { return keysFor(sortType, true); }

QList<TVKDashboardSortKey> TVKDashboardSorting::sortDescriptorsForProductForSortType(int sortType) {
    return keysFor(sortType, false);
}

TVKDashboardSortValues TVKDashboardSorting::sortValuesForProduct(const TVKProduct& product, int sortType) {
    TVKDashboardSortValues values;
    for (const TVKDashboardSortKey& key : sortDescriptorsForProductForSortType(sortType))
        values << valueForProductKey(product, key.keyPath, nullptr);
    return values;
}

TVKDashboardSortValues TVKDashboardSorting::sortValuesForProduct(const TVKProduct& product, int sortType,
                                                                 const QList<std::shared_ptr<TVKProduct>>& inAppPurchases) {
    TVKDashboardSortValues values;
    for (const TVKDashboardSortKey& key : sortDescriptorsForProductForSortType(sortType))
        values << valueForProductKey(product, key.keyPath, &inAppPurchases);
    return values;
}

int TVKDashboardSorting::compareSortValues(const TVKDashboardSortValues& a, const TVKDashboardSortValues& b, int sortType) {
    const QList<TVKDashboardSortKey> keys = sortDescriptorsForProductForSortType(sortType);
    for (qsizetype i = 0; i < keys.size() && i < a.size() && i < b.size(); ++i) {
        const int order = compareValues(a[i], b[i]);
        if (order != 0) return keys[i].ascending ? order : -order;
    }
    return 0;
}

int TVKDashboardSorting::compareProducts(const TVKProduct& a, const TVKProduct& b, int sortType) {
    return compareSortValues(sortValuesForProduct(a, sortType), sortValuesForProduct(b, sortType), sortType);
}

namespace {

// The in-app purchases of each product, when read for all of them at once.
using PurchasesByParent = QHash<ObjectId, QList<std::shared_ptr<TVKProduct>>>;

// Orders by the sort's keys, each product's values read once.
void sortProducts(QList<std::shared_ptr<TVKProduct>>& products, int sortType, QHash<ObjectId, TVKDashboardSortValues>& values,
                  const PurchasesByParent* purchases) {
    for (const auto& p : products)
        if (!values.contains(p->objectId()))
            values.insert(p->objectId(),
                          purchases ? TVKDashboardSorting::sortValuesForProduct(*p, sortType, purchases->value(p->objectId()))
                                    : TVKDashboardSorting::sortValuesForProduct(*p, sortType));
    std::stable_sort(products.begin(), products.end(), [&](const auto& a, const auto& b) {
        return TVKDashboardSorting::compareSortValues(values[a->objectId()], values[b->objectId()], sortType) < 0;
    });
}

QList<std::shared_ptr<TVKProduct>> productsForSort(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                   int sortType, QHash<ObjectId, TVKDashboardSortValues>& values,
                                                   const PurchasesByParent* purchases = nullptr);

}  // namespace

QList<std::shared_ptr<TVKProduct>> dashboardProductsForContext(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                               int sortType) {
    QHash<ObjectId, TVKDashboardSortValues> values;
    return productsForSort(context, accountId, sortType, values);
}

namespace {

QList<std::shared_ptr<TVKProduct>> productsForSort(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                   int sortType, QHash<ObjectId, TVKDashboardSortValues>& values,
                                                   const PurchasesByParent* purchases) {
    if (!context || accountId.isNull()) return {};
    const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return {};
    QList<std::shared_ptr<TVKProduct>> products = TVKProduct::findPinnedProductsForAccount(account, context);
    sortProducts(products, sortType, values, purchases);
    if (products.size() >= TVKDashboardSorting::kMaximumWidgets) return products;
    const auto candidates = tvk_findInContext<TVKProduct>(
        context, QStringLiteral("connectAccount == %@ AND NOT (productTypeIdentifier IN %@) AND hiddenApp == NO"),
        {QVariant::fromValue(accountId), QVariantList{TVKProduct::kTypeInAppPurchase, TVKProduct::kTypeInAppSubscription}});
    if (!candidates) return products;
    QSet<ObjectId> pinned;
    for (const auto& p : products) pinned.insert(p->objectId());
    QList<std::shared_ptr<TVKProduct>> rest;
    for (const auto& p : *candidates)
        if (!pinned.contains(p->objectId())) rest << p;
    sortProducts(rest, sortType, values, purchases);
    const qsizetype room = std::min<qsizetype>(TVKDashboardSorting::kMaximumWidgets - products.size(), rest.size());
    products.append(rest.mid(0, room));
    return products;
}

}  // namespace

DashboardLoadResult loadDashboard(const ManagedObjectContextPtr& context, const DashboardLoadInput& input) {
    DashboardLoadResult result;
    result.sortType = input.sortType;
    // The sorts and rows read every product's cached totals and its in-app purchases'
    // totals: loaded here in two fetches and held for the load, where each object
    // would otherwise be filled on its own trip to the store.
    // The purchases are handed to the sort by their app: a product asked for its own
    // would make one trip to the store per product.
    ManagedObjectList held;
    std::optional<PurchasesByParent> purchasesByParent;
    if (context && !input.accountId.isNull()) {
        const QVariantList account{QVariant::fromValue(input.accountId)};
        if (const auto totals = tvk_findInContext(QStringLiteral("TVKProductTotals"), context,
                                                  QStringLiteral("product.connectAccount == %@"), account))
            held << *totals;
        if (const auto purchases =
                tvk_findInContext<TVKProduct>(context, QStringLiteral("parent.connectAccount == %@"), account)) {
            purchasesByParent.emplace();
            for (const auto& purchase : *purchases) {
                held << purchase;
                if (const auto parent = purchase ? purchase->parent() : nullptr)
                    (*purchasesByParent)[parent->objectId()].append(purchase);
            }
        }
    }
    QHash<ObjectId, TVKDashboardSortValues> values;
    const auto products =
        productsForSort(context, input.accountId, input.sortType, values, purchasesByParent ? &*purchasesByParent : nullptr);
    if (products.isEmpty()) return result;
    result.rankingEndDate = TVKProduct::lastRankingDateForAccountId(input.accountId, context);
    for (const auto& product : products) {
        result.productIds << product->objectId();
        result.sortValues.insert(product->objectId(), values.value(product->objectId()));
        result.data.insert(product->objectId(), dashboardDataForRankingEndDate(*product, result.rankingEndDate, input.formats));
    }
    return result;
}
