#pragma once
// The Reviews tab's data without a window: the versions of a group's reviews, the
// reviews and ratings breakdown of one version (or of all), the table's order and
// search, and the order as the document's settings keep it. Runs on the queue of the
// reviews' context.
#include "common/model/managed_object_extensions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>

class ProductGroup;
class TVKReview;

namespace reviews {

using ReviewPtr = std::shared_ptr<TVKReview>;

// One key of the table's order. Keys: "read", "starRating", "title", "version",
// "date", "productName" (the table's columns, in order).
struct SortDescriptor {
    QString key;
    bool ascending = true;
    bool operator==(const SortDescriptor&) const = default;
};
const QStringList& sortKeys();

// What the settings hold, read forgivingly: unknown and repeated keys are dropped,
// nothing usable gives the date, newest first.
QList<SortDescriptor> sortDescriptorsFromValue(const QVariant& value);
QVariant valueFromSortDescriptors(const QList<SortDescriptor>& descriptors);
// A click on the column's header: its key first, then up to two earlier ones.
QList<SortDescriptor> sortedByColumn(const QList<SortDescriptor>& earlier, int column, bool ascending);

// The reviews in the order, then those whose title, text, reviewer or translation
// holds the search (any case); an empty search keeps all.
QList<ReviewPtr> arranged(const QList<ReviewPtr>& reviews, const QList<SortDescriptor>& sort, const QString& search);

// The versions of the group's reviews, oldest first.
QStringList versionsOfGroup(const std::shared_ptr<ProductGroup>& group);

enum class BreakdownSource { AllVersions, CurrentVersion, CountedVersion };

// A ratings breakdown as the bars show it: the star counts, one star first, with
// their total and mean. A plain value, read off the store's object on the query's
// queue, so the bars never hold a stored object.
struct RatingsFigures {
    std::array<qint64, 5> counts{};
    qint64 total = 0;
    double average = 0;
    // Star index 0 (one star) to 4; 0 for any other.
    qint64 count(int starIndex) const;
    // The count over the highest count (the fullest bar is 1); 0 when all are 0.
    double share(int starIndex) const;
    bool operator==(const RatingsFigures&) const = default;
};
// Absent counts read as 0, negative ones too; none for no breakdown.
std::optional<RatingsFigures> ratingsFiguresOf(const platform::store::ManagedObjectPtr& breakdown);

// The reviews of a version (all for none), the breakdown shown for it and the stars:
// the store's breakdown of all versions, the store's current-version breakdown for the
// newest version, or one counted from the stored reviews of an older version.
struct VersionReviews {
    QList<ReviewPtr> reviews;
    BreakdownSource source = BreakdownSource::AllVersions;
    // None when the store gave no breakdown for it.
    std::optional<RatingsFigures> breakdown;
    double stars = 0;
};
VersionReviews reviewsOfVersion(const std::shared_ptr<ProductGroup>& group, const QStringList& versions,
                                const std::optional<QString>& version);

// A rating as a reader hears it: "4.5 of 5 stars", one decimal at most; "No rating"
// for 0 (the store gave none).
QString spokenStars(double rating);

// Author, version and date joined by " · ", missing ones left out.
QString metaLine(const QString& author, const QString& version, const QString& date);

}  // namespace reviews
