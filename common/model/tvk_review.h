#pragma once
// The TVKReview entity class: one customer review of a product in one store. Filled
// from the review download's dictionaries; the review screen shows its title and text
// (translated or not) freed of HTML entities.

#include "common/model/entities/tvk_review_base.h"

#include <QVariantMap>

class StoreFront;
namespace outside_names {
class Cuts;
}

class TVKReview : public TVKReviewBase {
public:
    // Fills a new review, or the stored one matchesData found, from a downloaded
    // review: "title", "reviewer", "starRating", "text", "version", "date" (kept as
    // dateString and read as a feed date when "isRSS" is true, else as a store-page
    // date), "userReviewId", "userProfileId", "ReviewUserDsid". A missing key makes
    // its field absent. dateDownloaded is set only the first time; the review counts
    // as unread again. The names it cuts go to cuts, for the caller to tell once for
    // its whole answer; without cuts they are logged here.
    void updateFromDownloadDictionary(const QVariantMap& data, const std::shared_ptr<TVKProduct>& product,
                                      const StoreFront* storeFront, outside_names::Cuts* cuts = nullptr);
    // Whether the downloaded review is this one: by userReviewId when this review has
    // one; otherwise by reviewer, title, text and stars (and version, unless this
    // review has none).
    bool matchesData(const QVariantMap& data) const;

    // "2013-05-01T12:34:56-07:00" (the feed's form; the offset may lack its colon).
    // No date for a text that does not fit.
    static platform::Date parseRSSDateString(const QString& text);
    // "May 01, 2013" in the system time zone (the store page's form).
    static platform::Date parseITunesDateString(const QString& text);

    // Title and text as shown: the translation while one is shown, HTML entities
    // replaced; in the text and the reviewer each "<br/>" becomes a line break.
    QString titleByEscapingHTML() const;
    QString textByEscapingHTML() const;
    QString reviewerByEscapingHTML() const;

    bool canShowTranslated() const;  // a translation language is stored
    // The user's choice, kept in memory only: a translation is shown unless switched off.
    bool shouldShowTranslated() const { return !m_hideTranslation; }
    void setShouldShowTranslated(bool show);
    bool showingTranslated() const;

    bool wasRead() const { return read(); }
    bool setWasRead(bool wasRead, platform::Error* error = nullptr);

    // The store's country name; null for a country the catalogue does not know.
    QString storeCountry() const;
    // date in the shared medium date style, dateDownloaded in the short one.
    QString formattedDisplayDateString() const;
    QString formattedDownloadDate() const;

protected:
    TVKReview() = default;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;

private:
    bool m_hideTranslation = false;
};
