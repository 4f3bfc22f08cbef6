/*
 * Condenses stored rankings into one row per ranking list, holding the rank at the end of a range
 * and the places gained. The entry point groups the rankings by list, buckets each group by time
 * point in a sorted map, marks the edges of the range with empty lists and hands the map to a step
 * that reads just its first and last entries. The markers must therefore be in place before the
 * summary is made. The remaining methods look up names from the identity fields copied out of a
 * template ranking, or order finished rows for display.
 */
#include "common/analytics/plots/ranking_summary.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/catalogue/product_category.h"
#include "common/catalogue/store_front.h"

#include <QCoreApplication>
#include <QHash>
#include <QDebug>

using platform::Date;

// Copies what identifies the list but not the template's own rank, so one ranking can stand for
// its whole group.
TVKAppRankingSummary::TVKAppRankingSummary(const TVKRanking& templateRanking, qint64 rank, std::optional<qint64> change)
    : m_productId(templateRanking.productId()),
      m_genreId(templateRanking.genreId()),
      m_countryIdentifier(templateRanking.countryIdentifier()),
      m_saleType(templateRanking.saleType()),
      m_appType(templateRanking.appType()),
      m_rank(rank),
      m_change(change) {}

QList<TVKAppRankingSummary> TVKAppRankingSummary::rankingSummariesFromRankings(const Rankings& rankings, const Date& start,
                                                                               const Date& end, bool includeTransient) {
    // The hash has no dependable order, so this list remembers in which order the ids first
    // appeared.
    QStringList order;
    QHash<QString, Rankings> groups;
    for (const auto& r : rankings) {
        if (!r) continue;
        const QString id = r->rankingId();
        auto found = groups.find(id);
        if (found == groups.end()) {
            order << id;
            found = groups.insert(id, {});
        }
        found->append(r);
    }
    // The range ends and the ranking dates are all cut with this same calendar. Keys are compared
    // exactly, so a different cut on one side would put a marker beside the ranking it should
    // match.
    const platform::Calendar la = tvk_losAngelesCalendar();
    const Date from = kxf_dateByDroppingMinutesWithCalendar(start, la);
    const Date to = kxf_dateByDroppingMinutesWithCalendar(end, la);
    QList<TVKAppRankingSummary> out;
    for (const QString& id : order) {
        // value() returns a temporary, which the const reference keeps alive for this pass of the
        // loop.
        const Rankings& group = groups.value(id);
        RankingsByDate byDate;
        for (const auto& r : group) byDate[kxf_dateByDroppingMinutesWithCalendar(r->date(), la)].append(r);
        // A group is created just before its first ranking is appended, so it is never empty here.
        const TVKRanking& templateRanking = *group.first();
        if (includeTransient) {
            dateFillWithFirstRank(templateRanking, byDate, from, to);
        } else {
            // Without markers, a product ranked only midweek would have its midweek rankings taken
            // for the start and end of the range. Rankings already present at an edge are kept.
            // The map is sorted by date, so a ranking from before the start would still come
            // first; callers pass rankings that lie within the range.
            if (!byDate.contains(from)) byDate.insert(from, {});
            if (!byDate.contains(to)) byDate.insert(to, {});
        }
        if (auto summary = summaryForRankingsByDate(byDate, templateRanking, includeTransient)) out << *summary;
    }
    return out;
}

void TVKAppRankingSummary::dateFillWithFirstRank(const TVKRanking& templateRanking, RankingsByDate& rankingsByDate,
                                                 const Date& start, const Date& end) {
    const platform::Calendar la = tvk_losAngelesCalendar();
    // A template without an entity is treated as daily.
    const bool hourly = templateRanking.entity() && templateRanking.entity()->name().endsWith(QLatin1String("Hour"));
    const auto series = hourly ? tvk_arrayOfHoursWithStartDate(la, start, end) : tvk_arrayOfDatesWithStartDate(la, start, end);
    // When no series can be made, the map is left as it is.
    for (const Date& d : series.value_or(QList<Date>()))
        if (!rankingsByDate.contains(d)) rankingsByDate.insert(d, {});
}

std::optional<TVKAppRankingSummary> TVKAppRankingSummary::summaryForRankingsByDate(const RankingsByDate& rankingsByDate,
                                                                                   const TVKRanking& templateRanking,
                                                                                   bool includeTransient) {
    if (rankingsByDate.isEmpty()) return std::nullopt;
    // With a single time point, both references name the same list, and the change comes out as 0.
    const Rankings& firstList = rankingsByDate.first();
    const Rankings& lastList = rankingsByDate.last();
    // Plain flags and values: an optional here draws a false "may be used uninitialized" at -O1.
    const bool hasFirst = !firstList.isEmpty(), hasLast = !lastList.isEmpty();
    // If several rankings share a time point, the one that came first in the input counts.
    const qint64 first = hasFirst ? firstList.first()->rank().value_or(0) : 0;
    const qint64 last = hasLast ? lastList.first()->rank().value_or(0) : 0;
    // A smaller rank is better, so the old rank minus the new one is positive for a climb: from 12
    // to 5 gives 7.
    if (hasFirst && hasLast) return TVKAppRankingSummary(templateRanking, last, first - last);
    // Leaving the chart counts as falling to its end: from 30 to unranked gives rank 0 and change
    // 30 - 400 = -370.
    if (hasFirst) return TVKAppRankingSummary(templateRanking, 0, first - kChartLength);
    // Entering at 25 gives change 400 - 25 = 375. Rank and change then add up to 400, which is
    // what addedToChart() tests.
    if (hasLast) return TVKAppRankingSummary(templateRanking, last, kChartLength - last);
    // Neither edge has a ranking. With transient lists wanted, the product still gets a row, with
    // rank 0 and no change.
    if (includeTransient) return TVKAppRankingSummary(templateRanking, 0, 0);
    return std::nullopt;
}

// A newly charted product shows a text, because its change only measures the distance from place
// 400. A missing change reads as 0.
QString TVKAppRankingSummary::changeToDisplay() const {
    if (addedToChart()) return QCoreApplication::translate("TVKAppRankingSummary", " :-)");
    return QString::number(numericChange());
}

// The category is looked up on each call and can be null; the name methods then return a null
// string.
const ProductCategory* TVKAppRankingSummary::productCategory() const {
    return ProductCategory::categoryForId(m_genreId, m_appType);
}

QString TVKAppRankingSummary::categoryName() const {
    const ProductCategory* category = productCategory();
    return category ? category->name() : QString();
}

QString TVKAppRankingSummary::displayName() const {
    const ProductCategory* category = productCategory();
    return category ? category->displayNameForAppType(m_appType, m_saleType) : QString();
}

QString TVKAppRankingSummary::categoryDisplayName() const {
    // The overall list is named by its sale type alone: "Paid" becomes "Top Paid", while "Top
    // Grossing" already has the word and stays.
    if (categoryName() == QLatin1String("Top Overall")) {
        const QString prefix = m_saleType.contains(QLatin1String("Top")) ? QString() : QStringLiteral("Top ");
        return prefix + m_saleType;
    }
    return QStringLiteral("%1 \u2013 %2").arg(m_saleType, categoryName());
}

QString TVKAppRankingSummary::saleTypeDisplayName() const {
    return m_saleType == QLatin1String("Top Grossing") ? QStringLiteral("Grossing") : m_saleType;
}

// Without a country there is nothing to look up, so the result is null, and storeFrontName()
// passes that on as a null string.
const StoreFront* TVKAppRankingSummary::storeFront() const {
    return m_countryIdentifier ? StoreFront::storeFrontForCountryIdentifier(*m_countryIdentifier) : nullptr;
}

QString TVKAppRankingSummary::storeFrontName() const {
    const StoreFront* front = storeFront();
    return front ? front->name() : QString();
}

// Rebuilt from the copied fields on each call, with the category name looked up again. A null
// product id contributes a null string instead of a URI.
QString TVKAppRankingSummary::rankingId() const {
    return TVKRanking::rankingIdFor(m_productId.isNull() ? QString() : m_productId.uriRepresentation(), categoryName(), m_appType,
                                    m_saleType, m_countryIdentifier);
}

QString TVKAppRankingSummary::description() const {
    // Passing all texts in one arg() call fills the places in a single pass, so a percent sequence
    // inside the id is not taken for a placeholder. "(null)" keeps an unknown change apart from 0.
    return QStringLiteral("%1 - %2 (%3)")
        .arg(rankingId(), QString::number(m_rank), m_change ? QString::number(*m_change) : QStringLiteral("(null)"));
}

int TVKAppRankingSummary::saleTypeToPriority(const QString& saleType) {
    static const QHash<QString, int> priorities = {{QStringLiteral("NYT Fiction"), 0},
                                                   {QStringLiteral("NYT Non-Fiction"), 1},
                                                   {QStringLiteral("Paid"), 2},
                                                   {QStringLiteral("Top Grossing"), 3},
                                                   {QStringLiteral("Free"), 4}};
    const auto found = priorities.constFind(saleType);
    if (found != priorities.constEnd()) return *found;
    // This runs for each lookup, so sorting rows with an unknown type logs repeatedly.
    qWarning().noquote() << QStringLiteral("Invalid sale type %1 in ranking summary.").arg(saleType);
    return 5;
}

int TVKAppRankingSummary::compareSaleType(const TVKAppRankingSummary& other) const {
    // Equal types return before the priority lookup, so they cause no log entry.
    if (m_saleType == other.m_saleType) return 0;
    return saleTypeToPriority(m_saleType) < saleTypeToPriority(other.m_saleType) ? -1 : 1;
}

int TVKAppRankingSummary::heuristicCompare(const TVKAppRankingSummary& other) const {
    if (m_rank == other.m_rank) return compareSaleType(other);
    // Rank 0 is the smallest number but means unranked, so it must go last: 3 sorts before 0. Two
    // unranked rows were already settled by sale type above.
    if (m_rank == 0) return 1;
    if (other.m_rank == 0) return -1;
    return m_rank < other.m_rank ? -1 : 1;
}

// Overall lists come first, then the sale type priority decides, and the display name breaks the
// remaining ties.
int TVKAppRankingSummary::heuristicSaleTypeCompare(const TVKAppRankingSummary& other) const {
    const bool top = categoryName() == QLatin1String("Top Overall");
    const bool otherTop = other.categoryName() == QLatin1String("Top Overall");
    if (top != otherTop) return top ? -1 : 1;
    if (const int bySaleType = compareSaleType(other)) return bySaleType;
    const int c = categoryDisplayName().compare(other.categoryDisplayName());
    // QString::compare() promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
