#include "common/analytics/summary_calculator.h"

#include "common/model/report_dates.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/calendar.h"

using platform::Date;
using platform::store::ObjectId;

namespace {

const QString kYearly = QStringLiteral("TVKYearlySummary");
const QString kMonthly = QStringLiteral("TVKMonthlySummary");
const QString kMonthlyFree = QStringLiteral("TVKMonthlyFreeSummary");
const QString kMonthlyFinancial = QStringLiteral("TVKMonthlyFinancialSummary");
const QString kWeekly = QStringLiteral("TVKWeeklySummary");
const QString kDaily = QStringLiteral("TVKDailySummary");

QVariant dateArgument(const Date& date) { return QVariant::fromValue(date); }

TVKSummaryList asSummaries(const ManagedObjectList& objects) {
    TVKSummaryList out;
    out.reserve(objects.size());
    for (const auto& object : objects) out.append(object);
    return out;
}

}  // namespace

// --- TVKSummaryCalculator ---

TVKSummaryCalculator::TVKSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account) : m_account(account) {
    if (!account) return;
    if (auto* context = account->context()) m_context = context->shared_from_this();
    for (const auto& product : account->products())
        if (product) m_productIds.append(product->objectId());
}

TVKSummaryCalculator::~TVKSummaryCalculator() = default;

void TVKSummaryCalculator::buildCache() {
    if (m_cacheBuilt) return;
    m_cacheBuilt = true;
    loadSummaries();
}

QVariant TVKSummaryCalculator::productsArgument() const { return QVariant::fromValue(m_productIds); }

TVKSummaryList TVKSummaryCalculator::fetchSummaries(const QString& entityName, const QString& condition,
                                                    const QVariantList& arguments) const {
    if (!m_context) return {};
    const QString format = condition.isEmpty() ? QStringLiteral("product in %@")
                                               : QStringLiteral("product in %@ AND (%1)").arg(condition);
    QVariantList all{productsArgument()};
    all.append(arguments);
    platform::Error error;
    const auto found = tvk_findInContext(entityName, m_context, {}, {dateSorter()}, format, all, &error);
    if (!found) {
        qWarning("Error fetching %s: %s", qPrintable(entityName), qPrintable(error.localizedDescription()));
        return {};
    }
    return asSummaries(*found);
}

QList<std::shared_ptr<TVKDailySummary>> TVKSummaryCalculator::dailySummariesFromDate(const Date& date) {
    if (date.isNull() || !m_context) return {};
    const auto cached = m_dailySummariesFromDate.constFind(date);
    if (cached != m_dailySummariesFromDate.constEnd()) return cached.value();
    platform::Error error;
    const auto found = tvk_findInContext(kDaily, m_context, QStringLiteral("startDate >= %@ AND product in %@"),
                                         {dateArgument(date), productsArgument()}, &error);
    if (!found) {
        // A failed fetch is not cached: the next call tries again.
        qWarning("Error fetching daily summaries: %s", qPrintable(error.localizedDescription()));
        return {};
    }
    const auto dailies = tvk_typed<TVKDailySummary>(*found);
    m_dailySummariesFromDate.insert(date, dailies);
    return dailies;
}

Date TVKSummaryCalculator::monthlyFreeCutoffDate() {
    return tvk_dateFromReportString(QStringLiteral("11/03/2008"), tvk_pacificUSTimeZone());
}

Date TVKSummaryCalculator::earlierOf(const Date& a, const Date& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return a < b ? a : b;
}

Date TVKSummaryCalculator::laterOf(const Date& a, const Date& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return a > b ? a : b;
}

platform::store::SortDescriptor TVKSummaryCalculator::dateSorter() {
    return platform::store::SortDescriptor{QStringLiteral("startDate"), true, false};
}

ObjectId TVKSummaryCalculator::productIdOf(const TVKSummaryPtr& summary) {
    if (!summary) return {};
    return summary->valueForKeyPath(QStringLiteral("product.objectID")).value<ObjectId>();
}

TVKSummariesByProduct TVKSummaryCalculator::groupByProduct(const QList<TVKSummaryList>& lists) {
    TVKSummariesByProduct out;
    for (const auto& list : lists)
        for (const auto& summary : list) out[productIdOf(summary)].append(summary);
    return out;
}

Date TVKSummaryCalculator::startDateOf(const TVKSummaryPtr& summary) {
    return summary ? summary->valueForKey(QStringLiteral("startDate")).value<Date>() : Date();
}

Date TVKSummaryCalculator::endDateOf(const TVKSummaryPtr& summary) {
    return summary ? summary->valueForKey(QStringLiteral("endDate")).value<Date>() : Date();
}

// --- TVKSimpleSummaryCalculator ---

TVKSimpleSummaryCalculator::TVKSimpleSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account)
    : TVKSummaryCalculator(account) {
    buildCache();
}

bool TVKSimpleSummaryCalculator::hasSummaries() const { return !m_summariesByProductId.isEmpty(); }

TVKSummaryList TVKSimpleSummaryCalculator::summariesForProductID(const ObjectId& productId, int calculationType) const {
    const auto& table = calculationType == TVKCalculationTypeRevenue ? m_revenueSummariesByProductId : m_summariesByProductId;
    return table.value(productId);
}

void TVKSimpleSummaryCalculator::loadSummaries() {
    loadRevenueSummaries();
    const Date yearEnd = latestEndDate(kYearly);
    const Date monthEnd = latestEndDate(kMonthly);
    if (!laterOf(yearEnd, monthEnd).isNull())
        normalCalculation();
    else
        oldStyleCalculation();
}

Date TVKSimpleSummaryCalculator::latestEndDate(const QString& entityName) const {
    // Sorted in a fetch rather than aggregated by the store, so that summaries this
    // context has not saved yet count too.
    if (!context()) return {};
    platform::store::FetchRequest request;
    request.entityName = entityName;
    request.predicate = *platform::store::Predicate::parse(QStringLiteral("product in %@ AND endDate != nil"),
                                                           {productsArgument()});
    request.sortDescriptors = {{QStringLiteral("endDate"), false, false}};
    request.fetchLimit = 1;
    platform::Error error;
    const auto found = tvk_executeFetchRequest(context(), request, &error);
    if (!found) {
        qWarning("Error fetching the latest %s: %s", qPrintable(entityName), qPrintable(error.localizedDescription()));
        return {};
    }
    return found->isEmpty() ? Date() : endDateOf(found->first());
}

void TVKSimpleSummaryCalculator::loadRevenueSummaries() {
    const TVKSummaryList financials = fetchSummaries(kMonthlyFinancial);
    const Date financialEnd = financials.isEmpty() ? Date() : endDateOf(financials.last());
    m_revenueSummariesByProductId = groupByProduct({weekliesAndDailiesAfterDate(financialEnd), financials});
}

void TVKSimpleSummaryCalculator::normalCalculation() {
    const TVKSummaryList yearlies = fetchSummaries(kYearly);
    const Date yearEnd = yearlies.isEmpty() ? Date() : endDateOf(yearlies.last());
    const TVKSummaryList monthlies = yearEnd.isNull()
                                         ? fetchSummaries(kMonthly)
                                         : fetchSummaries(kMonthly, QStringLiteral("startDate > %@"), {dateArgument(yearEnd)});
    const Date monthEnd = monthlies.isEmpty() ? Date() : endDateOf(monthlies.last());
    m_summariesByProductId = groupByProduct({weekliesAndDailiesAfterDate(laterOf(yearEnd, monthEnd)), monthlies, yearlies});
}

void TVKSimpleSummaryCalculator::oldStyleCalculation() {
    const TVKSummaryList weeklies = fetchSummaries(kWeekly);
    const Date weekStart = weeklies.isEmpty() ? Date() : startDateOf(weeklies.first());
    const Date weekEnd = weeklies.isEmpty() ? Date() : endDateOf(weeklies.last());
    const TVKSummaryList dailies =
        (!weekStart.isNull() && !weekEnd.isNull())
            ? fetchSummaries(kDaily, QStringLiteral("endDate < %@ OR endDate > %@"),
                             {dateArgument(weekStart), dateArgument(weekEnd)})
            : fetchSummaries(kDaily);
    const Date earliestStart = earlierOf(weekStart, dailies.isEmpty() ? Date() : startDateOf(dailies.first()));
    TVKSummaryList financials, frees;
    if (!earliestStart.isNull()) {
        financials = fetchSummaries(kMonthlyFinancial, QStringLiteral("endDate < %@"), {dateArgument(earliestStart)});
        frees = fetchSummaries(kMonthlyFree, QStringLiteral("endDate < %@"), {dateArgument(earliestStart)});
    } else {
        financials = fetchSummaries(kMonthlyFinancial);
        frees = fetchSummaries(kMonthlyFree);
    }
    m_summariesByProductId = groupByProduct({dailies, weeklies, financials, frees});
}

TVKSummaryList TVKSimpleSummaryCalculator::weekliesAndDailiesAfterDate(const Date& date) const {
    const TVKSummaryList weeklies = date.isNull()
                                        ? fetchSummaries(kWeekly)
                                        : fetchSummaries(kWeekly, QStringLiteral("startDate > %@"), {dateArgument(date)});
    TVKSummaryList dailies;
    if (!weeklies.isEmpty()) {
        const Date weekStart = startDateOf(weeklies.first());
        const Date weekEnd = endDateOf(weeklies.last());
        if (!date.isNull() && kxf_daysTo(date, weekStart, tvk_pacificUSCalendar()) > 1)
            dailies = fetchSummaries(kDaily, QStringLiteral("startDate > %@ AND (startDate < %@ OR startDate > %@)"),
                                     {dateArgument(date), dateArgument(weekStart), dateArgument(weekEnd)});
        else
            dailies = fetchSummaries(kDaily, QStringLiteral("startDate > %@"), {dateArgument(weekEnd)});
    } else if (!date.isNull()) {
        dailies = fetchSummaries(kDaily, QStringLiteral("startDate > %@"), {dateArgument(date)});
    } else {
        dailies = fetchSummaries(kDaily);
    }
    return weeklies + dailies;
}

QSet<Date> TVKSimpleSummaryCalculator::datesHandledByMonthlies(const TVKSummaryList& summaries,
                                                               const platform::Calendar& calendar,
                                                               const QSet<Date>& unhandledDates) {
    // Grouped by start date, in the order the start dates first appear.
    QList<Date> starts;
    QHash<Date, Date> firstEndByStart;
    for (const auto& summary : summaries) {
        const Date start = startDateOf(summary);
        if (firstEndByStart.contains(start)) continue;
        starts.append(start);
        firstEndByStart.insert(start, endDateOf(summary));
    }
    QSet<Date> handled;
    for (const Date& start : starts) {
        const auto days = tvk_setOfDatesWithStartDate(calendar, start, firstEndByStart.value(start));
        if (days && days->intersects(unhandledDates)) handled.insert(start);
    }
    return handled;
}
