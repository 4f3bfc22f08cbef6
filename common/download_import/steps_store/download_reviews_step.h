#pragma once
// Downloads customer reviews and star-rating counts from the public store's pages:
// store front by store front (in name order), product by product (in name order,
// only where the product has sales), page by page until a page repeats a review met
// earlier in this run, or the last page. HTML pages are read one every
// reviewPageDelay of the remote configuration (0.5 s), at most maxHtmlPages() per
// product and store (logged when the store names more); after the third refusal (403)
// of a run the rest of the run reads the review feed, without delays and at most 10
// pages per product and store.
//
// The reviews are saved, into the store, page by page as they come, and a run
// keeps at most maxReviewsPerRun() new reviews of one product in one store: it
// stops reading that product's pages in that store after the page that reaches
// them and says so in the log; the next run reads on past the known reviews. What
// one run holds in memory stays bounded by that number, whatever the store sends.
//
// Sound forms kept here:
// - the feed carries no ratings: a store read from the feed leaves its stored
//   rating breakdowns as they are;
// - the review download dates move only when the run reached its end without a
//   failed fetch (transport or the store's error); a failed run is marked failed;
// - the one-time repair of review dates is recorded (kReviewDatesFixedKey) only
//   once its dates are written to the store, so a cancelled run repeats it.
// For the press account nothing is fetched: the canned reviews stand in.

#include "common/download_import/product_group_step.h"
#include "common/services/public_store/review_page.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

class StoreFront;
class TVKReview;

class DownloadReviewsStep : public TVKProductGroupStep {
public:
    using ProductPtr = std::shared_ptr<TVKProduct>;
    using ReviewPtr = std::shared_ptr<TVKReview>;
    using PagePtr = std::shared_ptr<ReviewPage>;

    static inline const QString kReviewDatesFixedKey = QStringLiteral("reviewDatesFixed");
    // The most new reviews of one product in one store one run keeps (a user
    // default; a value below 1 stands for the default).
    static inline const QString kMaxReviewsPerRunKey = QStringLiteral("TVKMaxReviewsPerRun");
    static constexpr qint64 kDefaultMaxReviewsPerRun = 10000;

    DownloadReviewsStep() = default;
    static std::shared_ptr<DownloadReviewsStep> stepWithProductIds(const ProductIds& productIds, bool forceDownload,
                                                                   const std::weak_ptr<TVKDocument>& document);

    ImportStepType type() const override { return ImportStepType::Review; }
    QString title() const override { return QStringLiteral("Review download"); }
    bool shouldDownloadForProduct(const ProductPtr& product) const override;

    bool useRSS() const { return m_useRSS; }
    quint64 forbiddenCount() const { return m_forbiddenCount; }

    // The HTML pages read of one product in one store (1000); the feed reads 10.
    static quint64 maxHtmlPages();
    static void setMaxHtmlPages(quint64 pages);
    // From the context's defaults; on the context's queue.
    qint64 maxReviewsPerRun() const;

    // Parts of the run, on the context's queue.
    void updateReviewsForProductsInGroup(const std::shared_ptr<ProductGroup>& group);
    void fixBadReviewDates();
    QHash<QString, QList<ReviewPtr>> reviewsByProductIdAndCountryIdentifier();
    void downloadReviewsForProduct(const ProductPtr& product, const StoreFront& storeFront,
                                   const QList<ReviewPtr>& existingReviews);
    PagePtr downloadReviewPage(quint64 page, const ProductPtr& product, const StoreFront& storeFront, bool useRSS);
    bool checkPageForForbidden(const PagePtr& page);
    // Makes the page's new reviews and adds them to the known ones (by their id);
    // false when paging ends here (a review met earlier in this run, or cancelled).
    bool processPage(const PagePtr& page, ReviewPage::KnownReviews& knownReviews, bool force);
    // Saves what the page changed and pushes it on to the store.
    void savePage();
    void updateRatingsForStoreFront(const StoreFront& storeFront, const PagePtr& page);
    void updateAverageStarRatings(const QList<ProductPtr>& products);
    void updateReviewDownloadDates(const std::shared_ptr<ProductGroup>& group);
    // The key of a product and a store in reviewsByProductIdAndCountryIdentifier.
    static QString reviewKey(const ProductPtr& product, qint64 countryIdentifier);

protected:
    void runStep() override;

private:
    void addDelayIfNecessary() const;

    bool m_useRSS = false;
    quint64 m_forbiddenCount = 0;
    bool m_fetchFailed = false;
    QHash<const TVKProduct*, QList<double>> m_averageStarRatings;  // first pages' averages above 0
};
