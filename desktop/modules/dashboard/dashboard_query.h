#pragma once
// The Dashboard's background load, as plain functions over one context: which
// products get a widget (the pinned ones first, then the best of the rest by the
// chosen sort, at most 100 unless more are pinned), the sorts and their ordering
// keys, and the widget rows of every product shown. Only object identifiers and
// rows leave the context.

#include "desktop/modules/dashboard/product_dashboard_data.h"

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>

#include <memory>
#include <variant>

class TVKProduct;

enum TVKDashboardSortType : qint32 {
    TVKDashboardSortTotalRevenue = 0,
    TVKDashboardSortSales = 1,
    TVKDashboardSortMostRecent = 2,
    TVKDashboardSortName = 3,
    TVKDashboardSortYesterdaysRevenue = 4,
};

// One ordering key: a key path and its direction.
struct TVKDashboardSortKey {
    QString keyPath;
    bool ascending = false;
    friend bool operator==(const TVKDashboardSortKey&, const TVKDashboardSortKey&) = default;
};

// One key's value; a missing value sorts below every present one.
using TVKDashboardSortValue = std::variant<std::monostate, qint64, platform::Decimal, platform::Date, QString>;
using TVKDashboardSortValues = QList<TVKDashboardSortValue>;

class TVKDashboardSorting {
public:
    static constexpr int kMaximumWidgets = 100;

    // The menu order: 0, 4, 1, 2, 3.
    static QList<int> sortTypes();
    // The localised name; null outside 0 to 4.
    static QString nameForSortType(int sortType);
    // The keys of widget entries ("product.…", "totals.…"); none outside 0 to 4.
    static QList<TVKDashboardSortKey> sortDescriptorsForSortType(int sortType);
    // The same keys on products ("nameToDisplay", "totals.totalUnits", …).
    static QList<TVKDashboardSortKey> sortDescriptorsForProductForSortType(int sortType);
    // The values of the sort's product keys, read once so that ordering reads nothing.
    static TVKDashboardSortValues sortValuesForProduct(const TVKProduct& product, int sortType);
    // The same with the product's in-app purchases given (read for many products at once).
    static TVKDashboardSortValues sortValuesForProduct(const TVKProduct& product, int sortType,
                                                       const QList<std::shared_ptr<TVKProduct>>& inAppPurchases);
    // Negative when a comes first by the sort's keys (no pinned key), 0 when tied.
    static int compareSortValues(const TVKDashboardSortValues& a, const TVKDashboardSortValues& b, int sortType);
    static int compareProducts(const TVKProduct& a, const TVKProduct& b, int sortType);
};

// What the load is given, captured on the main thread before it is queued.
struct DashboardLoadInput {
    platform::store::ObjectId accountId;  // null: no account, no widgets
    int sortType = TVKDashboardSortTotalRevenue;
    DashboardFormats formats;
};

struct DashboardLoadResult {
    QList<platform::store::ObjectId> productIds;  // in the order chosen
    QHash<platform::store::ObjectId, TVKWidgetRows> data;
    QHash<platform::store::ObjectId, TVKDashboardSortValues> sortValues;  // for the load's sort
    platform::Date rankingEndDate;
    int sortType = TVKDashboardSortTotalRevenue;
};

// The whole load, in the context's queue: products, the ranking end date, every
// product's rows. The catalogue is read a part at a time and only the products shown
// are kept, so a load holds the names of a part and of those it shows, never all.
DashboardLoadResult loadDashboard(const ManagedObjectContextPtr& context, const DashboardLoadInput& input);
