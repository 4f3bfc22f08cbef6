/*
 * Selects, product by product, which stored report summaries make up an account's history, so that
 * a shorter report is used only where the preferred ones leave a gap. Making a calculator triggers
 * buildCache, which runs loadSummaries once and fills two tables, one for units and one for
 * revenue; lookups then read those tables. Each table is built from layers: fetch a report type,
 * keep what the TVKSummaryCoverage leaves open, add the kept summaries to the coverage, then go on
 * to the next type. The order of these steps decides which report wins, so a layer must be added
 * before the next one is filtered.
 */
#include "common/analytics/summary_calculator.h"

#include "common/model/report_dates.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/calendar.h"

#include <algorithm>
#include <optional>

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

// A QList of managed objects does not convert to a QList of their key-value face, so the pointers
// are converted one by one; the summaries themselves are shared, not copied.
TVKSummaryList asSummaries(const ManagedObjectList& objects) {
    TVKSummaryList out;
    out.reserve(objects.size());
    for (const auto& object : objects) out.append(object);
    return out;
}

}  // namespace

// --- TVKSummaryCalculator ---

TVKSummaryCalculator::TVKSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account,
                                           const std::optional<ProductIds>& products)
    : m_account(account) {
    // Without an account the context stays null and the ids empty, and the fetches below then
    // answer with empty results.
    if (!account) return;
    if (auto* context = account->context()) m_context = context->shared_from_this();
    // An absent list means all products of the account, while a list that is given but empty is
    // taken literally and matches no product. The account's products are read here only in the
    // first case.
    m_productIds = products ? *products : accountProductsArgument().value<ProductIds>();
}

TVKSummaryCalculator::~TVKSummaryCalculator() = default;

void TVKSummaryCalculator::buildCache() {
    if (m_cacheBuilt) return;
    // Set before loading, so a nested call returns at once. It also means that a layer whose fetch
    // failed stays empty for the life of this calculator.
    m_cacheBuilt = true;
    loadSummaries();
}

QVariant TVKSummaryCalculator::productsArgument() const { return QVariant::fromValue(m_productIds); }

// Collects the ids on first use and keeps them, so products added to the account later are not
// seen by this calculator. Null products are skipped.
QVariant TVKSummaryCalculator::accountProductsArgument() const {
    if (!m_accountProductIds) {
        ProductIds ids;
        if (m_account)
            for (const auto& product : m_account->products())
                if (product) ids.append(product->objectId());
        m_accountProductIds = std::move(ids);
    }
    return QVariant::fromValue(*m_accountProductIds);
}

TVKSummaryList TVKSummaryCalculator::fetchSummaries(const QString& entityName, const QString& condition,
                                                    const QVariantList& arguments) const {
    if (!m_context) return {};
    // The parentheses keep an OR inside the condition from escaping the product filter. A
    // condition of "startDate >= %@" becomes "product in %@ AND (startDate >= %@)"; arg() replaces
    // only %1 and leaves each %@ for the predicate parser.
    const QString format =
        condition.isEmpty() ? QStringLiteral("product in %@") : QStringLiteral("product in %@ AND (%1)").arg(condition);
    // The products fill the first %@, so they must precede the condition's own arguments.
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
    // The key is the exact instant: two times on the same day are fetched and stored separately.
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
    // An empty result is stored too, so a date without daily summaries is not fetched again.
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

// Null comes back only when both dates are null; layeringOf relies on this to ask whether either
// report type exists.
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

// Summaries without a product are not dropped but gathered under the default id. The order of the
// lists matters to the groups: they are joined, not sorted by date.
TVKSummariesByProduct TVKSummaryCalculator::groupByProduct(const QList<TVKSummaryList>& lists) {
    TVKSummariesByProduct out;
    for (const auto& list : lists)
        for (const auto& summary : list) out[productIdOf(summary)].append(summary);
    return out;
}

// A missing value gives a null Date as well, so callers cannot tell a null summary from one
// without a start.
Date TVKSummaryCalculator::startDateOf(const TVKSummaryPtr& summary) {
    return summary ? summary->valueForKey(QStringLiteral("startDate")).value<Date>() : Date();
}

Date TVKSummaryCalculator::endDateOf(const TVKSummaryPtr& summary) {
    return summary ? summary->valueForKey(QStringLiteral("endDate")).value<Date>() : Date();
}

// --- TVKSummaryCoverage ---

namespace {
std::optional<std::pair<double, double>> spanOf(const TVKSummaryPtr& summary) {
    if (!summary) return std::nullopt;
    const Date start = summary->valueForKey(QStringLiteral("startDate")).value<Date>();
    const Date end = summary->valueForKey(QStringLiteral("endDate")).value<Date>();
    if (start.isNull() || end.isNull()) return std::nullopt;
    // An end before the start is raised to the start: 1000 to 900 becomes the single point 1000 to
    // 1000. A reversed span would upset the search and the merging, which expect first <= second.
    return std::pair{start.referenceSeconds(), std::max(start.referenceSeconds(), end.referenceSeconds())};
}
}  // namespace

// Worked in days, with spans 0-6 and 14-20: a summary of 7-13 finds 0-6 as the last span starting
// by day 13, and 6 < 7 leaves it open. A summary of 5-8 finds the same span, and 6 >= 5 makes it
// covered, although days 7 and 8 are free.
bool TVKSummaryCoverage::covers(const TVKSummaryPtr& summary) const {
    const auto span = spanOf(summary);
    if (!span) return false;
    const auto found = m_spans.constFind(TVKSummaryCalculator::productIdOf(summary));
    if (found == m_spans.constEnd()) return false;
    const auto& spans = found.value();
    // The last span starting on or before the summary's end is the only one that can
    // reach into it: the spans are disjoint and sorted.
    auto after = std::upper_bound(spans.begin(), spans.end(), span->second,
                                  [](double end, const std::pair<double, double>& s) { return end < s.first; });
    // If every span starts after the summary's end, the search stops at the beginning and there is
    // no earlier span to look at. Both comparisons include equality, so sharing a single day
    // counts as covered.
    return after != spans.begin() && std::prev(after)->second >= span->first;
}

TVKSummaryList TVKSummaryCoverage::uncovered(const TVKSummaryList& layer) const {
    TVKSummaryList out;
    for (const auto& summary : layer)
        if (!covers(summary)) out.append(summary);
    return out;
}

// Appends all spans first and then sorts and merges once per product that changed. This restores
// the disjoint, sorted lists that the binary search in covers() depends on.
void TVKSummaryCoverage::add(const TVKSummaryList& layer) {
    QSet<platform::store::ObjectId> touched;
    for (const auto& summary : layer) {
        const auto span = spanOf(summary);
        if (!span) continue;
        const auto product = TVKSummaryCalculator::productIdOf(summary);
        m_spans[product].append(*span);
        touched.insert(product);
    }
    for (const auto& product : touched) {
        auto& spans = m_spans[product];
        std::sort(spans.begin(), spans.end());
        QList<std::pair<double, double>> merged;
        for (const auto& span : spans) {
            // The maximum is needed because a span can lie inside the one before: 0-30 followed by
            // 7-13 must stay 0-30. Spans that share a day merge, so 0-6 and 6-9 become 0-9, while
            // 0-6 and 7-13 stay apart.
            if (!merged.isEmpty() && span.first <= merged.last().second)
                merged.last().second = std::max(merged.last().second, span.second);
            else merged.append(span);
        }
        spans = merged;
    }
}

// --- TVKSimpleSummaryCalculator ---

TVKSimpleSummaryCalculator::TVKSimpleSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account,
                                                       const std::optional<ProductIds>& products)
    : TVKSummaryCalculator(account, products) {
    buildCache();
}

TVKSimpleSummaryCalculator::TVKSimpleSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account,
                                                       const ProductIds& products, Layering layering)
    : TVKSummaryCalculator(account, products), m_layering(layering) {
    // The layering is already set by the initialiser list at this point, so the load uses it and
    // makes no account-wide queries of its own.
    buildCache();
}

TVKSimpleSummaryCalculator::Layering TVKSimpleSummaryCalculator::layeringForAccount(
    const std::shared_ptr<TVKConnectAccount>& account) {
    auto* context = account ? account->context() : nullptr;
    // The same answer that layeringOf reaches without a context, given before the products are
    // read.
    if (!context) return Layering::WeeksAndDays;
    QList<ObjectId> ids;
    for (const auto& product : account->products())
        if (product) ids.append(product->objectId());
    return layeringOf(context->shared_from_this(), QVariant::fromValue(ids));
}

TVKSimpleSummaryCalculator::Layering TVKSimpleSummaryCalculator::layering() const {
    // First asked during loading and then kept, so the two account-wide queries run at most once
    // per calculator, and not at all when the layering was passed in.
    if (!m_layering) m_layering = layeringOf(context(), accountProductsArgument());
    return *m_layering;
}

TVKSimpleSummaryCalculator::Layering TVKSimpleSummaryCalculator::layeringOf(
    const std::shared_ptr<platform::store::ManagedObjectContext>& context, const QVariant& accountProducts) {
    // One yearly or monthly summary with an end date, for any product of the account, is enough.
    // With no yearlies and a latest monthly end of 30 April, laterOf returns 30 April and years
    // and months are chosen. A failed query counts as no date.
    const bool longReports =
        !laterOf(latestEndDate(context, kYearly, accountProducts), latestEndDate(context, kMonthly, accountProducts)).isNull();
    return longReports ? Layering::YearsAndMonths : Layering::WeeksAndDays;
}

bool TVKSimpleSummaryCalculator::hasSummaries() const { return !m_summariesByProductId.isEmpty(); }

TVKSummaryList TVKSimpleSummaryCalculator::summariesForProductID(const ObjectId& productId, int calculationType) const {
    const auto& table = calculationType == TVKCalculationTypeRevenue ? m_revenueSummariesByProductId : m_summariesByProductId;
    return table.value(productId);
}

void TVKSimpleSummaryCalculator::loadSummaries() {
    // Revenue uses a coverage of its own and the same layers for every account; the layering
    // affects the unit table only.
    loadRevenueSummaries();
    if (layering() == Layering::YearsAndMonths) normalCalculation();
    else oldStyleCalculation();
}

Date TVKSimpleSummaryCalculator::latestEndDate(const std::shared_ptr<platform::store::ManagedObjectContext>& context,
                                               const QString& entityName, const QVariant& accountProducts) {
    // Sorted in a fetch rather than aggregated by the store, so that summaries this
    // context has not saved yet count too.
    if (!context) return {};
    platform::store::FetchRequest request;
    request.entityName = entityName;
    // Account-wide: every group of products must take the same road.
    request.predicate = *platform::store::Predicate::parse(QStringLiteral("product in %@ AND endDate != nil"), {accountProducts});
    // Descending order with a limit of one makes the first row the latest. Rows without an end
    // date are excluded by the predicate, so they cannot take that one place.
    request.sortDescriptors = {{QStringLiteral("endDate"), false, false}};
    request.fetchLimit = 1;
    platform::Error error;
    const auto found = tvk_executeFetchRequest(context, request, &error);
    if (!found) {
        qWarning("Error fetching the latest %s: %s", qPrintable(entityName), qPrintable(error.localizedDescription()));
        return {};
    }
    return found->isEmpty() ? Date() : endDateOf(found->first());
}

// Monthly financial reports are taken whole, then weeks and days fill the rest. If March is
// covered, a week from 30 March to 5 April is refused because it touches March, and the daily
// reports for 1 to 5 April are taken in its place.
void TVKSimpleSummaryCalculator::loadRevenueSummaries() {
    TVKSummaryCoverage coverage;
    const TVKSummaryList financials = fetchSummaries(kMonthlyFinancial);
    coverage.add(financials);
    m_revenueSummariesByProductId = groupByProduct({uncoveredWeekliesAndDailies(coverage), financials});
}

void TVKSimpleSummaryCalculator::normalCalculation() {
    TVKSummaryCoverage coverage;
    const TVKSummaryList yearlies = fetchSummaries(kYearly);
    coverage.add(yearlies);
    // Months before the first year and inside a year that lacks the product count too.
    const TVKSummaryList monthlies = fetchUncovered(kMonthly, coverage);
    // Must happen before the weeks are chosen, otherwise weeks inside these months would be
    // counted a second time.
    coverage.add(monthlies);
    m_summariesByProductId = groupByProduct({uncoveredWeekliesAndDailies(coverage), monthlies, yearlies});
}

// Here the weeks come first and the days fill in around them. A month is taken only for a product
// that has no chosen week or day touching it.
void TVKSimpleSummaryCalculator::oldStyleCalculation() {
    TVKSummaryCoverage coverage;
    const TVKSummaryList weeklies = fetchSummaries(kWeekly);
    coverage.add(weeklies);
    const TVKSummaryList dailies = fetchUncovered(kDaily, coverage);
    coverage.add(dailies);
    // The monthly financial and free reports hold different units of the same
    // months: one layer, both measured against the weeks and days only.
    const TVKSummaryList financials = fetchUncovered(kMonthlyFinancial, coverage);
    // Adding the financials to the coverage before this line would shut out the free units of the
    // same months.
    const TVKSummaryList frees = fetchUncovered(kMonthlyFree, coverage);
    m_summariesByProductId = groupByProduct({dailies, weeklies, financials, frees});
}

// Changes the caller's coverage, which must already hold the longer reports. Weeks are added
// before the days are filtered, so a day inside a chosen week is not taken again. The result holds
// all weeks and then all days, not one sequence by date.
TVKSummaryList TVKSimpleSummaryCalculator::uncoveredWeekliesAndDailies(TVKSummaryCoverage& coverage) const {
    const TVKSummaryList weeklies = fetchUncovered(kWeekly, coverage);
    coverage.add(weeklies);
    const TVKSummaryList dailies = fetchUncovered(kDaily, coverage);
    coverage.add(dailies);
    return weeklies + dailies;
}

// Looks only at the products this calculator loads, unlike latestEndDate, which spans the account.
// The sort direction picks the end: ascending for the first start date, descending for the last.
Date TVKSimpleSummaryCalculator::boundaryStartDate(const QString& entityName, bool latest) const {
    if (!context()) return {};
    platform::store::FetchRequest request;
    request.entityName = entityName;
    request.predicate =
        *platform::store::Predicate::parse(QStringLiteral("product in %@ AND startDate != nil"), {productsArgument()});
    request.sortDescriptors = {{QStringLiteral("startDate"), !latest, false}};
    request.fetchLimit = 1;
    platform::Error error;
    const auto found = tvk_executeFetchRequest(context(), request, &error);
    if (!found) {
        qWarning("Error fetching the bounds of %s: %s", qPrintable(entityName), qPrintable(error.localizedDescription()));
        return {};
    }
    return found->isEmpty() ? Date() : startDateOf(found->first());
}

TVKSummaryList TVKSimpleSummaryCalculator::fetchUncovered(const QString& entityName, const TVKSummaryCoverage& coverage) const {
    const Date first = boundaryStartDate(entityName, false);
    const Date last = boundaryStartDate(entityName, true);
    // Null bounds mean that there are no dated summaries or that a bounds query failed; either way
    // the layer is empty.
    if (first.isNull() || last.isNull()) return {};
    constexpr double kWindow = 120 * 86400.0;
    TVKSummaryList out;
    // The windows are half-open and meet exactly, so each start date falls into one of them. With
    // starts from day 0 to day 240, they open at days 0, 120 and 240; the last runs only because
    // the test is <=, and without it the summary of day 240 would be lost.
    for (Date from = first; from <= last; from = from.addingSeconds(kWindow)) {
        const TVKSummaryList window = fetchSummaries(entityName, QStringLiteral("startDate >= %@ AND startDate < %@"),
                                                     {dateArgument(from), dateArgument(from.addingSeconds(kWindow))});
        // The coverage stays unchanged during the loop, so summaries of this layer are not
        // measured against each other, even across windows. As windows advance and each is sorted,
        // the whole result is sorted too.
        out.append(coverage.uncovered(window));
    }
    return out;
}

QSet<Date> TVKSimpleSummaryCalculator::datesHandledByMonthlies(const TVKSummaryList& summaries,
                                                               const platform::Calendar& calendar,
                                                               const QSet<Date>& unhandledDates) {
    // Grouped by start date, in the order the start dates first appear.
    QList<Date> starts;
    QHash<Date, Date> firstEndByStart;
    for (const auto& summary : summaries) {
        const Date start = startDateOf(summary);
        // The first summary with a given start sets the end for its group; later ones with another
        // end are ignored, so the order of the input can matter.
        if (firstEndByStart.contains(start)) continue;
        starts.append(start);
        firstEndByStart.insert(start, endDateOf(summary));
    }
    QSet<Date> handled;
    for (const Date& start : starts) {
        const auto days = tvk_setOfDatesWithStartDate(calendar, start, firstEndByStart.value(start));
        // What goes into the result is the group's start, not the days that matched. For a group
        // from 1 to 31 March and an unhandled 15 March, the set receives 1 March. A group whose
        // days cannot be worked out is left out.
        if (days && days->intersects(unhandledDates)) handled.insert(start);
    }
    return handled;
}
