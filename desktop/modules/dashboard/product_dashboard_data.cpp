/*
 * Builds the rows of a product's dashboard widget: the last day's figure, the totals, the current
 * rank and the upgrades, as maps of title and value. dashboardDataForRankingEndDate() puts the
 * rows together and asks the ranking functions for one summary, chosen by store front, then by
 * sales, then by the summaries' own comparison. Titles depend on whether the account's last sales
 * count as yesterday's. The current time, the currency symbol and the default store front are
 * passed in, so callers decide them.
 */
#include "desktop/modules/dashboard/product_dashboard_data.h"

#include "common/catalogue/store_front.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_currency.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/number_formatter.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QHash>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <algorithm>

using platform::Date;
using platform::Decimal;
using namespace tvk_widget_keys;

namespace {

// Free functions have no translation context of their own, so they all look their texts up under
// this one.
QString tr(const char* text) { return QCoreApplication::translate("TVKProduct", text); }

QString money(const std::optional<Decimal>& value, const DashboardFormats& formats) {
    return TVKCurrency::stringWithSymbol(formats.currencySymbol, value, true);
}

// Grouped whole numbers; a product without cached totals has no count to show.
QString units(const std::optional<qint64>& value) {
    if (!value) return QStringLiteral("—");
    // Built once per thread and then reused, so no formatter is shared between threads and no lock
    // is needed.
    thread_local const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal);
        // Groups by thousands and keeps at least one digit, so 1234567 gets two separators and
        // zero shows as 0 rather than as nothing.
        f.setPositiveFormat(QStringLiteral("#,##0"));
        return f;
    }();
    return formatter.stringFromInt64(*value);
}

QVariantMap figure(const QString& title, const QString& value) { return {{kTitle, title}, {kValue, value}}; }

// Sorts its own copy, leaving the caller's list in order. The sort is stable, so summaries that
// compare equal keep their input order and the first of them wins.
std::optional<TVKAppRankingSummary> firstByHeuristic(QList<TVKAppRankingSummary> summaries) {
    if (summaries.isEmpty()) return std::nullopt;
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) { return a.heuristicCompare(b) < 0; });
    return summaries.first();
}

// Turns the product's plain context pointer into a shared one that stays alive during the queries.
// A product without a context gives null, which the callers treat as no ranking.
ManagedObjectContextPtr contextOf(const TVKProduct& product) {
    return product.context() ? product.context()->shared_from_this() : nullptr;
}

}  // namespace

// The month and day follow the locale's own order: 14 March reads "Mar 14" in US English and "14
// Mar" in British English. The pattern is settled at the first call on a thread, so a later change
// of locale is not picked up there. A null date gives an empty string.
QString tvk_monthDayString(const Date& date) {
    if (date.isNull()) return QString();
    thread_local const platform::DateFormatter formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = platform::icuLocaleForIdentifier(QString());
        std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
        QString pattern = QStringLiteral("MMM d");
        // If ICU cannot make a generator or a pattern, the plain "MMM d" set above stays in use.
        if (U_SUCCESS(status) && generator) {
            const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
            if (U_SUCCESS(status))
                pattern = QString::fromUtf16(reinterpret_cast<const char16_t*>(best.getBuffer()), best.length());
        }
        return platform::DateFormatter::withFormat(pattern, tvk_pacificUSTimeZone());
    }();
    return formatter.stringFromDate(date);
}

// An account without any sale date counts as yesterday, which also means that callers past this
// test have a date to format. A distance of 0 or 1 days passes and 2 does not.
bool lastSalesAreYesterday(const TVKConnectAccount& account, const Date& now) {
    const Date last = account.lastSaleDate();
    if (last.isNull()) return true;
    return kxf_daysTo(last, now) < 2;
}

// Gives the short numeric style for row titles, while lastSalesDateLabelString() gives month and
// day for labels. Both use Pacific time, so they name the same day.
QString dashboardLastSalesDateString(const TVKConnectAccount& account, const Date& now) {
    if (lastSalesAreYesterday(account, now)) return tr("Yesterday");
    thread_local const platform::DateFormatter shortDate = platform::DateFormatter::withStyles(
        platform::DateFormatter::Style::Short, platform::DateFormatter::Style::None, tvk_pacificUSTimeZone());
    return shortDate.stringFromDate(account.lastSaleDate());
}

QString lastSalesDateLabelString(const TVKConnectAccount& account, const Date& now) {
    if (lastSalesAreYesterday(account, now)) return tr("Yesterday");
    return tvk_monthDayString(account.lastSaleDate());
}

// "Yesterday" stands alone, while a date is put into the phrase, as in "on Mar 14".
QString onLastSalesDateLabelString(const TVKConnectAccount& account, const Date& now) {
    if (lastSalesAreYesterday(account, now)) return lastSalesDateLabelString(account, now);
    return tr("on %1").arg(lastSalesDateLabelString(account, now));
}

// The default is used just when the product sets no country. An identifier that names no store
// front falls back to "US" without trying the other one.
const StoreFront* preferredStoreFront(const TVKProduct& product, const std::optional<qint64>& defaultStoreFront) {
    std::optional<qint64> identifier = product.preferredStoreCountryIdentifier();
    if (!identifier) identifier = defaultStoreFront;
    if (identifier)
        if (const StoreFront* front = StoreFront::storeFrontForCountryIdentifier(*identifier)) return front;
    return StoreFront::storeFrontForCountryCode(QStringLiteral("US"));
}

// Day 14 is still daily, 15 to 59 are weekly and 60 onwards monthly. The strings are matched
// against report.type in highestRankedSummaryBySales(), so they must stay as the store spells
// them.
QString reportTypeForProductAge(qint64 days) {
    if (days <= 14) return QStringLiteral("Daily");
    if (days <= 59) return QStringLiteral("Weekly");
    return QStringLiteral("Monthly");
}

// A country can have several summaries, so the matches still go through the heuristic order. A
// summary without a country matches nothing.
std::optional<TVKAppRankingSummary> findSummaryForStoreIdentifier(qint64 countryIdentifier,
                                                                  const QList<TVKAppRankingSummary>& summaries) {
    QList<TVKAppRankingSummary> matching;
    for (const auto& s : summaries)
        if (s.countryIdentifier() == countryIdentifier) matching << s;
    return firstByHeuristic(matching);
}

// Chooses by units sold, not by rank: the country with the largest sum wins, and the rank order
// matters just among that country's summaries.
std::optional<TVKAppRankingSummary> highestRankedSummaryBySales(const TVKProduct& product,
                                                                const QList<TVKAppRankingSummary>& summaries, const Date& now) {
    const QList<qint64> countries = product.countryIdentifiersWithSales();
    QHash<qint64, QList<TVKAppRankingSummary>> byCountry;
    for (const auto& s : summaries)
        if (s.countryIdentifier()) byCountry[*s.countryIdentifier()] << s;
    // At least one ranked country must have sales; otherwise the aggregate query is not worth
    // running and the caller moves on to its last choice.
    bool anyWithSales = false;
    for (auto it = byCountry.cbegin(); it != byCountry.cend(); ++it)
        if (countries.contains(it.key())) anyWithSales = true;
    if (!anyWithSales) return std::nullopt;

    // A product with no first sale gets age 0 and so the daily reports.
    const qint64 age = product.firstSaleDate().isNull() ? 0 : kxf_daysTo(product.firstSaleDate(), now);
    const ManagedObjectContextPtr context = contextOf(product);
    // Limits the sum to one report type, so units from daily, weekly and monthly reports are not
    // added together.
    const auto predicate =
        platform::store::Predicate::parse(QStringLiteral("product == %@ AND report.type == %@"),
                                          {QVariant::fromValue(product.objectId()), reportTypeForProductAge(age)});
    if (!context || !predicate) return std::nullopt;
    const auto sums = tvk_aggregate(QStringLiteral("TVKReportRecord"), QStringLiteral("sum:"), context,
                                    QStringLiteral("totalUnits"), platform::store::AttributeType::Integer, *predicate,
                                    {QStringLiteral("countryIdentifier")}, QStringLiteral("sumByCountry"));
    if (!sums || sums->isEmpty()) return std::nullopt;
    // Between equal sums the lower country identifier wins, so the choice is stable.
    std::optional<qint64> best;
    qint64 bestSum = 0;
    // With 40 units for country 7 and 40 for country 3, country 3 is kept whichever row comes
    // first. Rows without a country are passed over.
    for (const QVariantMap& row : *sums) {
        const QVariant country = row.value(QStringLiteral("countryIdentifier"));
        if (!country.isValid()) continue;
        const qint64 id = country.toLongLong();
        const qint64 sum = row.value(QStringLiteral("sumByCountry")).toLongLong();
        if (!best || sum > bestSum || (sum == bestSum && id < *best)) {
            best = id;
            bestSum = sum;
        }
    }
    if (!best) return std::nullopt;
    // The sums cover all countries with records, not just ranked ones. If the best seller has no
    // ranking, the lookup gives an empty list and the result is empty.
    return firstByHeuristic(byCountry.value(*best));
}

// Tries three choices in turn: the preferred store front, the country with the most sales, then
// the best of all summaries by the heuristic. Each is reached when the one before finds nothing.
std::optional<TVKAppRankingSummary> rankingViewDataForProductWithEndDate(const TVKProduct& product, const Date& endDate,
                                                                         const DashboardFormats& formats) {
    const ManagedObjectContextPtr context = contextOf(product);
    if (!context || endDate.isNull()) return std::nullopt;
    const Date start = kxf_dateBySubtractingDays(endDate, 1);
    TVKAppRankingSummary::Rankings rankings;
    // Reads the rankings at two moments a day apart, which the summaries compare. The dates must
    // match exactly, so endDate has to be a date for which rankings are stored. A failed lookup
    // adds no rankings and does not end the search.
    for (const Date& date : {start, endDate}) {
        const auto found =
            tvk_findInContext<TVKAppRankingHour>(context, QStringLiteral("product == %@ and date == %@"),
                                                 {QVariant::fromValue(product.objectId()), QVariant::fromValue(date)});
        if (found)
            for (const auto& r : *found) rankings << r;
    }
    // Rank 0 is dropped before a country is chosen; otherwise the preferred store front could win
    // with it and hide a real rank elsewhere.
    QList<TVKAppRankingSummary> ranked;
    for (const auto& s : TVKAppRankingSummary::rankingSummariesFromRankings(rankings, start, endDate, false))
        if (s.rank() != 0) ranked << s;
    if (ranked.isEmpty()) return std::nullopt;
    if (const StoreFront* front = preferredStoreFront(product, formats.defaultStoreFront))
        if (front->countryIdentifier())
            if (auto found = findSummaryForStoreIdentifier(*front->countryIdentifier(), ranked)) return found;
    if (auto found = highestRankedSummaryBySales(product, ranked, formats.now)) return found;
    return firstByHeuristic(ranked);
}

// Empty when there is no summary, which the caller uses to decide where the rank row goes.
std::optional<QVariantMap> dashboardRankingDataForEndData(const TVKProduct& product, const Date& endDate,
                                                          const DashboardFormats& formats) {
    const auto summary = rankingViewDataForProductWithEndDate(product, endDate, formats);
    if (!summary) return std::nullopt;
    return QVariantMap{{kIsRankingData, true},
                       {kTitle, tr("Current Rank")},
                       {kValue, QVariantMap{{kRank, summary->rank()},
                                            {kChangeToDisplay, summary->changeToDisplay()},
                                            {kCategoryName, summary->categoryName()},
                                            {kStoreFrontName, summary->storeFrontName()}}}};
}

// Row order depends on the data. With revenue and a ranking it is last day, total revenue, rank,
// total sales, upgrades; without a ranking the rank row moves behind total sales. Without revenue,
// total sales takes the second place and is not repeated, so there are four rows instead of five.
TVKWidgetRows dashboardDataForRankingEndDate(const TVKProduct& product, const Date& endDate, const DashboardFormats& formats) {
    const auto totals = product.totals();
    const auto account = product.connectAccount();
    const Decimal lastDayRevenue = product.lastDayOfRevenueIncludingInAppPurchases();
    QString revenueTitle = tr("Yesterday’s Revenue");
    QString salesTitle = tr("Yesterday’s Sales");
    QString upgradesTitle = tr("Yesterday’s Upgrades");
    // Without an account the "Yesterday" titles stay, as they do for an account without a sale
    // date.
    if (account && !lastSalesAreYesterday(*account, formats.now)) {
        const QString date = dashboardLastSalesDateString(*account, formats.now);
        revenueTitle = tr("Revenue for %1").arg(date);
        salesTitle = tr("Sales for %1").arg(date);
        upgradesTitle = tr("Upgrades for %1").arg(date);
    }
    const auto totalUnits = totals ? totals->totalUnits() : std::nullopt;
    TVKWidgetRows rows;
    // Compared as a single-precision float, as the figures were always compared.
    if (static_cast<float>(lastDayRevenue.toDouble()) > 0.004f) rows << figure(revenueTitle, money(lastDayRevenue, formats));
    else rows << figure(salesTitle, units(totals ? totals->lastDayTotalUnits() : std::nullopt));
    const Decimal totalRevenue = product.totalRevenueIncludingInAppPurchases();
    // Compares the whole-number form of the total, so revenue that does not come to 1 there is
    // shown as sales instead.
    const bool hasRevenue = totalRevenue.toInt64() >= 1;
    if (hasRevenue) rows << figure(tr("Total Revenue"), money(totalRevenue, formats));
    else rows << figure(tr("Total Sales"), units(totalUnits));
    const auto ranking = dashboardRankingDataForEndData(product, endDate, formats);
    if (ranking) rows << *ranking;
    if (hasRevenue) rows << figure(tr("Total Sales"), units(totalUnits));
    // A rank row without a value keeps its place in the widget when the product has no ranking.
    if (!ranking) rows << QVariantMap{{kIsRankingData, true}, {kTitle, tr("Current Rank")}};
    rows << figure(upgradesTitle, units(totals ? totals->lastDayUpgrades() : std::nullopt));
    return rows;
}
