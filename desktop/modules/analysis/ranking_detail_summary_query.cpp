/*
 * Builds the rows of the ranking detail pane from the stored rankings. loadRankingDetails runs the
 * same two steps twice, for the selected products and then for their competitors: rangeSummaries
 * fetches the range's rankings and reduces them to chart summaries, and groupedRows turns these
 * into rows keyed by product and store front. The range therefore decides which charts appear,
 * while rowForSummary makes a second fetch per chart for the rank it shows. The cancel state is
 * read between rows and between the two passes, so a running fetch is not interrupted.
 */
#include "desktop/modules/analysis/ranking_detail_summary_query.h"

#include "common/analytics/plots/ranking_summary.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ranking.h"
#include "desktop/modules/analysis/ranking_detail_rows.h"

#include "platform/foundation/clock.h"
#include "platform/store/fetch_request.h"

using platform::Date;
using platform::store::ObjectId;
using platform::store::SortDescriptor;

namespace ranking_detail {

namespace {

// A failed fetch arrives as nullopt and gives an empty list, so the callers treat it like a chart
// without rankings after logging the error. Objects that are not rankings are skipped.
TVKAppRankingSummary::Rankings rankingsOf(const std::optional<ManagedObjectList>& objects) {
    TVKAppRankingSummary::Rankings out;
    if (!objects) return out;
    for (const auto& object : *objects)
        if (auto ranking = std::dynamic_pointer_cast<TVKRanking>(object)) out << ranking;
    return out;
}

// The range's chart summaries of the own products or of their competitors.
QList<TVKAppRankingSummary> rangeSummaries(const ManagedObjectContextPtr& context, const TVKRankingDetailLoadInput& input,
                                           bool competitors) {
    // The same choice must pick the entity for both passes, or own products and competitors would
    // be listed from different kinds of ranking.
    const bool hourly = usesHourlyRankings(input.startDate, input.endDate);
    const QString entity =
        competitors ? (hourly ? QStringLiteral("TVKCompetitiveRankingHour") : QStringLiteral("TVKCompetitiveRankingDay"))
                    : (hourly ? QStringLiteral("TVKAppRankingHour") : QStringLiteral("TVKAppRankingDay"));
    // Competitor rankings are matched through the product they are followed for, so productIds
    // holds the selected products in both cases. Both ends of the date range are included.
    const QString format = (competitors ? QStringLiteral("competitiveProduct.product in %@") : QStringLiteral("product in %@")) +
                           QStringLiteral(" AND countryIdentifier == %@ AND date >= %@ AND date <= %@");
    platform::Error error;
    // The values are bound by position and must keep the order of the placeholders in format. The
    // country is dereferenced here without a check; loadRankingDetails has already turned away an
    // input without one.
    const auto found =
        tvk_findInContext(entity, context, QStringList(), {SortDescriptor{QStringLiteral("date"), true, false}}, format,
                          {QVariant::fromValue(input.productIds), QVariant::fromValue(*input.countryIdentifier),
                           QVariant::fromValue(input.startDate), QVariant::fromValue(input.endDate)},
                          &error);
    if (!found) qWarning("Ranking details: %s", qPrintable(error.localizedDescription()));
    return TVKAppRankingSummary::rankingSummariesFromRankings(rankingsOf(found), input.startDate, input.endDate, true);
}

// Rows keep the order of the summaries within their group, and the map orders the groups by key. A
// group is created by its first row, so a product whose rows were all dropped leaves no empty
// group.
TVKRankingRowGroups groupedRows(const QList<TVKAppRankingSummary>& summaries, const ManagedObjectContextPtr& context,
                                const TVKOperationState* state) {
    TVKRankingRowGroups groups;
    for (const auto& summary : summaries) {
        // Cancelling returns nothing rather than the rows built so far. A null state means the
        // load cannot be cancelled.
        if (state && state->cancelled()) return {};
        if (auto row = rowForSummary(summary, context)) groups[groupKey(*row)] << *row;
    }
    return groups;
}

}  // namespace

// Both values go into one arg() call, which replaces them in a single pass; chained calls could
// take a percent sign inside the URI for a placeholder.
QString groupKey(const QVariantMap& row) {
    return QStringLiteral("%1 - %2").arg(row.value(QStringLiteral("productId")).value<ObjectId>().uriRepresentation(),
                                         row.value(QStringLiteral("storeFrontName")).toString());
}

// The id alone does not tell an own product from a competitor, so the object's type decides which
// dates, entity and relationship are used below.
std::optional<QVariantMap> rowForSummary(const TVKAppRankingSummary& summary, const ManagedObjectContextPtr& context) {
    const auto object = tvk_existingObjectWithId(context, summary.productId());
    const auto product = std::dynamic_pointer_cast<TVKProduct>(object);
    const auto competitor = std::dynamic_pointer_cast<TVKCompetitiveProduct>(object);
    if (!product && !competitor) return std::nullopt;

    // The rank shown is the one at the end of the object's last ranking day.
    Date reference = product ? product->lastRankingServerUpdateDate() : competitor->lastRankingServerUpdateDate();
    // An own product without a ranking update falls back to its last sale, a competitor to the
    // present. If an own product has neither date, the fetch is skipped and the row keeps rank 0.
    if (reference.isNull()) reference = product ? product->lastSaleDate() : platform::Clock::current().now();

    qint64 rank = 0;
    QVariant sortableRank;
    if (!reference.isNull()) {
        // The day begins at midnight in Los Angeles, not in the user's zone. In summer, a
        // reference of 03:00 UTC is 20:00 on the evening before there, so dayStart is 07:00 UTC of
        // the previous day.
        const Date dayStart = kxf_startOfDayWithCalendar(reference, tvk_losAngelesCalendar());
        const QString format = (product ? QStringLiteral("product == %@") : QStringLiteral("competitiveProduct == %@")) +
                               QStringLiteral(
                                   " AND date >= %@ AND genreId == %@ AND countryIdentifier == %@"
                                   " AND saleType == %@ AND appType == %@");
        // A missing country is passed as a null value, so that the six values still line up with
        // the six placeholders.
        const QVariant country = summary.countryIdentifier() ? QVariant::fromValue(*summary.countryIdentifier()) : QVariant();
        platform::Error error;
        const auto hours = tvk_findInContext(
            product ? QStringLiteral("TVKAppRankingHour") : QStringLiteral("TVKCompetitiveRankingHour"), context, format,
            {QVariant::fromValue(summary.productId()), QVariant::fromValue(dayStart), summary.genreId(), country,
             summary.saleType(), summary.appType()},
            &error);
        if (!hours) qWarning("Ranking details: %s", qPrintable(error.localizedDescription()));
        // The fetch has a lower bound only; the day's end is given here by reference. The filter
        // fixes product, genre, country, sale type and app type, so the first summary is the one
        // for this chart.
        const auto lastDay = TVKAppRankingSummary::rankingSummariesFromRankings(rankingsOf(hours), dayStart, reference, true);
        if (!lastDay.isEmpty()) {
            rank = lastDay.first().rank();
            sortableRank = rank;
        }
    }

    QVariantMap row{{QStringLiteral("productId"), QVariant::fromValue(summary.productId())},
                    {QStringLiteral("category"), summary.displayName()},
                    {QStringLiteral("rank"), rank},
                    {QStringLiteral("rankingId"), summary.rankingId()},
                    {QStringLiteral("storeFrontName"), summary.storeFrontName()},
                    {QStringLiteral("productName"), product ? product->nameToDisplay() : competitor->nameToDisplay()}};
    // A summary with rank 7 sets both keys to 7. With no summary, "rank" stays 0 and this key is
    // left out, which keeps "no ranking that day" apart from a stored 0.
    if (sortableRank.isValid()) row.insert(QStringLiteral("sortableRank"), sortableRank);
    return row;
}

TVKRankingDetailLoadResult loadRankingDetails(const ManagedObjectContextPtr& context, const TVKRankingDetailLoadInput& input,
                                              const TVKOperationState* state) {
    TVKRankingDetailLoadResult result;
    // Leaving early with empty groups also guards the country's dereference in rangeSummaries.
    if (!context || input.productIds.isEmpty() || !input.countryIdentifier) return result;
    result.own = groupedRows(rangeSummaries(context, input, false), context, state);
    // Saves the competitors' fetch once the load is cancelled, and drops own rows that may be
    // empty because of it.
    if (state && state->cancelled()) return {};
    result.competitors = groupedRows(rangeSummaries(context, input, true), context, state);
    return result;
}

}  // namespace ranking_detail
