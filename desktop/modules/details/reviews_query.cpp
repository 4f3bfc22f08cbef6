/*
 * Fetches a product group's reviews and ratings breakdowns, and sorts, searches and words them for
 * the Reviews tab. One fetch helper feeds both versionsOfGroup and reviewsOfVersion, and the list
 * from the first must be passed to the second, which takes its last entry as the newest version.
 * The reviews found then go through arranged, whose order is converted to and from the settings'
 * form here. Nothing is kept between calls except the fixed list of sort keys.
 */
#include "desktop/modules/details/reviews_query.h"

#include "desktop/modules/details/details_rules.h"

#include "common/catalogue/store_front.h"
#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace reviews {

namespace {

// Needs only the < operator and gives -1, 0 or 1.
template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares in ascending order; arranged turns it round for descending. An unknown key makes all
// reviews equal. Unread comes before read, and a missing star rating counts as 0, below one star.
int compareReviews(const ReviewPtr& a, const ReviewPtr& b, const QString& key) {
    if (key == QLatin1String("read")) return threeWay(a->wasRead(), b->wasRead());
    if (key == QLatin1String("starRating")) return threeWay(a->starRating().value_or(0), b->starRating().value_or(0));
    if (key == QLatin1String("title"))
        return QString::localeAwareCompare(a->titleByEscapingHTML().toCaseFolded(), b->titleByEscapingHTML().toCaseFolded());
    if (key == QLatin1String("version")) return threeWay(a->version(), b->version());
    if (key == QLatin1String("date")) return threeWay(a->date().referenceSeconds(), b->date().referenceSeconds());
    if (key == QLatin1String("productName")) {
        // A review without a product is compared as if the name were empty.
        const QString an = a->product() ? a->product()->nameToDisplay() : QString();
        const QString bn = b->product() ? b->product()->nameToDisplay() : QString();
        return QString::localeAwareCompare(an.toCaseFolded(), bn.toCaseFolded());
    }
    return 0;
}

// The group's reviews, product by product in the group's order, from one fetch:
// asking each product for its reviews would read the store once per product.
QList<ReviewPtr> groupReviewsInOneFetch(const std::shared_ptr<ProductGroup>& group) {
    QList<ReviewPtr> out;
    // The first product's context serves the whole fetch, so the group's products have to share
    // it. Without products or a context the result is empty.
    if (!group || group->products().isEmpty() || !group->products().first()->context()) return out;
    const ManagedObjectContextPtr context = group->products().first()->context()->shared_from_this();
    QVariantList products;
    for (const auto& product : group->products()) products.append(platform::objectVariant(product));
    const auto found = tvk_findInContext<TVKReview>(context, QStringLiteral("product IN %@"), {QVariant(products)});
    if (!found) return out;
    // Grouped by the product's address: a review is found again only if its product is the very
    // object the group holds. Reviews without a product are left out.
    QHash<const TVKProduct*, QList<ReviewPtr>> byProduct;
    for (const auto& review : *found)
        if (const auto product = review->product()) byProduct[product.get()].append(review);
    // Walking the group's products restores their order, which the fetch does not promise. A
    // product without reviews adds an empty list.
    for (const auto& product : group->products()) out.append(byProduct.value(product.get()));
    return out;
}

// The line breaks keep a search from matching across two fields: the title "Good" followed by the
// text "app" is not found by "goodapp".
QString textForSearch(const ReviewPtr& review) {
    return review->title() + QLatin1Char('\n') + review->text() + QLatin1Char('\n') + review->reviewer() + QLatin1Char('\n') +
           review->translatedTitle() + QLatin1Char('\n') + review->translatedText();
}

}  // namespace

// The position in this list is the table's column number, which sortedByColumn relies on: column 4
// is "date". It is also the list of keys accepted from the settings, so a new column needs its key
// here and a case in compareReviews.
const QStringList& sortKeys() {
    static const QStringList keys{QStringLiteral("read"),    QStringLiteral("starRating"), QStringLiteral("title"),
                                  QStringLiteral("version"), QStringLiteral("date"),       QStringLiteral("productName")};
    return keys;
}

// The result is never empty, and a value that is not a list falls through to the date. Of repeated
// keys the first wins. An entry without "ascending" reads as descending, since an absent value
// converts to false.
QList<SortDescriptor> sortDescriptorsFromValue(const QVariant& value) {
    QList<SortDescriptor> descriptors;
    for (const QVariant& entry : value.toList()) {
        const QVariantMap map = entry.toMap();
        const QString key = map.value(QStringLiteral("key")).toString();
        if (!sortKeys().contains(key)) continue;
        if (std::any_of(descriptors.cbegin(), descriptors.cend(), [&](const auto& d) { return d.key == key; })) continue;
        descriptors.append({key, map.value(QStringLiteral("ascending")).toBool()});
    }
    if (descriptors.isEmpty()) descriptors.append({QStringLiteral("date"), false});
    return descriptors;
}

// Writes the keys as given; unknown ones are dropped only when the value is read back.
QVariant valueFromSortDescriptors(const QList<SortDescriptor>& descriptors) {
    QVariantList list;
    for (const SortDescriptor& descriptor : descriptors)
        list.append(QVariantMap{{QStringLiteral("key"), descriptor.key}, {QStringLiteral("ascending"), descriptor.ascending}});
    return list;
}

// A column outside the list leaves the order unchanged. From date, title, version, a click on
// column 1 gives starRating, date, title, and version falls off the end. A click on column 2 gives
// title, date, version, as the clicked key is not repeated.
QList<SortDescriptor> sortedByColumn(const QList<SortDescriptor>& earlier, int column, bool ascending) {
    if (column < 0 || column >= sortKeys().size()) return earlier;
    QList<SortDescriptor> descriptors{{sortKeys().at(column), ascending}};
    for (const SortDescriptor& each : earlier)
        if (each.key != descriptors.first().key && descriptors.size() < 3) descriptors.append(each);
    return descriptors;
}

QList<ReviewPtr> arranged(const QList<ReviewPtr>& reviews, const QList<SortDescriptor>& sort, const QString& search) {
    QList<ReviewPtr> sorted = reviews;
    // The stable sort leaves reviews that are equal in all keys in the order they came in, which
    // is the group's product order.
    std::stable_sort(sorted.begin(), sorted.end(), [&sort](const ReviewPtr& a, const ReviewPtr& b) {
        for (const SortDescriptor& descriptor : sort) {
            const int order = compareReviews(a, b, descriptor.key);
            // Only a difference decides; equal values move on to the next key. Full equality must
            // give false in both directions, as std::stable_sort requires.
            if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    if (search.isEmpty()) return sorted;
    QList<ReviewPtr> found;
    for (const auto& review : sorted)
        if (textForSearch(review).contains(search, Qt::CaseInsensitive)) found.append(review);
    return found;
}

// Passes one entry per review, so a version with many reviews reaches sortedVersions many times.
QStringList versionsOfGroup(const std::shared_ptr<ProductGroup>& group) {
    QStringList versions;
    for (const auto& review : groupReviewsInOneFetch(group)) versions.append(review->version());
    return details::sortedVersions(versions);
}

qint64 RatingsFigures::count(int starIndex) const { return starIndex >= 0 && starIndex < 5 ? counts[size_t(starIndex)] : 0; }

// Measured against the highest count, not the total, so the shares need not add up to 1. Counts of
// 1, 0, 2, 4 and 8 give index 3 a share of 4/8 = 0.5. The check on the highest avoids dividing by
// zero.
double RatingsFigures::share(int starIndex) const {
    const qint64 highest = *std::max_element(counts.cbegin(), counts.cend());
    return highest > 0 ? double(count(starIndex)) / double(highest) : 0;
}

std::optional<RatingsFigures> ratingsFiguresOf(const platform::store::ManagedObjectPtr& breakdown) {
    if (!breakdown) return std::nullopt;
    RatingsFigures figures;
    // Until the loop ends, average holds the sum of stars times count. One review with one star
    // and three with five give 1 + 15 = 16, and 16 / 4 makes the mean 4.
    for (int stars = 1; stars <= 5; ++stars) {
        const qint64 count = std::max<qint64>(0, TVKRatingsBreakdown::starCountOf(*breakdown, stars));
        figures.counts[size_t(stars - 1)] = count;
        figures.total += count;
        figures.average += double(stars * count);
    }
    figures.average = figures.total > 0 ? figures.average / double(figures.total) : 0;
    return figures;
}

// The versions must be sorted oldest first, as versionsOfGroup returns them, or the wrong one is
// treated as current.
VersionReviews reviewsOfVersion(const std::shared_ptr<ProductGroup>& group, const QStringList& versions,
                                const std::optional<QString>& version) {
    VersionReviews shown;
    for (const auto& review : groupReviewsInOneFetch(group))
        if (!version || review->version() == *version) shown.reviews.append(review);
    // The starting value, kept for all versions and also for a single version that has no
    // breakdown.
    shown.stars = group ? group->starRating() : 0;
    const StoreFront* allFronts = StoreFront::groupOfAllStoreFronts();
    platform::store::ManagedObjectPtr breakdown;
    if (!version) {
        // The last argument picks the breakdown: 0 here for all versions, 1 below for the current
        // one. Both need the group of all store fronts; without it there is no breakdown.
        shown.source = BreakdownSource::AllVersions;
        breakdown = group && allFronts ? group->breakdownSummaryForStoreFront(*allFronts, 0) : nullptr;
    } else if (!versions.isEmpty() && *version == versions.last()) {
        shown.source = BreakdownSource::CurrentVersion;
        breakdown = group && allFronts ? group->breakdownSummaryForStoreFront(*allFronts, 1) : nullptr;
    } else {
        // Reached for every version but the last, and for any version when the list is empty. This
        // one does not need the store fronts.
        shown.source = BreakdownSource::CountedVersion;
        breakdown = group ? group->reviewBreakdownForVersion(*version) : nullptr;
    }
    shown.breakdown = ratingsFiguresOf(breakdown);
    // A version's stars are its breakdown's mean; all versions show the products' own.
    if (version && shown.breakdown) shown.stars = shown.breakdown->average;
    return shown;
}

QString spokenStars(double rating) {
    // Written as a negated comparison so that NaN, as well as zero and negative ratings, gives "No
    // rating".
    if (!(rating > 0)) return QCoreApplication::translate("TVKReviewsTab", "No rating");
    // Rounds to tenths: 4.46 becomes 44.6, then 45, then "4.5". A whole rating such as 4.0 reads
    // "4", as QString::number drops trailing zeros.
    return QCoreApplication::translate("TVKReviewsTab", "%1 of 5 stars").arg(QString::number(std::round(rating * 10) / 10));
}

QString metaLine(const QString& author, const QString& version, const QString& date) {
    QStringList parts;
    // Parts of blanks only are skipped, so no separator stands without text beside it; kept parts
    // are joined untrimmed.
    for (const QString& part : {author, version, date})
        if (!part.trimmed().isEmpty()) parts << part;
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace reviews
