// Reviews and rating counts: filling a review from a download, recognising a stored
// review, reading the two date forms, the shown title and text, and the counting,
// summing, shares and finders of the rating breakdowns.
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"
#include "common/catalogue/store_front.h"
#include "support/manual_clock.h"
#include "support/rankings_model_fixture.h"
#include "support/test_helpers.h"

#include <QDateTime>

#include <array>
#include <cmath>

using platform::Date;
using testing_support::utc;

namespace {

// Checks review and rating-breakdown objects by building them in a test store, calling one model
// method and comparing the result with values worked out by hand. Model objects are made and read
// inside the closures passed to on(), while saveThrough() is called after such a closure has
// ended. The date parsers need no store and run as plain table tests. localMidnight() supplies the
// expected value for dates that carry no zone; it goes through Qt's local time, so the expectation
// follows the zone of the machine running the test.
Date localMidnight(int y, int m, int d) {
    return Date::fromUnixMilliseconds(double(QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch()));
}

// The offset is applied and not dropped: 12:34:56 at -07:00 becomes 19:34:56 UTC, and at +09:00
// becomes 03:34:56 UTC. Text that does not fit the form exactly, or names an impossible day or
// hour, gives a null date instead of a corrected one, so 30 February does not roll over into
// March.
TEST(ReviewDates, FeedDatesKeepTheirOffset) {
    const struct {
        const char* text;
        Date expected;  // null: no date
    } cases[] = {
        {"2013-05-01T12:34:56-07:00", utc(2013, 5, 1, 19, 34, 56)},  // the offset loses its colon
        {"2013-05-01T12:34:56-0700", utc(2013, 5, 1, 19, 34, 56)},
        {"2013-05-01T12:34:56+09:00", utc(2013, 5, 1, 3, 34, 56)},
        {"2012-12-31T23:30:00+00:00", utc(2012, 12, 31, 23, 30)},
        {"2013-02-30T12:34:56-07:00", Date()},  // no such day
        {"2013-05-01T25:34:56-07:00", Date()},
        {"2013-05-01T12:34:56", Date()},  // no offset
        {"2013-05-01 12:34:56 -0700", Date()},
        {"May 01, 2013", Date()},
        {"", Date()},
    };
    for (const auto& c : cases) EXPECT_EQ(TVKReview::parseRSSDateString(QString::fromUtf8(c.text)), c.expected) << c.text;
    // fromUtf8("") in the table gives an empty string that is not null, so the null string needs a
    // check of its own.
    EXPECT_TRUE(TVKReview::parseRSSDateString(QString()).isNull());
}

// This form has no time and no zone, so the day is taken as midnight local time. The two parsers
// reject each other's form: "May 01, 2013" is a bad row in the feed test, and the feed's form is a
// bad row here.
TEST(ReviewDates, StorePageDatesAreLocalDays) {
    const struct {
        const char* text;
        Date expected;
    } cases[] = {
        {"May 01, 2013", localMidnight(2013, 5, 1)},
        {"Dec 31, 2012", localMidnight(2012, 12, 31)},
        {"Feb 29, 2012", localMidnight(2012, 2, 29)},
        {"Feb 29, 2013", Date()},  // not a leap year
        {"Mai 01, 2013", Date()},  // English month names only
        {"01.05.2013", Date()},
        {"2013-05-01T12:34:56-07:00", Date()},
        {"", Date()},
    };
    for (const auto& c : cases) EXPECT_EQ(TVKReview::parseITunesDateString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

class Reviews : public rankings_fixture::ModelStore {
protected:
    // The defaults are the same words, stars and version that the matching test stores, so a row
    // there only has to name what differs. Stars are a QVariant so that a case can pass them as
    // text. An invalid version leaves the key out altogether, which is how the tests express a
    // download without a version.
    static QVariantMap download(const QString& title = "Great", const QString& text = "Fun", const QString& reviewer = "Ann",
                                const QVariant& stars = 5, const QVariant& version = "1.0") {
        QVariantMap data{{"title", title}, {"text", text}, {"reviewer", reviewer}, {"starRating", stars}};
        if (version.isValid()) data.insert("version", version);
        return data;
    }
    // Returns a pointer because the update method also accepts nullptr, meaning that no store is
    // known.
    static const StoreFront* unitedStates() { return StoreFront::storeFrontForCountryCode("US"); }
};

TEST_F(Reviews, UpdateFromDownloadFillsEveryField) {
    ManualClock clock;
    // The manual clock is installed for the whole test, so the download date can be compared
    // exactly and not within a tolerance.
    platform::Clock::Scope scope(clock);
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        auto review = tvk_insertIntoContext<TVKReview>(context);
        QVariantMap data = download();
        data.insert("date", "2013-05-01T12:34:56-07:00");
        data.insert("isRSS", true);
        data.insert("userReviewId", "R1");
        data.insert("userProfileId", "P1");
        data.insert("ReviewUserDsid", "D1");
        review->updateFromDownloadDictionary(data, product, unitedStates());
        EXPECT_EQ(review->product(), product);
        EXPECT_EQ(review->title(), "Great");
        EXPECT_EQ(review->text(), "Fun");
        EXPECT_EQ(review->reviewer(), "Ann");
        EXPECT_EQ(review->starRating(), 5);
        EXPECT_EQ(review->version(), "1.0");
        EXPECT_EQ(review->countryIdentifier(), 840);
        EXPECT_EQ(review->storeCountry(), "United States");
        EXPECT_EQ(review->dateString(), "2013-05-01T12:34:56-07:00");
        // 12:34:56 plus the seven hours of the offset. The original text is kept next to the
        // parsed date, as the check before this one shows.
        EXPECT_EQ(review->date(), utc(2013, 5, 1, 19, 34, 56));
        EXPECT_EQ(review->userReviewId(), "R1");
        EXPECT_EQ(review->userProfileId(), "P1");
        EXPECT_EQ(review->userDSID(), "D1");
        EXPECT_EQ(review->dateDownloaded(), clock.now());  // the installed clock's time
        // The optional must hold false. An empty optional would mean that the update never wrote
        // the flag, which wasRead() alone, being a plain yes or no, could not tell.
        EXPECT_EQ(review->readValue(), std::optional<bool>(false));

        // Downloaded again from the store page, read meanwhile: the first download
        // date stays, missing keys clear their fields, a bad date clears the date,
        // and the review is unread again.
        const Date firstDownload = utc(2013, 5, 2);
        // The clock has not moved since the first update, so a second update that wrote the
        // download date again would give the same value and go unnoticed. Setting another date by
        // hand makes the difference visible.
        review->setDateDownloaded(firstDownload);
        review->setWasRead(true);
        QVariantMap again = download("Great", "Fun", "Ann", 4, QVariant());
        again.insert("date", "May 03, 2013");
        // With nullptr for the store the country becomes empty; the 840 from the first update must
        // not linger.
        review->updateFromDownloadDictionary(again, product, nullptr);
        EXPECT_EQ(review->dateDownloaded(), firstDownload);
        EXPECT_EQ(review->date(), localMidnight(2013, 5, 3));
        EXPECT_TRUE(review->version().isNull());
        EXPECT_TRUE(review->userReviewId().isNull());
        EXPECT_EQ(review->countryIdentifier(), std::nullopt);
        EXPECT_FALSE(review->wasRead());

        // Neither parser's form. The review still holds 3 May from the update before, so the null
        // date below shows that the old value was cleared, while the unreadable text itself is
        // kept in dateString().
        again.insert("date", "2013-05-03");
        review->updateFromDownloadDictionary(again, product, unitedStates());
        EXPECT_EQ(review->dateString(), "2013-05-03");
        EXPECT_TRUE(review->date().isNull());
    });
    saveThrough();
}

// A stored id decides alone: an equal one matches whatever the words say, and a different or
// absent one never does. Without a stored id a downloaded id is ignored, and title, text,
// reviewer, stars and version must agree. The version counts only when the review has one, so a
// stored null version accepts "2.0" as well as none.
TEST_F(Reviews, MatchingByStoreIdOrByContent) {
    // nullptr stands for a value the review does not have and becomes a null string. Title, text
    // and stars are the same for every stored review and are set in the loop.
    struct Stored {
        const char* userReviewId;
        const char* reviewer;
        const char* version;
    };
    const struct {
        const char* what;
        Stored stored;
        QVariantMap data;
        bool matches;
    } cases[] = {
        {"same id, other words",
         {"R1", "Ann", "1.0"},
         [] {
             // Every word and the stars differ from the stored review, so nothing but the id can
             // produce the match.
             auto d = download("Other", "Words", "Bob", 1);
             d["userReviewId"] = "R1";
             return d;
         }(),
         true},
        {"other id, same words",
         {"R1", "Ann", "1.0"},
         [] {
             auto d = download();
             d["userReviewId"] = "R2";
             return d;
         }(),
         false},
        {"id stored, none downloaded", {"R1", "Ann", "1.0"}, download(), false},
        {"same words and version", {nullptr, "Ann", "1.0"}, download(), true},
        {"downloaded id, none stored",
         {nullptr, "Ann", "1.0"},
         [] {
             // The review has no id to compare R9 with, so the content decides, and it agrees.
             auto d = download();
             d["userReviewId"] = "R9";
             return d;
         }(),
         true},
        {"other version", {nullptr, "Ann", "1.0"}, download("Great", "Fun", "Ann", 5, "1.1"), false},
        {"version stored, none downloaded", {nullptr, "Ann", "1.0"}, download("Great", "Fun", "Ann", 5, QVariant()), false},
        {"no stored version, any downloaded", {nullptr, "Ann", nullptr}, download("Great", "Fun", "Ann", 5, "2.0"), true},
        {"no version on either side", {nullptr, "Ann", nullptr}, download("Great", "Fun", "Ann", 5, QVariant()), true},
        {"other stars", {nullptr, "Ann", "1.0"}, download("Great", "Fun", "Ann", 4), false},
        {"stars as text", {nullptr, "Ann", "1.0"}, download("Great", "Fun", "Ann", "5"), true},
        {"other title", {nullptr, "Ann", "1.0"}, download("Good"), false},
        {"other text", {nullptr, "Ann", "1.0"}, download("Great", "Fine"), false},
        {"other reviewer", {nullptr, "Ann", "1.0"}, download("Great", "Fun", "Bob"), false},
        {"no stored reviewer",
         {nullptr, nullptr, "1.0"},
         [] {
             // Both sides lack a reviewer here, and two missing values do not count as equal.
             auto d = download();
             d.remove("reviewer");
             return d;
         }(),
         false},
        {"no stars downloaded",
         {nullptr, "Ann", "1.0"},
         [] {
             // A missing rating is no match even though everything else agrees.
             auto d = download();
             d.remove("starRating");
             return d;
         }(),
         false},
    };
    on([&] {
        for (const auto& c : cases) {
            // Each row gets a fresh review, so no value from an earlier row can influence a later
            // one.
            auto review = tvk_insertIntoContext<TVKReview>(context);
            review->setTitle("Great");
            review->setText("Fun");
            review->setStarRating(5);
            review->setReviewer(c.stored.reviewer ? QString::fromUtf8(c.stored.reviewer) : QString());
            review->setVersion(c.stored.version ? QString::fromUtf8(c.stored.version) : QString());
            review->setUserReviewId(c.stored.userReviewId ? QString::fromUtf8(c.stored.userReviewId) : QString());
            EXPECT_EQ(review->matchesData(c.data), c.matches) << c.what;
        }
    });
}

// The getters leave the stored text alone and work out what to show at each call, so changing a
// translation property changes the next result without any update step.
TEST_F(Reviews, ShownTitleAndTextAreUnescapedAndTranslatedOnRequest) {
    on([&] {
        auto review = tvk_insertIntoContext<TVKReview>(context);
        // Covers a basic entity, a numeric one and a named one: &#233; and &eacute; must both
        // become é.
        review->setTitle("Tom &amp; Jerry<br/>&#233;t&eacute;");
        review->setText("Line one<br/>Line &lt;two&gt;");
        review->setReviewer("Ann&amp;Bob<br/>");
        EXPECT_EQ(review->titleByEscapingHTML(), QString::fromUtf8("Tom & Jerry<br/>été"));  // the title keeps <br/>
        // Here <br/> turns into a line break, unlike in the title. The unescaped <two> stays in
        // the result, so what was escaped is shown as text and not removed as a tag.
        EXPECT_EQ(review->textByEscapingHTML(), "Line one\nLine <two>");
        EXPECT_EQ(review->reviewerByEscapingHTML(), "Ann&Bob\n");
        // canShowTranslated() tells whether a translation is there to show; showingTranslated()
        // also needs the wish to show it. They part further down, when the wish is switched off
        // and only the first stays true.
        EXPECT_FALSE(review->canShowTranslated());
        EXPECT_FALSE(review->showingTranslated());

        // A translation without its language is not shown.
        review->setTranslatedTitle("Titel &amp; mehr");
        review->setTranslatedText("Zeile<br/>zwei");
        EXPECT_EQ(review->titleByEscapingHTML(), QString::fromUtf8("Tom & Jerry<br/>été"));

        review->setTranslatedLanguageCode("de");
        EXPECT_TRUE(review->shouldShowTranslated());  // on until switched off
        EXPECT_TRUE(review->showingTranslated());
        EXPECT_EQ(review->titleByEscapingHTML(), "Titel & mehr");
        EXPECT_EQ(review->textByEscapingHTML(), "Zeile\nzwei");

        QStringList changed;
        // The observed key is a derived one: no setter writes showingTranslated. The test changes
        // shouldShowTranslated and expects exactly one announcement under the derived name, which
        // a view bound to that key relies on.
        auto shown = review->observeKey("showingTranslated", [&](const QString& key) { changed << key; });
        review->setShouldShowTranslated(false);
        EXPECT_EQ(changed, QStringList{"showingTranslated"});
        EXPECT_TRUE(review->canShowTranslated());
        EXPECT_FALSE(review->showingTranslated());
        EXPECT_EQ(review->titleByEscapingHTML(), QString::fromUtf8("Tom & Jerry<br/>été"));
        EXPECT_EQ(review->textByEscapingHTML(), "Line one\nLine <two>");

        // A language with only a translated title shows the untranslated text.
        review->setShouldShowTranslated(true);
        // The fallback works per field: with the translated text gone the original text returns,
        // while the title stays translated.
        review->setTranslatedText(QString());
        EXPECT_EQ(review->textByEscapingHTML(), "Line one\nLine <two>");
        EXPECT_EQ(review->titleByEscapingHTML(), "Titel & mehr");
    });
}

// Local midnights are used because the formatted day is a local one. A UTC midnight would show as
// the day before in zones west of Greenwich. A review without a date gives a null string, and the
// download date uses a shorter style than the display date.
TEST_F(Reviews, FormattedDatesUseTheSharedStyles) {
    on([&] {
        auto review = tvk_insertIntoContext<TVKReview>(context);
        EXPECT_TRUE(review->formattedDisplayDateString().isNull());
        review->setDate(localMidnight(2013, 5, 1));
        review->setDateDownloaded(localMidnight(2013, 5, 2));
        EXPECT_EQ(review->formattedDisplayDateString(), "May 1, 2013");
        EXPECT_EQ(review->formattedDownloadDate(), "5/2/13");
    });
}

// Builds breakdowns from bare counts and reads the averages of summaries, which are handled as
// plain managed objects through their keys.
class RatingsBreakdowns : public rankings_fixture::ModelStore {
protected:
    // The counts run from one star to five. An empty country makes a breakdown without a store.
    // Total and average are not set here, so a test that needs them on a stored breakdown must
    // call recalculate() first.
    std::shared_ptr<TVKRatingsBreakdown> breakdown(const std::shared_ptr<TVKProduct>& product, std::optional<qint64> country,
                                                   qint64 type, std::array<qint64, 5> counts) {
        auto b = tvk_insertIntoContext<TVKRatingsBreakdown>(context);
        b->setProduct(product);
        b->setCountryIdentifier(country);
        b->setRatingsType(type);
        b->setOneStarRatings(counts[0]);
        b->setTwoStarRatings(counts[1]);
        b->setThreeStarRatings(counts[2]);
        b->setFourStarRatings(counts[3]);
        b->setFiveStarRatings(counts[4]);
        return b;
    }
    static double average(const platform::store::ManagedObject& o) { return o.valueForKey("averageRating").toDouble(); }
};

// Three ways to end up with nothing to count: no breakdowns at all, a breakdown whose counts are
// all zero, and one whose ten ratings are skipped because it names no store. Each must still give
// a complete summary.
TEST_F(RatingsBreakdowns, SummariesWithoutRatingsAverageZero) {
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        const QList<QList<std::shared_ptr<TVKRatingsBreakdown>>> emptyInputs{
            {},
            {breakdown(product, 840, 0, {0, 0, 0, 0, 0})},
            {breakdown(product, std::nullopt, 0, {3, 0, 0, 0, 7})},  // no store: skipped
        };
        for (const auto& input : emptyInputs) {
            auto summary = TVKRatingsBreakdown::summaryForBreakdowns(input, context);
            ASSERT_TRUE(summary);
            // The summary belongs to no context although one is passed in, so saving that context
            // does not store it.
            EXPECT_EQ(summary->context(), nullptr);
            EXPECT_EQ(summary->valueForKey("numberOfRatings").toLongLong(), 0);
            EXPECT_TRUE(summary->valueForKey("averageRating").isValid());
            EXPECT_FALSE(std::isnan(average(*summary)));
            EXPECT_EQ(average(*summary), 0.0);
            for (int stars = 1; stars <= 5; ++stars) {
                EXPECT_EQ(TVKRatingsBreakdown::starCountOf(*summary, stars), 0);
                // Shares are measured against the highest count, which is zero here, so this is a
                // second division that has to be guarded.
                EXPECT_EQ(TVKRatingsBreakdown::starShareOf(*summary, stars), 0.0);
            }
        }
        auto empty = TVKRatingsBreakdown::emptySummaryWithContext(context);
        EXPECT_EQ(average(*empty), 0.0);
        EXPECT_EQ(empty->valueForKey("fiveStarRatings").toLongLong(), 0);

        // A stored breakdown recalculated without counts: 0 as well, never 0 / 0.
        auto stored = breakdown(product, 840, 1, {0, 0, 0, 0, 0});
        // Starts from a non-zero average, so the 0.0 below can only come from recalculate().
        stored->setAverageRating(4.5);
        stored->recalculate();
        EXPECT_EQ(stored->numberOfRatings(), 0);
        EXPECT_EQ(stored->averageRating(), std::optional<double>(0.0));
        EXPECT_EQ(stored->highestRatingCount(), 0);
        EXPECT_EQ(stored->fiveStarShare(), 0.0);
        EXPECT_EQ(stored->shareForRating(0), 0.0);
    });
    saveThrough();  // a zero average is a storable value
}

TEST_F(RatingsBreakdowns, SummariesAddTheCountsOfEveryStore) {
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        // Two one-star and two five-star ratings: (2 × 1 + 2 × 5) / 4 = 3.0.
        auto summary = TVKRatingsBreakdown::summaryForBreakdowns({breakdown(product, 840, 0, {2, 0, 0, 0, 2})}, context);
        EXPECT_EQ(summary->valueForKey("numberOfRatings").toLongLong(), 4);
        EXPECT_EQ(average(*summary), 3.0);

        // The two stores have 8 and 7 ratings, 15 together. Added per star they give 1, 1, 1, 2
        // and 10, a weighted sum of 64 and an average of about 4.27. The hundred one-star ratings
        // have no store; counting them would raise the total to 115.
        summary = TVKRatingsBreakdown::summaryForBreakdowns(
            {breakdown(product, 840, 0, {1, 0, 0, 2, 5}), breakdown(product, 276, 0, {0, 1, 1, 0, 5}),
             breakdown(product, std::nullopt, 0, {100, 0, 0, 0, 0})},
            context);
        EXPECT_EQ(summary->valueForKey("numberOfRatings").toLongLong(), 15);
        EXPECT_DOUBLE_EQ(average(*summary), (1 + 2 + 3 + 8 + 50) / 15.0);
        EXPECT_EQ(TVKRatingsBreakdown::starCountOf(*summary, 5), 10);
        EXPECT_EQ(TVKRatingsBreakdown::highestRatingCountOf(*summary), 10);
        // The share is relative to the largest count and not to the total: 2 four-star ratings
        // against 10 five-star ones give 0.2, where 2 of 15 would be about 0.13.
        EXPECT_DOUBLE_EQ(TVKRatingsBreakdown::starShareOf(*summary, 4), 0.2);

        // Total 15, weighted sum 1 + 4 + 0 + 16 + 40 = 61. The shares divide by the highest count,
        // 8, so the five-star share is 1.0 and the single one-star rating gives 0.125.
        auto stored = breakdown(product, 840, 0, {1, 2, 0, 4, 8});
        stored->recalculate();
        EXPECT_EQ(stored->numberOfRatings(), 15);
        EXPECT_DOUBLE_EQ(*stored->averageRating(), (1 + 4 + 16 + 40) / 15.0);
        EXPECT_EQ(stored->highestRatingCount(), 8);
        const double shares[] = {stored->oneStarShare(), stored->twoStarShare(), stored->threeStarShare(),
                                 stored->fourStarShare(), stored->fiveStarShare()};
        const double expected[] = {0.125, 0.25, 0.0, 0.5, 1.0};
        for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(shares[i], expected[i]) << i + 1 << " stars";
    });
}

TEST_F(RatingsBreakdowns, UpdateFromTheDownloadedCounts) {
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        auto b = tvk_insertIntoContext<TVKRatingsBreakdown>(context);
        // Total and average are taken as delivered and not worked out from the stars. The star
        // values would average 80 / 20 = 4.0, so the 4.25 expected below shows that no
        // recalculation took place. The list runs from one star to five.
        b->updateFromBreakdownDictionary({{"type", 1},
                                          {"storeFront", QVariant::fromValue(StoreFront::storeFrontForCountryCode("DE"))},
                                          {"product", platform::objectVariant(product)},
                                          {"averageRating", 4.25},
                                          {"numberOfRatings", 20},
                                          {"starValues", QVariantList{1, 2, 3, 4, 10}}});
        EXPECT_EQ(b->ratingsType(), 1);
        EXPECT_EQ(b->countryIdentifier(), 276);
        EXPECT_EQ(b->product(), product);
        EXPECT_EQ(b->averageRating(), 4.25);
        EXPECT_EQ(b->numberOfRatings(), 20);
        EXPECT_EQ(b->oneStarRatings(), 1);
        EXPECT_EQ(b->fourStarRatings(), 4);
        EXPECT_EQ(b->fiveStarRatings(), 10);
    });
    saveThrough();
}

TEST_F(RatingsBreakdowns, FindersSelectProductStoreAndType) {
    // Declared outside the closures because the first one creates the products and the second one
    // searches with them.
    std::shared_ptr<TVKProduct> first, second;
    on([&] {
        first = tvk_insertIntoContext<TVKProduct>(context);
        second = tvk_insertIntoContext<TVKProduct>(context);
        // Every breakdown has its single rating under a different star, so the star count found
        // tells which of the four was returned.
        breakdown(first, 840, 0, {1, 0, 0, 0, 0});
        breakdown(first, 840, 1, {0, 1, 0, 0, 0});
        breakdown(first, 276, 0, {0, 0, 1, 0, 0});
        breakdown(second, 840, 0, {0, 0, 0, 1, 0});
    });
    saveThrough();
    const StoreFront& us = *StoreFront::storeFrontForCountryCode("US");
    const StoreFront& japan = *StoreFront::storeFrontForCountryCode("JP");
    on([&] {
        // Only the second breakdown is of the first product, the US store and type 1, hence the
        // two-star rating. Japan has no breakdown, so the next search gives a null pointer.
        auto found = TVKRatingsBreakdown::findByProduct(first, us, 1);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->twoStarRatings(), 1);
        EXPECT_EQ(TVKRatingsBreakdown::findByProduct(first, japan, 0), nullptr);
        EXPECT_EQ(TVKRatingsBreakdown::findByProducts({first, second}, us, 0).size(), 2);
        // Without a store the search covers all of them: the two US breakdowns of type 0 plus the
        // German one. The call before it, limited to the US, finds two.
        EXPECT_EQ(TVKRatingsBreakdown::findByProducts({first, second}, 0).size(), 3);
        EXPECT_EQ(TVKRatingsBreakdown::findByProducts({second}, 1).size(), 0);
        // An empty product list must find nothing. It must not act as a missing filter, which
        // would return the breakdowns of all products.
        EXPECT_TRUE(TVKRatingsBreakdown::findByProducts({}, 0).isEmpty());
        EXPECT_TRUE(TVKRatingsBreakdown::findByProducts({}, us, 0).isEmpty());
        // The all-stores group names no single store.
        EXPECT_TRUE(TVKRatingsBreakdown::findByProducts({first}, *StoreFront::groupOfAllStoreFronts(), 0).isEmpty());
    });
}

}  // namespace
