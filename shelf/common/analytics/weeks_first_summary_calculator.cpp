/*
 * Decides which monthly, weekly and daily summaries count for each product, and keeps the outcome
 * in a paid and a free view. loadSummaries fetches the weeklies, then the dailies after them, then
 * the monthlies up to where those begin; the order matters because each limit is read from lists
 * already loaded. The views are then layered from these lists, and weeks that straddle the end of
 * the monthly figures are replaced by TVKReportSummaryStub objects carrying a share of the week.
 * summariesForProductID only looks up the finished views.
 */
#include "shelf/common/analytics/weeks_first_summary_calculator.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_product.h"
#include "platform/foundation/variant_number.h"

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

const QString kMonthly = QStringLiteral("TVKMonthlySummary");
const QString kMonthlyFree = QStringLiteral("TVKMonthlyFreeSummary");
const QString kWeekly = QStringLiteral("TVKWeeklySummary");
const QString kDaily = QStringLiteral("TVKDailySummary");

// Each name here must also be known to unitField, and each revenue name below to revenueField,
// because clipWeekliesTo dereferences the returned pointer without a check.
const QStringList kUnitKeys = {"educationalUnits", "freeUnits", "giftRedemptions", "gifts",      "paidUnits",
                               "promoUnits",       "refunds",   "upgrades",        "totalUnits", "totalUnitsWithRevenue"};
const QStringList kRevenueKeys = {"educationalRevenueInUSD", "giftRedemptionRevenueInUSD", "giftRevenueInUSD",
                                  "paidUnitRevenueInUSD",    "refundRevenueInUSD",         "totalRevenueInUSD"};

// An absent figure becomes an invalid QVariant, which keeps it distinct from a reported 0.
QVariant optionalValue(const std::optional<qint64>& v) { return v ? QVariant::fromValue(*v) : QVariant(); }
QVariant optionalValue(const std::optional<Decimal>& v) { return v ? QVariant::fromValue(*v) : QVariant(); }

// Returns a pointer into the stub so that one table of names serves both reading in valueForKey
// and writing in clipWeekliesTo; nullptr means the name is no unit figure.
std::optional<qint64>* unitField(TVKReportSummaryStub& s, const QString& key) {
    if (key == u"educationalUnits") return &s.educationalUnits;
    if (key == u"freeUnits") return &s.freeUnits;
    if (key == u"giftRedemptions") return &s.giftRedemptions;
    if (key == u"gifts") return &s.gifts;
    if (key == u"paidUnits") return &s.paidUnits;
    if (key == u"promoUnits") return &s.promoUnits;
    if (key == u"refunds") return &s.refunds;
    if (key == u"upgrades") return &s.upgrades;
    if (key == u"totalUnits") return &s.totalUnits;
    if (key == u"totalUnitsWithRevenue") return &s.totalUnitsWithRevenue;
    return nullptr;
}

std::optional<Decimal>* revenueField(TVKReportSummaryStub& s, const QString& key) {
    if (key == u"educationalRevenueInUSD") return &s.educationalRevenueInUSD;
    if (key == u"giftRedemptionRevenueInUSD") return &s.giftRedemptionRevenueInUSD;
    if (key == u"giftRevenueInUSD") return &s.giftRevenueInUSD;
    if (key == u"paidUnitRevenueInUSD") return &s.paidUnitRevenueInUSD;
    if (key == u"refundRevenueInUSD") return &s.refundRevenueInUSD;
    if (key == u"totalRevenueInUSD") return &s.totalRevenueInUSD;
    return nullptr;
}

// An absent figure counts 0.
Decimal decimalOf(const QVariant& value) { return platform::decimalOfNumber(value).value_or(Decimal()); }

TVKSummaryList startingOnOrAfter(const TVKSummaryList& summaries, const Date& date) {
    TVKSummaryList out;
    for (const auto& s : summaries)
        if (s->valueForKey(QStringLiteral("startDate")).value<Date>() >= date) out.append(s);
    return out;
}

}  // namespace

QVariant TVKReportSummaryStub::valueForKey(const QString& key) const {
    // The field lookups take a mutable stub, but only copies of the values leave this method, so
    // the object is not changed.
    auto& self = const_cast<TVKReportSummaryStub&>(*this);
    if (auto* field = unitField(self, key)) return optionalValue(*field);
    if (auto* field = revenueField(self, key)) return optionalValue(*field);
    if (key == u"startDate") return startDate.isNull() ? QVariant() : QVariant::fromValue(startDate);
    if (key == u"endDate") return endDate.isNull() ? QVariant() : QVariant::fromValue(endDate);
    if (key == u"product") return platform::objectVariant(product);
    return {};
}

TVKWeeksFirstSummaryCalculator::TVKWeeksFirstSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account)
    : TVKSummaryCalculator(account) {
    // While the base constructor runs, a virtual call does not yet reach this class's overrides;
    // in this body it does.
    buildCache();
}

bool TVKWeeksFirstSummaryCalculator::hasSummaries() const {
    return !m_dailySummaries.isEmpty() || !m_weeklySummaries.isEmpty() || !m_monthlySummaries.isEmpty() ||
           !m_monthlyFreeSummaries.isEmpty();
}

TVKSummaryList TVKWeeksFirstSummaryCalculator::summariesForProductID(const ObjectId& productId, int calculationType) const {
    // Any type other than the free one gets the paid view, and an unknown product gets an empty
    // list.
    const auto& view = calculationType == TVKCalculationTypeFree ? m_freeSummariesByProductId : m_paidSummariesByProductId;
    return view.value(productId);
}

Date TVKWeeksFirstSummaryCalculator::lastWeeklyDate() const {
    // Takes the last element as the latest week, so the list must be in ascending date order;
    // breakDate relies on the same order through first().
    return m_weeklySummaries.isEmpty() ? Date() : endDateOf(m_weeklySummaries.last());
}

Date TVKWeeksFirstSummaryCalculator::breakDate() const {
    // A null date marks an empty list, and a null result is read by the callers as having neither
    // weeklies nor dailies.
    return earlierOf(m_dailySummaries.isEmpty() ? Date() : startDateOf(m_dailySummaries.first()),
                     m_weeklySummaries.isEmpty() ? Date() : startDateOf(m_weeklySummaries.first()));
}

void TVKWeeksFirstSummaryCalculator::loadSummaries() {
    // Fetched first, because lastWeeklyDate reads this list to limit the dailies to those starting
    // after the last week.
    m_weeklySummaries = fetchSummaries(kWeekly);
    m_dailySummaries = hasWeeklies()
                           ? fetchSummaries(kDaily, QStringLiteral("startDate > %@"), {QVariant::fromValue(lastWeeklyDate())})
                           : fetchSummaries(kDaily);
    // Needs both lists loaded. The limit compares only the start of a month, so with a break on 10
    // March the month starting 1 March is still taken; it can reach past the break, which is why
    // weeks and days are cut back at its end later.
    const Date breakAt = breakDate();
    if (!breakAt.isNull()) {
        m_monthlySummaries = fetchSummaries(kMonthly, QStringLiteral("startDate <= %@"), {QVariant::fromValue(breakAt)});
        m_monthlyFreeSummaries = fetchSummaries(kMonthlyFree, QStringLiteral("startDate <= %@"), {QVariant::fromValue(breakAt)});
    } else {
        m_monthlySummaries = fetchSummaries(kMonthly);
        m_monthlyFreeSummaries = fetchSummaries(kMonthlyFree);
    }
    cacheSummariesByProductIdAndCalculationType();
}

void TVKWeeksFirstSummaryCalculator::cacheSummariesByProductIdAndCalculationType() {
    const Date monthEnd = m_monthlySummaries.isEmpty() ? Date() : endDateOf(m_monthlySummaries.last());
    // The monthly figures take precedence up to monthEnd: weeks crossing it are clipped and
    // dailies starting before it are left out.
    if (!monthEnd.isNull())
        m_paidSummariesByProductId =
            groupByProduct({m_monthlySummaries, clipWeekliesTo(monthEnd), startingOnOrAfter(m_dailySummaries, monthEnd)});
    else m_paidSummariesByProductId = groupByProduct({m_monthlySummaries, m_weeklySummaries, m_dailySummaries});

    const Date breakAt = breakDate();
    if (breakAt.isNull()) {
        m_freeSummariesByProductId = groupByProduct({m_monthlySummaries, m_monthlyFreeSummaries});
        return;
    }
    // When the weeklies or dailies begin before the cutoff, the monthly free summaries are not
    // used and both views are the same.
    if (breakAt < monthlyFreeCutoffDate()) {
        m_freeSummariesByProductId = m_paidSummariesByProductId;
        return;
    }
    // Products without a monthly free summary keep this list; the loop below replaces it for each
    // product that has one.
    TVKSummariesByProduct base = groupByProduct({m_monthlySummaries, m_weeklySummaries, m_dailySummaries});
    if (m_monthlyFreeSummaries.isEmpty()) {
        m_freeSummariesByProductId = base;
        return;
    }
    // One end date, that of the last free month, clips the weeks of all products alike.
    const Date freeEnd = endDateOf(m_monthlyFreeSummaries.last());
    const TVKSummariesByProduct layered = groupByProduct(
        {m_monthlySummaries, m_monthlyFreeSummaries, clipWeekliesTo(freeEnd), startingOnOrAfter(m_dailySummaries, freeEnd)});
    for (const auto& free : m_monthlyFreeSummaries) {
        const ObjectId id = productIdOf(free);
        // A product with several free months is replaced several times by the same layered list,
        // which does no harm.
        base.insert(id, layered.value(id));
    }
    m_freeSummariesByProductId = base;
}

// Weeks starting on or after the date are kept whole. A week that starts earlier but ends after it
// is replaced by a stub for the days following the date, and one that ends by the date is dropped.
TVKSummaryList TVKWeeksFirstSummaryCalculator::clipWeekliesTo(const Date& date) const {
    if (m_weeklySummaries.isEmpty()) return {};
    TVKSummaryList earlier, kept;
    for (const auto& week : m_weeklySummaries) (startDateOf(week) < date ? earlier : kept).append(week);
    if (earlier.isEmpty()) return kept;

    const platform::Calendar calendar = tvk_pacificUSCalendar();
    // The days from the date to the first kept week; with every week starting
    // before the date there is no such week, and each straddling week is measured
    // to the day after its own end instead, so its days after the date still count.
    const bool measureToOwnEnd = kept.isEmpty();
    // A gap of at most one day means the first kept week begins no later than the day after the
    // date, so no days are left for a stub and the earlier weeks can go.
    if (!measureToOwnEnd && kxf_daysTo(date, startDateOf(kept.first()), calendar) <= 1) return kept;

    const Date stubStart = kxf_dateByAddingDays(date, 1, calendar);
    TVKSummaryList stubs;
    for (const auto& week : earlier) {
        const Date weekEnd = endDateOf(week);
        if (!(weekEnd > date)) continue;
        const qint64 days =
            measureToOwnEnd ? kxf_daysTo(date, weekEnd, calendar) + 1 : kxf_daysTo(date, startDateOf(kept.first()), calendar);
        // With days at 1 or less the share would be zero or negative, so no stub is made.
        if (days <= 1) continue;
        // days also counts the step onto the first day after the date, hence the minus 1. For a
        // date of 31 March and a next week starting 6 April, days is 6, leaving 1 to 5 April: 5/7
        // of the week, so 70 units become 50.
        const Decimal fraction = Decimal::fromInt64(days - 1) / Decimal::fromInt64(7);
        auto stub = std::make_shared<TVKReportSummaryStub>();
        // Each unit figure is rounded by itself, so a total may differ from the sum of its parts:
        // at 5/7, one paid and one free unit each round to 1, while their total of 2 becomes 1.43
        // and rounds to 1. Absent figures stay absent.
        for (const QString& key : kUnitKeys) {
            const QVariant value = week->valueForKey(key);
            if (!value.isValid()) continue;
            *unitField(*stub, key) = decimalOf(value).times(fraction).roundedToScale(0, platform::RoundingMode::Plain).toInt64();
        }
        // Revenue keeps its fraction and is not rounded.
        for (const QString& key : kRevenueKeys) {
            const QVariant value = week->valueForKey(key);
            if (!value.isValid()) continue;
            *revenueField(*stub, key) = decimalOf(value) * fraction;
        }
        stub->startDate = stubStart;
        stub->endDate = weekEnd;
        // The cast leaves product null when the value holds no TVKProduct.
        stub->product = std::dynamic_pointer_cast<TVKProduct>(
            platform::store::managedObjectFromVariant(week->valueForKey(QStringLiteral("product"))));
        stubs.append(stub);
    }
    // The stubs start before the kept weeks, so putting them first keeps the list in date order.
    return stubs + kept;
}
