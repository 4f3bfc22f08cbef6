#include "desktop/modules/dashboard/dashboard_query.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"

#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <variant>

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

// A key's value; a missing value sorts below every present one.
using SortValue = std::variant<std::monostate, qint64, Decimal, Date, QString>;

SortValue valueForProductKey(const TVKProduct& product, const QString& key) {
    if (key == QLatin1String("nameToDisplay")) return product.nameToDisplay();
    if (key == QLatin1String("firstSaleDate")) {
        const Date date = product.firstSaleDate();
        return date.isNull() ? SortValue() : SortValue(date);
    }
    if (key == QLatin1String("totalRevenueIncludingInAppPurchases")) return product.totalRevenueIncludingInAppPurchases();
    if (key == QLatin1String("lastDayOfRevenueIncludingInAppPurchases"))
        return product.lastDayOfRevenueIncludingInAppPurchases();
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
        case TVKDashboardSortTotalRevenue: return {totalRevenue, name};
        case TVKDashboardSortSales: return {lastDayUnits, totalUnits, name};
        case TVKDashboardSortMostRecent: return {firstSale, lastDayUnits, totalUnits, name};
        case TVKDashboardSortName: return {name, lastDayRevenue, totalRevenue};
        case TVKDashboardSortYesterdaysRevenue: return {lastDayRevenue, totalRevenue, name};
        default: return {};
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

int TVKDashboardSorting::compareProducts(const TVKProduct& a, const TVKProduct& b, int sortType) {
    for (const TVKDashboardSortKey& key : sortDescriptorsForProductForSortType(sortType)) {
        const int order = compareValues(valueForProductKey(a, key.keyPath), valueForProductKey(b, key.keyPath));
        if (order != 0) return key.ascending ? order : -order;
    }
    return 0;
}

bool TVKDashboardSorting::arrangedBefore(const TVKProduct& a, const TVKProduct& b, int sortType) {
    if (a.pinned() != b.pinned()) return a.pinned();
    return compareProducts(a, b, sortType) < 0;
}

QList<std::shared_ptr<TVKProduct>> dashboardProductsForContext(const ManagedObjectContextPtr& context,
                                                              const ObjectId& accountId, int sortType) {
    if (!context || accountId.isNull()) return {};
    const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (!account) return {};
    QList<std::shared_ptr<TVKProduct>> products = TVKProduct::findPinnedProductsForAccount(account, context);
    // Pinned products keep a stable order among themselves.
    std::stable_sort(products.begin(), products.end(), [&](const auto& a, const auto& b) {
        return TVKDashboardSorting::compareProducts(*a, *b, sortType) < 0;
    });
    if (products.size() >= TVKDashboardSorting::kMaximumWidgets) return products;
    const auto candidates = tvk_findInContext<TVKProduct>(
        context, QStringLiteral("connectAccount == %@ AND NOT (productTypeIdentifier IN %@) AND hiddenApp == NO"),
        {QVariant::fromValue(accountId),
         QVariantList{TVKProduct::kTypeInAppPurchase, TVKProduct::kTypeInAppSubscription}});
    if (!candidates) return products;
    QSet<ObjectId> pinned;
    for (const auto& p : products) pinned.insert(p->objectId());
    QList<std::shared_ptr<TVKProduct>> rest;
    for (const auto& p : *candidates)
        if (!pinned.contains(p->objectId())) rest << p;
    std::stable_sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) {
        return TVKDashboardSorting::compareProducts(*a, *b, sortType) < 0;
    });
    const qsizetype room = std::min<qsizetype>(TVKDashboardSorting::kMaximumWidgets - products.size(), rest.size());
    products.append(rest.mid(0, room));
    return products;
}

DashboardLoadResult loadDashboard(const ManagedObjectContextPtr& context, const DashboardLoadInput& input) {
    DashboardLoadResult result;
    const auto products = dashboardProductsForContext(context, input.accountId, input.sortType);
    if (products.isEmpty()) return result;
    result.rankingEndDate = TVKProduct::lastRankingDateForAccountId(input.accountId, context);
    for (const auto& product : products) {
        result.productIds << product->objectId();
        result.data.insert(product->objectId(), dashboardDataForRankingEndDate(*product, result.rankingEndDate,
                                                                               input.formats));
    }
    return result;
}
