#pragma once
// The Stats module's background load, as plain functions over one context: the six
// date ranges with their titles, attribute keys and empty-widget texts; the product
// queries and plot sets of the three sales widgets; the ranking summaries of the
// range; the module's own revenue and units. Every sales figure is read from the
// cached product totals of the range, never from report data.
//
// Plot sets are keyed by each product's identity (the URI of its object id), not by
// its name, so two products of one name stay two bars or slices; the x formatter
// shows the display name. Only plot sets, ranking summaries (ids and values), icons
// and numbers leave the context.

#include "common/analytics/plots/ranking_summary.h"
#include "common/analytics/plots/tvk_plot.h"
#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TVKProduct;

enum TVKStatsDateRange : qint32 {
    TVKStatsDateRangeLast7Days = 0,
    TVKStatsDateRangeLast14Days = 1,
    TVKStatsDateRangeLastMonth = 2,
    TVKStatsDateRangeLast6Months = 3,
    TVKStatsDateRangeLastYear = 4,
    TVKStatsDateRangeAllTime = 5,
};

class TVKStatsDateRanges {
public:
    static inline const QString kDefaultsKey = QStringLiteral("kTVKStatsDateRangeDefaultsKey");

    // 0 to 5, in order.
    static QList<int> dateRanges();
    // A stored index outside 0 to 5 reads as 0.
    static int validDateRange(qint64 index);
    // "Past Seven Days" … "All Time"; each look-up answers for the valid index.
    static QString titleForDateRange(int range);
    // Abstract key ("totalRevenue", "totalRevenueWithIAds", "totalUnits", "iAdRevenue",
    // "revenueFromInAppPurchases", "revenueIncludingInAppPurchases") -> attribute.
    static const QHash<QString, QString>& keyPathsForDateRange(int range);
    static QString noRevenueTitleForDateRange(int range);
    static QString noSalesTitleForDateRange(int range);
    static QString noDownloadsTitleForDateRange(int range) { return noSalesTitleForDateRange(range); }
    // The end date less 6 days, 13 days, 1 month, 5 months or 1 year in the current
    // calendar; no date for All Time.
    static platform::Date startDateForDateRange(int range, const platform::Date& endDate);
};

// The products as the queries find them, in their order.
QList<std::shared_ptr<TVKProduct>> tvk_statsProductsWithRevenue(const ManagedObjectContextPtr& context,
                                                                const platform::store::ObjectId& accountId, int range);
QList<std::shared_ptr<TVKProduct>> tvk_statsProductsWithDownloads(const ManagedObjectContextPtr& context,
                                                                  const platform::store::ObjectId& accountId, int range);

// A plot set and the icons of the x values it shows.
struct TVKStatsPlots {
    TVKPlotSet plotSet;
    QHash<QString, QImage> icons;  // by image name
};

// Each graph's plot set, already cut to the five largest x values and "Other";
// none when the query finds no product.
std::optional<TVKStatsPlots> tvk_statsTopGrossingPlots(const ManagedObjectContextPtr& context,
                                                       const platform::store::ObjectId& accountId, int range);
std::optional<TVKStatsPlots> tvk_statsRevenuePiePlots(const ManagedObjectContextPtr& context,
                                                      const platform::store::ObjectId& accountId, int range);
std::optional<TVKStatsPlots> tvk_statsUnitsPiePlots(const ManagedObjectContextPtr& context,
                                                    const platform::store::ObjectId& accountId, int range);
std::optional<TVKStatsPlots> tvk_statsTopSalesPlots(const ManagedObjectContextPtr& context,
                                                    const platform::store::ObjectId& accountId, int range);

// The x value of a product in the plot sets.
QString tvk_statsProductKey(const platform::store::ObjectId& productId);

// Every summary of the account's visible products over the range (one per product
// and ranking list with a rank at the start or at the end).
QList<TVKAppRankingSummary> tvk_statsRankingSummaries(const ManagedObjectContextPtr& context,
                                                      const platform::store::ObjectId& accountId, int range);

struct TVKStatsLoadInput {
    platform::store::ObjectId accountId;  // null: nothing to show
    int dateRange = 0;
};

struct TVKStatsLoadResult {
    int dateRange = 0;
    std::optional<TVKStatsPlots> topGrossing, revenuePie, unitsPie, topSales;
    QList<TVKAppRankingSummary> rankingSummaries;
    platform::Decimal revenue;
    qint64 units = 0;
};

// The whole load, in the context's queue.
TVKStatsLoadResult tvk_loadStats(const ManagedObjectContextPtr& context, const TVKStatsLoadInput& input);
