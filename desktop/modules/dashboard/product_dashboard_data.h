#pragma once
// The rows of a product's dashboard widget, made from its cached totals and its
// hourly rankings: the last day's figure, the all-time figure, and the pages (the
// current rank, total sales, upgrades), with titles that say "Yesterday" or name
// the date of the account's last sales; and which of the product's many chart
// positions the widget shows (the preferred store front's, else the best-selling
// country's, else the best-placed one).
//
// Plain functions over objects of one context, run on that context's queue (the
// dashboard runs them in its background load). They read only. What they need of
// the main thread (the display currency's symbol, the default store front) comes in
// a DashboardFormats captured there; every formatter they use belongs to the
// calling thread.

#include "common/analytics/plots/ranking_summary.h"

#include "platform/foundation/date.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class StoreFront;
class TVKConnectAccount;
class TVKProduct;

// One widget row: a figure {"title", "value"} or a ranking row {"isRankingData": true,
// "title", and when ranked "value": {"rank", "changeToDisplay", "categoryName",
// "storeFrontName"}}.
using TVKWidgetRows = QList<QVariantMap>;

namespace tvk_widget_keys {
inline const QString kTitle = QStringLiteral("title");
inline const QString kValue = QStringLiteral("value");
inline const QString kIsRankingData = QStringLiteral("isRankingData");
inline const QString kRank = QStringLiteral("rank");
inline const QString kChangeToDisplay = QStringLiteral("changeToDisplay");
inline const QString kCategoryName = QStringLiteral("categoryName");
inline const QString kStoreFrontName = QStringLiteral("storeFrontName");
}  // namespace tvk_widget_keys

// What the rows need of the main thread, captured there before the work is queued.
struct DashboardFormats {
    QString currencySymbol;  // the display currency's symbol
    std::optional<qint64> defaultStoreFront;  // TVKPreferredStoreFrontDefaults, when set
    platform::Date now;  // the ages and "Yesterday" are counted to it
};

// --- Product ---
TVKWidgetRows dashboardDataForRankingEndDate(const TVKProduct& product, const platform::Date& endDate,
                                             const DashboardFormats& formats);
// The ranking row with its value; none when the product is not ranked at the end date.
std::optional<QVariantMap> dashboardRankingDataForEndData(const TVKProduct& product, const platform::Date& endDate,
                                                          const DashboardFormats& formats);
std::optional<TVKAppRankingSummary> rankingViewDataForProductWithEndDate(const TVKProduct& product, const platform::Date& endDate,
                                                                         const DashboardFormats& formats);
// The first by heuristicCompare among the summaries of that country; none when none.
std::optional<TVKAppRankingSummary> findSummaryForStoreIdentifier(qint64 countryIdentifier,
                                                                  const QList<TVKAppRankingSummary>& summaries);
// The best-placed summary in the country where the product sold the most units, by
// the reports that suit its age; none when no ranked country has sales.
std::optional<TVKAppRankingSummary> highestRankedSummaryBySales(const TVKProduct& product,
                                                                const QList<TVKAppRankingSummary>& summaries,
                                                                const platform::Date& now);
// "Daily" up to 14 days since the first sale, "Weekly" up to 59, "Monthly" beyond.
QString reportTypeForProductAge(qint64 days);
// The product's preferred country, else the default store front, else "US"; an
// identifier the catalogue does not know counts as "US" too.
const StoreFront* preferredStoreFront(const TVKProduct& product, const std::optional<qint64>& defaultStoreFront);

// --- Account ---
// Fewer than 2 whole days from the last sale to now, or no last sale.
bool lastSalesAreYesterday(const TVKConnectAccount& account, const platform::Date& now);
// "Yesterday", or the last-sale date in the short date style. Dates are the
// store's US Pacific days, whatever the machine's zone, as everywhere else.
QString dashboardLastSalesDateString(const TVKConnectAccount& account, const platform::Date& now);
// "Yesterday", or the month and day of the last sale.
QString lastSalesDateLabelString(const TVKConnectAccount& account, const platform::Date& now);
// "Yesterday", or "on " followed by the month and day.
QString onLastSalesDateLabelString(const TVKConnectAccount& account, const platform::Date& now);

// The month and day of the US Pacific day in the user's locale (the locale's
// pattern for "MMMd"); one formatter per thread.
QString tvk_monthDayString(const platform::Date& date);
