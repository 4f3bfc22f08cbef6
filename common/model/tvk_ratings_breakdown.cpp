/*
 * Fills, counts, sums and finds star-rating breakdowns. Downloaded data is copied into the stored
 * fields, and the counting operations then read the five counts by key, which lets the same static
 * code serve stored rows and plain summary objects. The member functions pass themselves to those
 * static forms. Total and average are written by one helper, used for a recalculation as well as
 * for summaries. The finders share one fetch routine that turns its failures into an empty list.
 */
#include "common/model/tvk_ratings_breakdown.h"

#include "common/model/tvk_product.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/key_value_coding.h"

#include <QDebug>

#include <algorithm>
#include <array>

using platform::store::ManagedObject;
using platform::store::ManagedObjectPtr;

namespace {

// The count keys, one star first.
const std::array<QString, 5> kCountKeys{QStringLiteral("oneStarRatings"), QStringLiteral("twoStarRatings"),
                                        QStringLiteral("threeStarRatings"), QStringLiteral("fourStarRatings"),
                                        QStringLiteral("fiveStarRatings")};

// None covers a missing value, a null and text that is no number, while a real 0 is kept as 0.
// Callers decide themselves whether none may become 0.
std::optional<qint64> integerValue(const QVariant& value) {
    if (platform::isMissingOrNull(value) || value.isNull()) return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Follows the rules of integerValue, so an unusable average stays absent instead of turning into
// 0.
std::optional<double> doubleValue(const QVariant& value) {
    if (platform::isMissingOrNull(value) || value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Total and weighted mean of five counts. With no ratings the mean is 0, not 0 / 0:
// the ratings view and the group summaries show and add it.
void storeTotals(ManagedObject& breakdown, const std::array<qint64, 5>& counts) {
    qint64 total = 0;
    qint64 weighted = 0;
    for (int i = 0; i < 5; ++i) {
        total += counts[size_t(i)];
        // Index 0 holds the one-star count, hence the weight i + 1. Counts 1, 0, 0, 0, 3 give a
        // total of 4, a weighted sum of 1 + 15 = 16 and an average of 4.0.
        weighted += qint64(i + 1) * counts[size_t(i)];
    }
    breakdown.setValueForKey(QStringLiteral("numberOfRatings"), total);
    breakdown.setValueForKey(QStringLiteral("averageRating"), total > 0 ? double(weighted) / double(total) : 0.0);
}

// Reads through starCountOf, so an absent count enters the sums as 0 and the object need not be a
// TVKRatingsBreakdown.
std::array<qint64, 5> countsOf(const ManagedObject& breakdown) {
    std::array<qint64, 5> counts{};
    for (int i = 0; i < 5; ++i) counts[size_t(i)] = TVKRatingsBreakdown::starCountOf(breakdown, i + 1);
    return counts;
}

// shared_from_this gives a shared owner, which keeps the context alive while the fetch runs. It
// requires that the context is already held by a shared_ptr.
ManagedObjectContextPtr contextOf(const std::shared_ptr<TVKProduct>& product) {
    if (!product || !product->context()) return nullptr;
    return product->context()->shared_from_this();
}

// No context, a predicate that does not parse and a failed fetch all answer an empty list, which a
// caller cannot tell from no match; the last two are logged. The order of the arguments must
// follow the %@ places in the format.
QList<std::shared_ptr<TVKRatingsBreakdown>> fetch(const ManagedObjectContextPtr& context, const QString& format,
                                                  const QVariantList& arguments, int limit) {
    if (!context) return {};
    platform::Error error;
    auto predicate = platform::store::Predicate::parse(format, arguments, &error);
    if (!predicate) {
        qWarning().noquote() << QStringLiteral("Error fetching ratings breakdowns: %1").arg(error.debugString());
        return {};
    }
    platform::store::FetchRequest request;
    request.entityName = TVKRatingsBreakdown::tvk_entityName();
    request.predicate = *predicate;
    request.fetchLimit = limit;
    auto found = tvk_executeFetchRequest(context, request, &error);
    if (!found) {
        qWarning().noquote() << QStringLiteral("Error fetching ratings breakdowns: %1").arg(error.debugString());
        return {};
    }
    return tvk_typed<TVKRatingsBreakdown>(*found);
}

// Null products are skipped, so the list may be shorter than the one passed in.
QVariantList idsOf(const QList<std::shared_ptr<TVKProduct>>& products) {
    QVariantList ids;
    for (const auto& product : products)
        if (product) ids << QVariant::fromValue(product->objectId());
    return ids;
}

// The first entry alone decides: if it is null or has no context, the finders answer an empty list
// even when later products have one.
ManagedObjectContextPtr contextOfFirst(const QList<std::shared_ptr<TVKProduct>>& products) {
    return products.isEmpty() ? nullptr : contextOf(products.first());
}

}  // namespace

void TVKRatingsBreakdown::updateFromBreakdownDictionary(const QVariantMap& data) {
    setRatingsType(integerValue(data.value(QStringLiteral("type"))));
    // A missing entry reads as a null pointer, which leaves the country absent;
    // summaryForBreakdowns later passes over such a breakdown.
    const StoreFront* storeFront = data.value(QStringLiteral("storeFront")).value<const StoreFront*>();
    setCountryIdentifier(storeFront ? storeFront->countryIdentifier() : std::nullopt);
    setProduct(platform::objectFromVariant<TVKProduct>(data.value(QStringLiteral("product"))));
    // Average and total are taken as delivered, not derived from the star counts; a later
    // recalculate replaces both.
    setAverageRating(doubleValue(data.value(QStringLiteral("averageRating"))));
    setNumberOfRatings(integerValue(data.value(QStringLiteral("numberOfRatings"))));
    const QVariantList stars = data.value(QStringLiteral("starValues")).toList();
    // A list of three counts fills one to three stars and clears four and five to absent, so old
    // counts do not linger. An entry that is there but is no number becomes 0, and entries past
    // the fifth are ignored.
    for (int i = 0; i < 5; ++i)
        setValueForKey(kCountKeys[size_t(i)],
                       i < stars.size() ? QVariant::fromValue(integerValue(stars[i]).value_or(0)) : QVariant());
}

void TVKRatingsBreakdown::recalculate() { recalculate(*this); }
qint64 TVKRatingsBreakdown::highestRatingCount() const { return highestRatingCountOf(*this); }
double TVKRatingsBreakdown::shareForRating(qint64 count) const { return shareForRatingOf(*this, count); }
double TVKRatingsBreakdown::oneStarShare() const { return starShareOf(*this, 1); }
double TVKRatingsBreakdown::twoStarShare() const { return starShareOf(*this, 2); }
double TVKRatingsBreakdown::threeStarShare() const { return starShareOf(*this, 3); }
double TVKRatingsBreakdown::fourStarShare() const { return starShareOf(*this, 4); }
double TVKRatingsBreakdown::fiveStarShare() const { return starShareOf(*this, 5); }

// Stars start at 1 and the key array at 0, so 3 stars reads kCountKeys[2]. The range check keeps
// other values from indexing outside the array.
qint64 TVKRatingsBreakdown::starCountOf(const ManagedObject& breakdown, int stars) {
    if (stars < 1 || stars > 5) return 0;
    return integerValue(breakdown.valueForKey(kCountKeys[size_t(stars - 1)])).value_or(0);
}

qint64 TVKRatingsBreakdown::highestRatingCountOf(const ManagedObject& breakdown) {
    const auto counts = countsOf(breakdown);
    // The array has five elements, so max_element finds one to dereference even when all counts
    // are 0.
    return *std::max_element(counts.begin(), counts.end());
}

// Shares are bar lengths, not parts of the total: counts 10, 5, 0, 0, 20 give 0.5, 0.25, 0, 0 and
// 1, which add up to 1.75. The test for 0 avoids a division by zero, and a count above the highest
// gives more than 1.
double TVKRatingsBreakdown::shareForRatingOf(const ManagedObject& breakdown, qint64 count) {
    const qint64 highest = highestRatingCountOf(breakdown);
    return highest == 0 ? 0.0 : double(count) / double(highest);
}

double TVKRatingsBreakdown::starShareOf(const ManagedObject& breakdown, int stars) {
    return shareForRatingOf(breakdown, starCountOf(breakdown, stars));
}

// Only the total and the average are written; the counts stay as they are, absent ones included.
void TVKRatingsBreakdown::recalculate(ManagedObject& breakdown) { storeTotals(breakdown, countsOf(breakdown)); }

// A null result means the object could not be made, and callers have to check for it. The counts
// are set to 0 explicitly so that they are present, not absent, on the new object.
ManagedObjectPtr TVKRatingsBreakdown::emptySummaryWithContext(const ManagedObjectContextPtr& context) {
    ManagedObjectPtr summary = tvk_newContextlessEntityFromContext(tvk_entityName(), context);
    if (!summary) return nullptr;
    for (const QString& key : kCountKeys) summary->setValueForKey(key, qint64(0));
    storeTotals(*summary, {});
    return summary;
}

// The average comes from the pooled counts, not from the averages of the breakdowns: one store
// with a single five-star rating and another with three one-star ratings give (5 + 3) / 4 = 2, not
// 3. An empty list gives a summary of zeros, and the breakdowns themselves are not changed.
ManagedObjectPtr TVKRatingsBreakdown::summaryForBreakdowns(const QList<std::shared_ptr<TVKRatingsBreakdown>>& breakdowns,
                                                           const ManagedObjectContextPtr& context) {
    ManagedObjectPtr summary = emptySummaryWithContext(context);
    if (!summary) return nullptr;
    std::array<qint64, 5> totals{};
    for (const auto& breakdown : breakdowns) {
        // A breakdown without a store is no store's count.
        if (!breakdown || !breakdown->countryIdentifier()) continue;
        const auto counts = countsOf(*breakdown);
        for (size_t i = 0; i < 5; ++i) totals[i] += counts[i];
    }
    for (int i = 0; i < 5; ++i) summary->setValueForKey(kCountKeys[size_t(i)], totals[size_t(i)]);
    storeTotals(*summary, totals);
    return summary;
}

std::shared_ptr<TVKRatingsBreakdown> TVKRatingsBreakdown::findByProduct(const std::shared_ptr<TVKProduct>& product,
                                                                        const StoreFront& storeFront, qint64 breakdownType) {
    // The country is checked first because it is dereferenced for the predicate below.
    if (!product || !storeFront.countryIdentifier()) return nullptr;
    // The limit of 1 comes without a sort order, so nothing here decides which row is returned if
    // several match.
    const auto found =
        fetch(contextOf(product), QStringLiteral("product == %@ AND countryIdentifier == %@ AND ratingsType == %@"),
              {QVariant::fromValue(product->objectId()), *storeFront.countryIdentifier(), breakdownType}, 1);
    return found.isEmpty() ? nullptr : found.first();
}

QList<std::shared_ptr<TVKRatingsBreakdown>> TVKRatingsBreakdown::findByProducts(
    const QList<std::shared_ptr<TVKProduct>>& products, const StoreFront& storeFront, qint64 breakdownType) {
    if (products.isEmpty() || !storeFront.countryIdentifier()) return {};
    return fetch(contextOfFirst(products), QStringLiteral("product in %@ AND countryIdentifier == %@ AND ratingsType == %@"),
                 {idsOf(products), *storeFront.countryIdentifier(), breakdownType}, 0);
}

// With no country in the predicate, rows lacking one can be found as well; summaryForBreakdowns
// leaves those out of its sums.
QList<std::shared_ptr<TVKRatingsBreakdown>> TVKRatingsBreakdown::findByProducts(
    const QList<std::shared_ptr<TVKProduct>>& products, qint64 breakdownType) {
    if (products.isEmpty()) return {};
    return fetch(contextOfFirst(products), QStringLiteral("product in %@ AND ratingsType == %@"),
                 {idsOf(products), breakdownType}, 0);
}
