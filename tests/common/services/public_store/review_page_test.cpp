// Review pages and feed pages read from fixtures in the store's shapes: reviews,
// page counts, ratings histograms, and what a page that does not read gives.
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/services/public_store/review_page.h"
#include "common/catalogue/store_front.h"

#include "support/groups_fixture.h"
#include "support/store_fakes.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using groups_fixture::on;

// Feeds store pages, from fixture files or built in the test, to ReviewPage and checks what it
// reads and which reviews it makes of them. page() loads a fixture as UTF-8 text, and the test
// class's read() parses it for the product and US store front that SetUp prepares, with a flag to
// tell feed from HTML. Parsed reviews are plain dictionaries; the later tests turn them into
// TVKReview objects or match them with known ones. Model objects are made and changed inside on().
QString page(const char* name) {
    return QString::fromUtf8(store_fakes::fixture(QStringLiteral("common/services/public_store/fixtures/") + name));
}

class ReviewPageTest : public groups_fixture::ModelStore {
protected:
    void SetUp() override {
        // The base set-up goes first, because making the product below needs the context.
        ModelStore::SetUp();
        storeFront = StoreFront::storeFrontForCountryCode(QStringLiteral("US"));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
        // store front.
        ASSERT_TRUE(storeFront);
        product = on([&] {
            auto made = tvk_insertIntoContext<TVKProduct>(context);
            made->setName(QStringLiteral("Product One"));
            made->setAppleIdentifier(QStringLiteral("1001"));
            made->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
            return made;
        });
    }
    // Parses a text as a page of the prepared product and store front. With rss true it is read as
    // a feed, otherwise as HTML.
    std::shared_ptr<ReviewPage> read(const QString& text, bool rss, quint64 number = 1) {
        return on([&] { return ReviewPage::reviewPageWithContents(text, product, storeFront, number, rss); });
    }

    // Held as a plain pointer; the test never deletes it.
    const StoreFront* storeFront = nullptr;
    std::shared_ptr<TVKProduct> product;
};

// Runs through the HTML forms in one table: with and without ratings, a last page, a Japanese page
// and one that does not parse.
TEST_F(ReviewPageTest, HtmlPagesGiveTheirReviewsPagesAndRatings) {
    struct Case {
        const char* file;
        bool parsed;
        qint64 pages;
        int reviews;
        double average;
        bool ratings;
    };
    const Case cases[] = {
        {"reviews_with_ratings.html", true, 3, 2, 4.0, true},
        {"reviews_without_ratings.html", true, 1, 1, 0.0, false},  // no page-count node: one page
        {"reviews_last_page.html", true, 3, 1, 0.0, false},
        {"reviews_japanese.html", true, 1, 1, 5.0, true},
        {"reviews_malformed.html", false, 0, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Made anew for each case and before the page is read, so a message from an earlier file
        // cannot count for a later one.
        groups_fixture::LogCapture log;
        const auto parsed = read(page(c.file), false);
        EXPECT_EQ(parsed->parsingSuccessful(), c.parsed);
        // A page that fails to parse has 0 pages, whereas one that parses without a page count has
        // 1.
        EXPECT_EQ(parsed->numberOfReviewPages(), c.pages);
        EXPECT_EQ(parsed->reviews().size(), c.reviews);
        // The first file gives 4.0, its average for all versions and not the 4.5 of its current
        // one (see the histogram test). The Japanese page has ratings for the current version
        // alone, and the result is 5.0.
        EXPECT_DOUBLE_EQ(parsed->averageStarRating(), c.average);
        EXPECT_EQ(parsed->currentVersionRatings().has_value(), c.ratings);
        // The message is expected exactly when parsing fails, so a good page that logs it fails
        // the test as well.
        EXPECT_EQ(log.contains(QStringLiteral("Error parsing review document contents")), !c.parsed);
    }
}

TEST_F(ReviewPageTest, AnHtmlReviewReadsItsFields) {
    const auto parsed = read(page("reviews_with_ratings.html"), false);
    // Must be fatal, since the entries are then read by index.
    ASSERT_EQ(parsed->reviews().size(), 2);
    const QVariantMap first = parsed->reviews()[0];
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Does what it says"));
    EXPECT_EQ(first.value("starRating").toDouble(), 5.0);
    EXPECT_EQ(first.value("reviewer").toString(), QStringLiteral("Alice Arbor"));
    EXPECT_EQ(first.value("version").toString(), QStringLiteral("2.1"));
    EXPECT_EQ(first.value("date").toString(), QStringLiteral("Mar 05, 2013"));
    EXPECT_EQ(first.value("userProfileId").toString(), QStringLiteral("9001"));
    EXPECT_EQ(first.value("userReviewId").toString(), QStringLiteral("5001"));
    // The text arrives as plain characters, with a real line break and a bare ampersand.
    EXPECT_EQ(first.value("text").toString(), QStringLiteral("Line one\nLine two & more"));
    // HTML reviews lack this key altogether; feed reviews carry it as true.
    EXPECT_FALSE(first.contains("isRSS"));

    // Half stars, a dsid link, no version, and the id from the concern fragment.
    const QVariantMap second = parsed->reviews()[1];
    EXPECT_EQ(second.value("starRating").toDouble(), 3.5);
    // The reviewer's id is filed under a key that depends on the kind of link: ReviewUserDsid
    // here, userProfileId in the first review.
    EXPECT_EQ(second.value("ReviewUserDsid").toString(), QStringLiteral("4242"));
    EXPECT_FALSE(second.contains("userProfileId"));
    // An absent key would read as a null string, which QString treats as equal to an empty one, so
    // this accepts either.
    EXPECT_EQ(second.value("version").toString(), QString(""));
    EXPECT_EQ(second.value("date").toString(), QStringLiteral("Feb 01, 2013"));
    EXPECT_EQ(second.value("userReviewId").toString(), QStringLiteral("5002"));

    const auto japanese = read(page("reviews_japanese.html"), false);
    ASSERT_EQ(japanese->reviews().size(), 1);
    EXPECT_EQ(japanese->reviews()[0].value("title").toString(), QStringLiteral("素晴らしいアプリ"));
    EXPECT_EQ(japanese->reviews()[0].value("reviewer").toString(), QStringLiteral("山田太郎"));
    EXPECT_EQ(japanese->reviews()[0].value("text").toString(), QStringLiteral("とても使いやすいです。\nおすすめします。"));
}

TEST_F(ReviewPageTest, TheHistogramGivesBothVersionsCountsOneStarFirst) {
    const auto parsed = read(page("reviews_with_ratings.html"), false);
    // Both are dereferenced below, so the test has to stop if one is missing.
    ASSERT_TRUE(parsed->currentVersionRatings() && parsed->allVersionRatings());
    const QVariantMap current = *parsed->currentVersionRatings();
    // Type 1 marks the current version's ratings, type 0 those of all versions.
    EXPECT_EQ(current.value("type").toInt(), 1);
    EXPECT_DOUBLE_EQ(current.value("averageRating").toDouble(), 4.5);
    EXPECT_EQ(current.value("numberOfRatings").toLongLong(), 120);
    // The counts run from one star to five and add up to the total: 2 + 3 + 10 + 25 + 80 = 120.
    // For all versions below, 15 + 25 + 40 + 70 + 150 = 300.
    EXPECT_EQ(current.value("starValues").toList(), (QVariantList{2, 3, 10, 25, 80}));
    const QVariantMap all = *parsed->allVersionRatings();
    EXPECT_EQ(all.value("type").toInt(), 0);
    EXPECT_DOUBLE_EQ(all.value("averageRating").toDouble(), 4.0);
    EXPECT_EQ(all.value("numberOfRatings").toLongLong(), 300);
    EXPECT_EQ(all.value("starValues").toList(), (QVariantList{15, 25, 40, 70, 150}));
    // The Japanese page lists only the current version.
    const auto japanese = read(page("reviews_japanese.html"), false);
    EXPECT_TRUE(japanese->currentVersionRatings());
    EXPECT_FALSE(japanese->allVersionRatings());
}

// Reads feed pages the same way as the HTML ones. The expected ids are listed in feed order, and
// the comparison depends on that order.
TEST_F(ReviewPageTest, FeedPagesGiveTheirEntriesWithRatings) {
    struct Case {
        const char* file;
        bool parsed;
        qint64 pages;
        QStringList ids;
    };
    const Case cases[] = {
        {"feed_page1.xml", true, 2, {"7001", "7002"}},  // the product's own entry has no rating
        {"feed_page2.xml", true, 2, {"7003"}},
        {"feed_without_last.xml", false, 0, {}},
        {"feed_malformed.xml", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto parsed = read(page(c.file), true);
        EXPECT_EQ(parsed->parsingSuccessful(), c.parsed);
        EXPECT_EQ(parsed->numberOfReviewPages(), c.pages);
        QStringList ids;
        for (const QVariantMap& review : parsed->reviews()) {
            ids << review.value("userReviewId").toString();
            EXPECT_TRUE(review.value("isRSS").toBool());
        }
        EXPECT_EQ(ids, c.ids);
        // A feed page has no histogram, so the average stays 0.0 even though its entries have
        // stars.
        EXPECT_FALSE(parsed->currentVersionRatings() || parsed->allVersionRatings());
        EXPECT_EQ(parsed->averageStarRating(), 0.0);
    }
    const auto parsed = read(page("feed_page1.xml"), true);
    const QVariantMap first = parsed->reviews()[0];
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Great in the feed"));
    EXPECT_EQ(first.value("starRating").toLongLong(), 5);
    EXPECT_EQ(first.value("reviewer").toString(), QStringLiteral("Erin"));
    // In a feed this field holds the whole link, unlike the bare "9001" of an HTML review.
    EXPECT_EQ(first.value("userProfileId").toString(), QStringLiteral("https://store.test/reviews/id9101"));
    EXPECT_EQ(first.value("version").toString(), QStringLiteral("2.1"));
    // The date is kept as the feed writes it, with its time zone offset, and not brought into the
    // form of the HTML dates.
    EXPECT_EQ(first.value("date").toString(), QStringLiteral("2013-05-01T12:34:56-07:00"));
    EXPECT_EQ(first.value("text").toString(), QStringLiteral("Works\nwell"));
    const QVariantMap second = parsed->reviews()[1];
    // The second entry reads as having neither a title nor a version, and it is still one of the
    // page's reviews.
    EXPECT_EQ(second.value("title").toString(), QString(""));
    EXPECT_EQ(second.value("version").toString(), QString(""));
}

TEST_F(ReviewPageTest, StarLabelsAndUserInfo) {
    // A half is added to the leading number: "4 and a half stars" gives 4.5. A label without a
    // number, or an empty one, gives 0.
    const std::pair<const char*, double> labels[] = {
        {"4 and a half stars", 4.5}, {"5 stars", 5.0}, {"stars", 0.0}, {"1 star", 1.0}, {"", 0.0}};
    for (const auto& [label, stars] : labels) EXPECT_DOUBLE_EQ(ReviewPage::numberOfStarsForLabel(label), stars) << label;

    QString version, date;
    // Without a version part, the version comes back empty and the rest after the name is the
    // date.
    ReviewPage::readUserInfo(QStringLiteral("by Zed - Jan 02, 2013"), QStringLiteral("Zed"), &version, &date);
    EXPECT_EQ(version, QString(""));
    EXPECT_EQ(date, QStringLiteral("Jan 02, 2013"));
    // Extra spaces around the name, in the text and in the reviewer argument, do not disturb the
    // split. The same two strings are passed again, so this call must overwrite the earlier
    // results.
    ReviewPage::readUserInfo(QStringLiteral("by  Zed  - Version 1.2 - Jan 02, 2013"), QStringLiteral(" Zed "), &version, &date);
    EXPECT_EQ(version, QStringLiteral("1.2"));
    EXPECT_EQ(date, QStringLiteral("Jan 02, 2013"));
}

TEST_F(ReviewPageTest, ABookReadsItsCurrentVersionAfterThePlainLabel) {
    const QString text = QStringLiteral(
        "<div class=\"ratings-histogram\"><span>x, Average rating:</span><a aria-label=\"3 stars, 7 Ratings\"></a>"
        "<i aria-label=\"5 stars, 1 ratings\"></i><i aria-label=\"4 stars, 1 ratings\"></i>"
        "<i aria-label=\"3 stars, 3 ratings\"></i><i aria-label=\"2 stars, 1 ratings\"></i>"
        "<i aria-label=\"1 star, 1 rating\"></i></div>");
    // The label here is the plain "Average rating:", without "for the current version". It is
    // accepted when the third argument is true and refused when it is false, on the very same
    // text.
    EXPECT_TRUE(ReviewPage::scanRatings(text, 1, true, storeFront, nullptr));
    EXPECT_FALSE(ReviewPage::scanRatings(text, 1, false, storeFront, nullptr));
}

// Long runs of digits before each number (a hostile page) are read in one pass:
// the counts still come out right, in far less time than a scan that goes back
// over the run from each of its digits.
TEST_F(ReviewPageTest, TheHistogramIsReadInOnePassOverLongRunsOfDigits) {
    // Every number to be read comes after a run of 10000 sevens. A scan that started again at each
    // digit would take about 10000 * 10000 / 2 = 50 million steps for one run, and the page has
    // six of them.
    const QString digits(10000, QLatin1Char('7'));
    QString text = QStringLiteral(
                       "<div class=\"ratings-histogram\"><span>x, Average rating for the current version:</span>"
                       "<a aria-label=\"4 stars, %1 x 12 Ratings\"></a>")
                       .arg(digits);
    // Gives labels such as "777…7 5 stars, 6 ratings", in which the run stands before the star
    // number and must not be taken for it.
    for (const char* stars : {"5 stars, 6", "4 stars, 3", "3 stars, 1", "2 stars, 1", "1 star, 1"})
        text += QStringLiteral("<i aria-label=\"%1%2 ratings\"></i>").arg(digits + QLatin1Char(' '), QLatin1String(stars));
    text += QStringLiteral("</div>");
    QElapsedTimer timer;
    timer.start();
    const auto ratings = ReviewPage::scanRatings(text, 1, false, storeFront, nullptr);
    // The limit is in milliseconds and covers the scan alone, not the building of the text.
    EXPECT_LT(timer.elapsed(), 2000);
    ASSERT_TRUE(ratings);
    // The label reads "777…7 x 12 Ratings", so the number next to the word counts and not the run
    // before it.
    EXPECT_EQ(ratings->value("numberOfRatings").toLongLong(), 12);
    // The page lists five stars first, 6, 3, 1, 1, 1, and the result is turned round to start with
    // one star.
    EXPECT_EQ(ratings->value("starValues").toList(), (QVariantList{1, 1, 1, 3, 6}));
}

TEST_F(ReviewPageTest, KnownReviewsAreMatchedAndOnlyNewOnesMade) {
    const auto first = read(page("reviews_with_ratings.html"), false);
    on([&] {
        bool alreadyHas = false;
        // With no known reviews, both dictionaries of the page become new objects, and the flag
        // stays false.
        const auto made = first->reviewsToUpdateWithExistingReviews(QList<ReviewPage::ReviewPtr>(), &alreadyHas, false);
        EXPECT_EQ(made.size(), 2);
        EXPECT_FALSE(alreadyHas);
        // The same page again, with what it made known: nothing new, and it repeats this run.
        const auto again = first->reviewsToUpdateWithExistingReviews(made, &alreadyHas, false);
        // Both reviews are matched with the unsaved ones just made, which is also what sets the
        // flag.
        EXPECT_TRUE(again.isEmpty());
        EXPECT_TRUE(alreadyHas);
        // With force the known ones come back, updated.
        bool forced = false;
        EXPECT_EQ(first->reviewsToUpdateWithExistingReviews(made, &forced, true).size(), 2);
        // Saving is what changes the outcome of the last call: the objects in made are the same as
        // before.
        ASSERT_TRUE(tvk_save(context));
        // Saved reviews are not of this run.
        bool saved = false;
        // The saved reviews are still recognised, so nothing new is made, but matching them does
        // not set the flag.
        EXPECT_TRUE(first->reviewsToUpdateWithExistingReviews(made, &saved, false).isEmpty());
        EXPECT_FALSE(saved);
    });
}

// The keyed lookup finds what a walk over the known reviews of the same id finds:
// reviews with and without ids, words shared by several, versions absent or
// not, a missing word, and a review that took a version since it was filed.
TEST_F(ReviewPageTest, KnownReviewsFindWhatAWalkOverThemFinds) {
    on([&] {
        const QStringList words{QStringLiteral("a"), QStringLiteral("b")};
        QList<ReviewPage::ReviewPtr> known;
        ReviewPage::KnownReviews index;
        // Every mix of reviewer, title, text (one of them at times absent), stars,
        // version and id, twice over so that the first one of a kind must win.
        int n = 0;
        // Makes 2 * 3 * 2 * 2 * 3 * 3 = 216 reviews, that is 108 combinations, each of them twice.
        for (int copy = 0; copy < 2; ++copy)
            for (const QString& reviewer : words + QStringList{QString()})
                for (const QString& text : words)
                    for (const qint64 stars : {qint64(3), qint64(4)})
                        for (const QString& version : {QString(), QStringLiteral("1.0"), QStringLiteral("2.0")})
                            for (const QString& id : {QString(), QStringLiteral("r1"), QStringLiteral("r2")}) {
                                // The list and the index receive the same objects in the same
                                // order, which makes their answers comparable.
                                auto review = tvk_insertIntoContext<TVKReview>(context);
                                review->setReviewer(reviewer);
                                review->setTitle(QStringLiteral("t"));
                                review->setText(text);
                                review->setStarRating(stars);
                                review->setVersion(version);
                                review->setUserReviewId(id);
                                // The running number sets the two copies of a combination apart by
                                // date.
                                review->setDateString(QString::number(n++));
                                known << review;
                                index.add(review);
                            }
        // Puts 3 * 2 * 4 * 3 * 3 = 216 dictionaries to the index and to the walk, and returns how
        // many were matched. The stars come as a whole number, a fraction, a text or not at all,
        // and "3.0" and "r9" are values that no review has at first.
        const auto check = [&] {
            int matched = 0;
            for (const QString& reviewer : words + QStringList{QString()})
                for (const QString& text : words)
                    for (const QVariant& stars : {QVariant(3), QVariant(4.5), QVariant(QStringLiteral("4")), QVariant()})
                        for (const QVariant& version :
                             {QVariant(), QVariant(QStringLiteral("1.0")), QVariant(QStringLiteral("3.0"))})
                            for (const QVariant& id :
                                 {QVariant(), QVariant(QStringLiteral("r2")), QVariant(QStringLiteral("r9"))}) {
                                QVariantMap data{{"title", "t"}, {"text", text}};
                                if (!reviewer.isNull()) data.insert("reviewer", reviewer);
                                if (stars.isValid()) data.insert("starRating", stars);
                                if (version.isValid()) data.insert("version", version);
                                if (id.isValid()) data.insert("userReviewId", id);
                                // The walk is over the reviews of the dictionary's id (none: those without one).
                                QList<ReviewPage::ReviewPtr> group;
                                // Collects the candidates in the order of known, so the walk meets
                                // the earliest first. For "r9" the group is empty, and the index
                                // must find nothing either.
                                for (const auto& review : known)
                                    if (review->userReviewId().isNull() == !id.isValid() &&
                                        (!id.isValid() || review->userReviewId() == id.toString()))
                                        group << review;
                                const auto walked = ReviewPage::reviewDataMatchInReviewArray(data, group);
                                EXPECT_EQ(index.match(data), walked) << QJsonDocument::fromVariant(data).toJson().toStdString();
                                matched += walked ? 1 : 0;
                            }
            return matched;
        };
        // Index and walk would also agree if neither ever found anything, so at least one match is
        // required.
        EXPECT_GT(check(), 0);
        // The first review without an id or a version takes one (a forced update):
        // the next one of its words takes its place.
        for (const auto& review : known) {
            // The first review made already fits: reviewer "a", no version and no id. The loop
            // therefore changes just that one.
            if (!review->userReviewId().isNull() || !review->version().isNull() || review->reviewer().isNull()) continue;
            // A version that the dictionaries ask for and that no other review has.
            review->setVersion(QStringLiteral("3.0"));
            // The index is given the changed review again. The list needs no such step, as it
            // holds the same object and the walk reads its present version.
            index.add(review);
            break;
        }
        // Here the agreement checked inside counts, not the number returned.
        check();
    });
}

// A page of reviews whose titles are all past the bound tells its cuts in one line,
// not a line a review.
TEST_F(ReviewPageTest, APageOfCutTitlesIsToldInOneLine) {
    constexpr int kReviews = 300;
    QString feed = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns:im=\"urn:test:store-feed\" "
        "xmlns=\"http://www.w3.org/2005/Atom\">\n<link rel=\"last\" "
        "href=\"https://store.test/us/rss/customerreviews/page=1/id=1001/sortBy=mostRecent/xml\"/>\n");
    // Ids run from 8000 to 8299. Each title begins with its own number and is filled up with "t"
    // to exactly 5000 characters.
    for (int n = 0; n < kReviews; ++n)
        feed += QStringLiteral(
                    "<entry><updated>2013-05-01T12:34:56-07:00</updated><id>%1</id><title>%2</title>"
                    "<content type=\"text\">Fine</content><im:rating>4</im:rating>"
                    "<author><name>Erin</name></author></entry>\n")
                    .arg(8000 + n)
                    .arg(QStringLiteral("Title %1 ").arg(n).leftJustified(5000, u't'));
    feed += QStringLiteral("</feed>\n");
    const auto parsed = read(feed, true);
    ASSERT_EQ(parsed->reviews().size(), kReviews);
    // Capturing starts after the page is read, so the counts cover the making of the reviews
    // alone.
    groups_fixture::LogCapture log;
    const auto made =
        on([&] { return parsed->reviewsToUpdateWithExistingReviews(QList<ReviewPage::ReviewPtr>(), nullptr, false); });
    ASSERT_EQ(made.size(), kReviews);
    // On failure, shows the first three log lines, cut to 2000 characters, since they may hold the
    // long titles.
    EXPECT_EQ(log.count(QStringLiteral("kept cut")), 1) << log.lines().mid(0, 3).join('\n').left(2000).toStdString();
    // The one line also gives the number of cut titles, 300.
    EXPECT_EQ(log.count(QStringLiteral("%1 names longer than").arg(kReviews)), 1);
    on([&] {
        // A cut title ends with its original length, so it shows that something was left out and
        // how long the whole was.
        for (const auto& review : made)
            EXPECT_TRUE(review->title().endsWith(QStringLiteral("… (5000 characters)")))
                << review->title().right(60).toStdString();
    });
}

}  // namespace
