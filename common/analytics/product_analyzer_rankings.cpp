// The ranking, event and ad-availability queries of the product analyzer.
#include "common/analytics/product_analyzer.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_ranking.h"
#include "common/catalogue/store_front.h"

#include "platform/foundation/calendar.h"
#include "platform/store/managed_object.h"

#include <algorithm>
#include <tuple>

using platform::Date;
using platform::store::ObjectId;
using platform::store::Predicate;
using platform::store::SortDescriptor;

namespace {

const QString kProduct = QStringLiteral("product");
const QString kCompetitiveProduct = QStringLiteral("competitiveProduct");
const QString kDate = QStringLiteral("date");

// Gives null for a null object and for one that is not a TVKRanking, so callers test the result
// and skip such objects.
std::shared_ptr<TVKRanking> rankingOf(const platform::store::ManagedObjectPtr& object) {
    return std::dynamic_pointer_cast<TVKRanking>(object);
}

// The identity of a ranking's list: what its rankingId text is made of (product,
// category, platform, chart kind, country), without writing the text for every
// ranking. The category is its stored genre id: two genres the catalogue does not
// name would share one category name, yet they are different lists.
using ListKey = std::tuple<ObjectId, QString, QString, QString, qint64, bool>;
// A ranking without a country gets 0 plus false, one whose country is 0 gets 0 plus true. The flag
// keeps the two in different lists, which the number alone could not do.
ListKey listKeyOf(const TVKRanking& ranking) {
    const auto country = ranking.countryIdentifier();
    return {ranking.productId(), ranking.genreId(),   ranking.appType(),
            ranking.saleType(),  country.value_or(0), country.has_value()};
}

// Mixes all six parts of the key, in tuple order. Equality comes from the tuple itself, so a part
// added to ListKey but not hashed here would still compare correctly and only cause more
// collisions.
struct ListKeyHash {
    size_t operator()(const ListKey& k) const {
        size_t h = qHash(std::get<0>(k), 0);
        h = h * 31 + qHash(std::get<1>(k));
        h = h * 31 + qHash(std::get<2>(k));
        h = h * 31 + qHash(std::get<3>(k));
        h = h * 31 + qHash(std::get<4>(k));
        // Doubling leaves the lowest bit free for the country flag: h = 10 gives 21 with a country
        // and 20 without.
        return h * 2 + (std::get<5>(k) ? 1 : 0);
    }
};

Date dateOf(const TVKRanking& ranking) { return ranking.date(); }

// Each group keeps the order of the input, so a list sorted by date gives groups sorted by date. A
// product without rankings gets no entry, not an empty one.
TVKObjectsByObjectId groupByProductId(const ManagedObjectList& rankings) {
    TVKObjectsByObjectId out;
    for (const auto& object : rankings)
        if (const auto ranking = rankingOf(object)) out[ranking->productId()] << object;
    return out;
}

}  // namespace

// Builds the format and its arguments side by side: the n-th argument fills the n-th %@, so a
// condition and its value must be added in the same place. The ids are those of own products in
// both modes; with competitiveRanks they are matched through the competitor's product.
Predicate ProductAnalyzer::rankingPredicateForProductIds(const TVKProductIds& productIds,
                                                         const QList<const StoreFront*>& storeFronts, const Date& start,
                                                         const Date& end, bool competitiveRanks, bool useExactDates) {
    QString format = competitiveRanks ? QStringLiteral("competitiveProduct.product in %@") : QStringLiteral("product in %@");
    // The parentheses matter: AND binds tighter than OR, so without them a ranking dated end would
    // match for any product. In exact mode start and end are two single instants, otherwise the
    // inclusive bounds of a range.
    format +=
        useExactDates ? QStringLiteral(" AND (date == %@ OR date == %@)") : QStringLiteral(" AND date >= %@ AND date <= %@");
    QVariantList arguments = {QVariant::fromValue(productIds), QVariant::fromValue(start), QVariant::fromValue(end)};
    QList<qint64> countries;
    // Null store fronts and those without a country are passed over. If none is left, no country
    // condition is added and the rankings of all countries match, just as for an empty list.
    for (const StoreFront* storeFront : storeFronts)
        if (storeFront && storeFront->countryIdentifier()) countries << *storeFront->countryIdentifier();
    if (!countries.isEmpty()) {
        format += QStringLiteral(" AND countryIdentifier in %@");
        arguments << QVariant::fromValue(countries);
    }
    platform::Error error;
    const auto predicate = Predicate::parse(format, arguments, &error);
    if (!predicate) {
        qWarning("ProductAnalyzer: ranking predicate does not parse: %s", qPrintable(error.localizedDescription()));
        // A predicate that matches nothing makes the fetch come back empty, where a missing
        // condition would let in every ranking of the entity.
        return Predicate::constant(false);
    }
    return *predicate;
}

// Finds the latest daily date of each list and returns the products with a list that stops before
// endDate. Only lists present in dailyRankings are judged, so a product without any daily ranking
// is not returned.
QSet<ObjectId> ProductAnalyzer::productIdsThatNeedHoursForRankings(const ManagedObjectList& dailyRankings, const Date& endDate,
                                                                   bool /*competitiveRanks*/) {
    // productId() is the competitor's id for competitor rankings, the product's
    // otherwise: the flag picks the entity, and the entity answers.
    std::unordered_map<ListKey, std::pair<Date, ObjectId>, ListKeyHash> latest;
    // The input may be in any order, since the later date replaces the stored one. The product id
    // is stored once, being part of the key and so the same for the whole list.
    for (const auto& object : dailyRankings) {
        const auto ranking = rankingOf(object);
        if (!ranking) continue;
        const ListKey key = listKeyOf(*ranking);
        const Date date = dateOf(*ranking);
        auto it = latest.find(key);
        if (it == latest.end()) latest.emplace(key, std::make_pair(date, ranking->productId()));
        else if (date > it->second.first) it->second.first = date;
    }
    QSet<ObjectId> out;
    // One lagging list is enough. With endDate 10 May, a product whose chart in one country
    // reaches 10 May and in another only 8 May is returned because of the second; the set then
    // holds it once, however many of its lists lag.
    for (const auto& [key, entry] : latest)
        if (entry.first < endDate) out.insert(entry.second);
    return out;
}

// Reduces hourly rankings to the latest one of each list. Hours 09:00, 11:00 and 10:00 of one list
// leave just the 11:00 ranking.
ManagedObjectList ProductAnalyzer::lastHourlyRankingsForTrailingResults(const ManagedObjectList& hourlyRankings) {
    std::unordered_map<ListKey, platform::store::ManagedObjectPtr, ListKeyHash> latest;
    // An unordered_map has no dependable iteration order, so the keys are also kept in the order
    // they first appear, which makes the output order repeatable.
    QList<ListKey> order;
    for (const auto& object : hourlyRankings) {
        const auto ranking = rankingOf(object);
        if (!ranking) continue;
        const ListKey key = listKeyOf(*ranking);
        auto it = latest.find(key);
        if (it == latest.end()) {
            // Only objects that passed the cast above enter the map, which is why the comparison
            // below can dereference rankingOf for a stored object without a test.
            latest.emplace(key, object);
            order << key;
        } else if (!(dateOf(*ranking) < dateOf(*rankingOf(it->second)))) {
            it->second = object;  // the last of equal dates, as after a stable sort
        }
    }
    ManagedObjectList out;
    for (const ListKey& key : order) out << latest.at(key);
    return out;
}

// Returns the matching rankings by ascending date, the order that groupByProductId then carries
// into each product's group. A failed fetch gives an empty list, which callers cannot tell from no
// match.
ManagedObjectList ProductAnalyzer::fetchRankings(const QString& entityName, const Predicate& predicate, bool competitive) const {
    const auto found = tvk_findInContext(entityName, m_context, predicate, QStringList(), {SortDescriptor{kDate, true, false}});
    if (!found) return {};
    // The rankings' products (competitors) loaded in one fetch of the distinct ids;
    // the shared prefetch helper asks up the context chain once per ranking.
    QSet<ObjectId> owners;
    for (const auto& object : *found)
        if (const auto ranking = rankingOf(object)) owners.insert(ranking->productId());
    // The result is left unused on purpose: the fetch is made for its effect on the context. The
    // entity follows the flag because productId() names a competitor for competitor rankings and a
    // product otherwise.
    tvk_findInContext(competitive ? QStringLiteral("TVKCompetitiveProduct") : QStringLiteral("TVKProduct"), m_context,
                      QStringLiteral("self in %@"), {QVariant::fromValue(QList<ObjectId>(owners.cbegin(), owners.cend()))});
    return *found;
}

// The common path of the own and competitor queries. Hourly requests return what the range holds;
// daily requests are topped up with the last hourly ranking of each list on the final day, for
// products whose daily rankings do not reach end yet.
TVKObjectsByObjectId ProductAnalyzer::rankings(const TVKProductIds& productIds, const QList<const StoreFront*>& storeFronts,
                                               const Date& startDate, const Date& end, bool hourly, bool competitive) const {
    if (!m_context || productIds.isEmpty()) return {};
    const platform::Calendar losAngeles = tvk_losAngelesCalendar();
    // Own daily rankings count from the start of the first day; competitors' from
    // the start date itself.
    const Date start = !hourly && !competitive ? kxf_startOfDayWithCalendar(startDate, losAngeles) : startDate;
    const QString hourEntity = competitive ? QStringLiteral("TVKCompetitiveRankingHour") : QStringLiteral("TVKAppRankingHour");
    const QString dayEntity = competitive ? QStringLiteral("TVKCompetitiveRankingDay") : QStringLiteral("TVKAppRankingDay");
    const Predicate predicate = rankingPredicateForProductIds(productIds, storeFronts, start, end, competitive, false);
    if (hourly) return groupByProductId(fetchRankings(hourEntity, predicate, competitive));

    // Has to come before the hours are chosen, because the gaps are read from the daily rankings
    // actually found.
    ManagedObjectList result = fetchRankings(dayEntity, predicate, competitive);
    const QSet<ObjectId> needHours = productIdsThatNeedHoursForRankings(result, end, competitive);
    if (!needHours.isEmpty()) {
        const TVKProductIds ids(needHours.cbegin(), needHours.cend());
        // The window is the whole Los Angeles day that contains end. For an end of 15:00 on 10 May
        // there, it opens at 00:00 on 10 May and closes at the end of that day, so it can reach
        // past end itself.
        const Date dayStart = kxf_startOfDayWithCalendar(end, losAngeles);
        const Date dayEnd = kxf_endOfDayWithCalendar(end, losAngeles);
        Predicate trailing;
        if (competitive) {
            // The competitors themselves, not the own products they follow.
            QString format = QStringLiteral("competitiveProduct in %@ AND date >= %@ AND date <= %@");
            QVariantList arguments = {QVariant::fromValue(ids), QVariant::fromValue(dayStart), QVariant::fromValue(dayEnd)};
            // The same country rule as in rankingPredicateForProductIds: no usable country means
            // no country condition.
            QList<qint64> countries;
            for (const StoreFront* storeFront : storeFronts)
                if (storeFront && storeFront->countryIdentifier()) countries << *storeFront->countryIdentifier();
            if (!countries.isEmpty()) {
                format += QStringLiteral(" AND countryIdentifier in %@");
                arguments << QVariant::fromValue(countries);
            }
            trailing = Predicate::parse(format, arguments).value_or(Predicate::constant(false));
        } else {
            trailing = rankingPredicateForProductIds(ids, storeFronts, dayStart, dayEnd, false, false);
        }
        // The hours go after the daily rankings, so in each product's group they follow the days.
        // Only one hour per list is added, standing in for the missing day.
        result.append(lastHourlyRankingsForTrailingResults(fetchRankings(hourEntity, trailing, competitive)));
    }
    return groupByProductId(result);
}

TVKObjectsByObjectId ProductAnalyzer::rankingsDataForProductIds(const TVKProductIds& productIds,
                                                                const QList<const StoreFront*>& storeFronts, const Date& start,
                                                                const Date& end, bool hourly) const {
    return rankings(productIds, storeFronts, start, end, hourly, false);
}

// The ids passed in are own products, but the result is keyed by the competitors' ids, because
// grouping uses each ranking's productId().
TVKObjectsByObjectId ProductAnalyzer::competitiveRankingsDataForProductIds(const TVKProductIds& productIds,
                                                                           const QList<const StoreFront*>& storeFronts,
                                                                           const Date& start, const Date& end,
                                                                           bool hourly) const {
    return rankings(productIds, storeFronts, start, end, hourly, true);
}

// Asks for two exact daily dates, the start of the first day and end as given, rather than the
// range between them. The last hourly rankings of end's day are added whether or not a daily
// ranking for end was found, unlike in rankings(). No store fronts are passed, so all countries
// are included.
TVKObjectsByObjectId ProductAnalyzer::firstAndLastRanksForProductIds(const TVKProductIds& productIds, const Date& start,
                                                                     const Date& end) const {
    if (!m_context || productIds.isEmpty()) return {};
    const platform::Calendar losAngeles = tvk_losAngelesCalendar();
    ManagedObjectList result = fetchRankings(
        QStringLiteral("TVKAppRankingDay"),
        rankingPredicateForProductIds(productIds, {}, kxf_startOfDayWithCalendar(start, losAngeles), end, false, true), false);
    const Predicate hours = rankingPredicateForProductIds(productIds, {}, kxf_startOfDayWithCalendar(end, losAngeles),
                                                          kxf_endOfDayWithCalendar(end, losAngeles), false, false);
    result.append(lastHourlyRankingsForTrailingResults(fetchRankings(QStringLiteral("TVKAppRankingHour"), hours, false)));
    return groupByProductId(result);
}

// Events are chosen by their start alone, with both bounds included, and come back by ascending
// start. An event that began before the range is left out even if it runs into it.
ManagedObjectList ProductAnalyzer::eventsForProductIds(const TVKProductIds& productIds, const Date& start,
                                                       const Date& end) const {
    if (!m_context || productIds.isEmpty()) return {};
    const auto found = tvk_findInContext(QStringLiteral("TVKEvent"), m_context, QStringList(),
                                         {SortDescriptor{QStringLiteral("start"), true, false}},
                                         QStringLiteral("product in %@ AND start >= %@ AND start <= %@"),
                                         {QVariant::fromValue(productIds), QVariant::fromValue(start), QVariant::fromValue(end)});
    return found ? *found : ManagedObjectList();
}

// Counts instead of loading the day records, as only their existence matters. False also covers a
// missing context, an empty id list, and a predicate or count that fails.
bool ProductAnalyzer::iAdRevenueAvailableForProductIds(const TVKProductIds& productIds) const {
    if (!m_context || productIds.isEmpty()) return false;
    const auto predicate = Predicate::parse(QStringLiteral("product in %@"), {QVariant::fromValue(productIds)});
    if (!predicate) return false;
    const auto count = tvk_countInContext(QStringLiteral("TVKIAdDayData"), m_context, *predicate);
    return count && *count > 0;
}
