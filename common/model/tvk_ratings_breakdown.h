#pragma once
// The TVKRatingsBreakdown entity class: the star-rating counts of a product in one
// store, for all versions (type 0) or the current version (type 1).
//
// Summaries over several breakdowns belong to no context. The store makes such
// objects as plain ManagedObjects of the entity, not of this class, so the summary
// operations answer plain objects and the counting operations come in a second,
// static form that works on any object of the entity by key.

#include "common/model/entities/tvk_ratings_breakdown_base.h"
#include "common/model/managed_object_extensions.h"

#include <QVariantMap>

class StoreFront;

class TVKRatingsBreakdown : public TVKRatingsBreakdownBase {
public:
    // From the review download: "type", "storeFront" (a const StoreFront*), "product"
    // (the TVKProduct as an object value), "averageRating", "numberOfRatings" and
    // "starValues" (five counts, one star first). Missing entries leave fields absent.
    void updateFromBreakdownDictionary(const QVariantMap& data);

    // numberOfRatings = the sum of the counts; averageRating = the weighted mean, 0
    // when there are no ratings.
    void recalculate();
    qint64 highestRatingCount() const;
    // The count over the highest count (the fullest bar is 1); 0 when all are 0.
    double shareForRating(qint64 count) const;
    double oneStarShare() const;
    double twoStarShare() const;
    double threeStarShare() const;
    double fourStarShare() const;
    double fiveStarShare() const;

    // The same on any object of the entity, contextless summaries included. stars is
    // 1 to 5; absent counts read as 0.
    static qint64 starCountOf(const platform::store::ManagedObject& breakdown, int stars);
    static qint64 highestRatingCountOf(const platform::store::ManagedObject& breakdown);
    static double shareForRatingOf(const platform::store::ManagedObject& breakdown, qint64 count);
    static double starShareOf(const platform::store::ManagedObject& breakdown, int stars);
    static void recalculate(platform::store::ManagedObject& breakdown);

    // A breakdown in no context with every count, the total and the average at 0.
    static platform::store::ManagedObjectPtr emptySummaryWithContext(const ManagedObjectContextPtr& context);
    // The counts of the breakdowns that have a country, summed, with total and average
    // (0 for no ratings at all).
    static platform::store::ManagedObjectPtr summaryForBreakdowns(const QList<std::shared_ptr<TVKRatingsBreakdown>>& breakdowns,
                                                                  const ManagedObjectContextPtr& context);

    // Finders in the products' context (the first product's for lists). A failed fetch
    // is logged and answers none / an empty list; no products answer an empty list.
    static std::shared_ptr<TVKRatingsBreakdown> findByProduct(const std::shared_ptr<TVKProduct>& product,
                                                              const StoreFront& storeFront, qint64 breakdownType);
    static QList<std::shared_ptr<TVKRatingsBreakdown>> findByProducts(const QList<std::shared_ptr<TVKProduct>>& products,
                                                                      const StoreFront& storeFront, qint64 breakdownType);
    static QList<std::shared_ptr<TVKRatingsBreakdown>> findByProducts(const QList<std::shared_ptr<TVKProduct>>& products,
                                                                      qint64 breakdownType);

protected:
    TVKRatingsBreakdown() = default;
};
