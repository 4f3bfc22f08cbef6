#pragma once
// One page of a product's customer reviews in one store: an HTML customer-reviews
// page (read with the HTML parser and XPath, its ratings histogram with the string
// scanner) or a page of the review feed (an Atom document, read strictly as XML).
// It gives the page's reviews as review dictionaries, the number of pages and, for
// HTML pages, the average stars and the rating counts of the current version and of
// all versions; given the known reviews it makes the new ones and picks those to
// update.
//
// A page is made and used on the queue of its product's context. A page that does
// not read (not a document, an expression that fails on the whole page, a feed
// without its "last" link) stays parsingSuccessful() == false and has no reviews;
// an expression that fails inside one review drops that review only.

#include "platform/foundation/xml_document.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class StoreFront;
class TVKProduct;
class TVKReview;

class ReviewPage {
public:
    using ReviewPtr = std::shared_ptr<TVKReview>;

    // A null text (a failed download) is not parsed.
    ReviewPage(const QString& contents, std::shared_ptr<TVKProduct> product, const StoreFront* storeFront, quint64 pageNumber,
               bool isRSS);
    static std::shared_ptr<ReviewPage> reviewPageWithContents(const QString& contents, const std::shared_ptr<TVKProduct>& product,
                                                              const StoreFront* storeFront, quint64 pageNumber, bool isRSS) {
        return std::make_shared<ReviewPage>(contents, product, storeFront, pageNumber, isRSS);
    }

    const QString& contents() const { return m_contents; }
    const std::shared_ptr<TVKProduct>& product() const { return m_product; }
    const StoreFront* storeFront() const { return m_storeFront; }
    quint64 pageNumber() const { return m_pageNumber; }
    bool isRSS() const { return m_isRSS; }
    qint64 numberOfReviewPages() const { return m_numberOfReviewPages; }
    const QList<QVariantMap>& reviews() const { return m_reviews; }
    double averageStarRating() const { return m_averageStarRating; }
    const std::optional<QVariantMap>& currentVersionRatings() const { return m_currentVersionRatings; }
    const std::optional<QVariantMap>& allVersionRatings() const { return m_allVersionRatings; }
    bool parsingSuccessful() const { return m_parsingSuccessful; }
    bool wasForbidden() const { return m_wasForbidden; }
    void setWasForbidden(bool value) { m_wasForbidden = value; }
    // The download failed on the way or on the store's side (not a refusal).
    bool fetchFailed() const { return m_fetchFailed; }
    void setFetchFailed(bool value) { m_fetchFailed = value; }
    bool processed() const { return m_processed; }
    void setProcessed(bool value) { m_processed = value; }

    // The known reviews of one product in one store, as a caller keeps them over
    // many pages. A review is found by its userReviewId, or, without one, by its
    // reviewer, title, text, stars and version (the fields TVKReview::matchesData
    // compares): a keyed lookup either way, so a store whose reviews carry no id
    // costs no more per review than one whose reviews do.
    class KnownReviews {
    public:
        // A review added again (updated since) is also found by its new fields. One
        // added while new (not yet saved) counts as made in this run, also once saved.
        void add(const ReviewPtr& review);
        // The first review added that matchesData accepts, or none.
        ReviewPtr match(const QVariantMap& data) const;
        bool madeInRun(const ReviewPtr& review) const { return review && m_made.contains(review.get()); }
        qsizetype madeInRunCount() const { return m_made.size(); }

    private:
        struct Entry {
            qsizetype order = -1;
            ReviewPtr review;
        };
        struct Words {
            QString reviewer, title, text;
            qint64 stars = 0;
            bool operator==(const Words&) const = default;
        };
        friend size_t qHash(const Words& words, size_t seed) {
            return qHashMulti(seed, words.reviewer, words.title, words.text, words.stars);
        }
        // The reviews of one key in the order they were first added (one, but for
        // copies in the store, or a review that took a version since it was filed).
        using Slot = QList<Entry>;
        // Those of the words whose version is absent (they match any version), and
        // those of each version.
        struct SameWords {
            Slot anyVersion;
            QHash<QString, Slot> byVersion;
        };
        static void file(Slot& slot, const Entry& entry);
        const Entry* firstAccepted(const Slot& slot, const QVariantMap& data) const;

        QHash<QString, Slot> m_byId;
        QHash<Words, SameWords> m_byWords;
        QHash<const TVKReview*, qsizetype> m_order;
        QSet<const TVKReview*> m_made;
    };

    // The reviews to save: a new review (in the product's context) for each review
    // of the page that matches no known one, and, with force, the known ones it
    // matches, updated. *alreadyHasPage is set (never cleared) when the page holds
    // a review that was made earlier in this run (not yet saved, or saved since
    // and known as made in this run).
    QList<ReviewPtr> reviewsToUpdateWithExistingReviews(const QList<ReviewPtr>& knownReviews, bool* alreadyHasPage,
                                                        bool forceUpdate) const;
    QList<ReviewPtr> reviewsToUpdateWithExistingReviews(const KnownReviews& knownReviews, bool* alreadyHasPage,
                                                        bool forceUpdate) const;
    static ReviewPtr reviewDataMatchInReviewArray(const QVariantMap& data, const QList<ReviewPtr>& reviews);

    // The stars of a rating label ("4 and a half stars" is 4.5); 0 without a number.
    static double numberOfStarsForLabel(const QString& label);
    // A ratings dictionary of the type (1 current version, 0 all versions) read from
    // the page's histogram; none when a piece of it is missing.
    static std::optional<QVariantMap> scanRatings(const QString& contents, int type, bool isBook, const StoreFront* storeFront,
                                                  const std::shared_ptr<TVKProduct>& product);
    // The children's texts joined; a child without text adds a line break.
    static QString textValueForChildrenOfNode(const platform::XmlNode& node);
    // Version and date of a review's user-info text, the reviewer's name (as read)
    // taken out first.
    static void readUserInfo(const QString& userInfo, const QString& reviewer, QString* version, QString* date);

private:
    void parseHTMLPageContents();
    void parseRSSPageContents();
    bool hasError(const platform::Error& error) const;
    std::optional<QVariantMap> htmlReview(const platform::XmlDocument& document, const platform::XmlNode& node) const;
    std::optional<QVariantMap> feedEntry(const platform::XmlDocument& document, const platform::XmlNode& node) const;

    QString m_contents;
    std::shared_ptr<TVKProduct> m_product;
    const StoreFront* m_storeFront;
    quint64 m_pageNumber;
    bool m_isRSS;
    qint64 m_numberOfReviewPages = 0;
    QList<QVariantMap> m_reviews;
    double m_averageStarRating = 0;
    std::optional<QVariantMap> m_currentVersionRatings;
    std::optional<QVariantMap> m_allVersionRatings;
    bool m_parsingSuccessful = false;
    bool m_wasForbidden = false;
    bool m_processed = false;
    bool m_fetchFailed = false;
};
