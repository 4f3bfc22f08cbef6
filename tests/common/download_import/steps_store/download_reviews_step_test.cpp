// The reviews download against the loopback store: stores in name order, products
// in name order where they sell, pages until the last one, the move to the feed
// after refusals, the rating breakdowns and averages, and the dates of a run.
#include "common/download_import/steps_store/download_reviews_step.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"
#include "common/services/public_store/press_kit.h"
#include "platform/foundation/user_defaults.h"

#include "store_steps_fixture.h"

#include <QElapsedTimer>

#include <atomic>

#include <cstdio>

namespace {

using namespace store_steps_fixture;
using store_fakes::html;
using store_fakes::xml;

QByteArray page(const char* name) {
    return store_fakes::fixture(QStringLiteral("common/services/public_store/fixtures/") + name);
}

class ReviewsStepTest : public StoreStepsTest {
protected:
    void SetUp() override {
        StoreStepsTest::SetUp();
        platform::UserDefaults::standard().setValue(DownloadReviewsStep::kReviewDatesFixedKey, true);
    }
    // Pages 1 to 3 of a product in a store: two reviews with ratings, one, the last.
    void threePages(const char* code, const QString& id) {
        const QString storeFrontCode = store(code).code();
        publicStore.setReviewPage(storeFrontCode, id, 1, {html(page("reviews_with_ratings.html"))});
        publicStore.setReviewPage(storeFrontCode, id, 2, {html(page("reviews_without_ratings.html"))});
        publicStore.setReviewPage(storeFrontCode, id, 3, {html(page("reviews_last_page.html"))});
    }
    std::shared_ptr<DownloadReviewsStep> makeStep() {
        auto step = DownloadReviewsStep::stepWithProductIds({}, false, std::weak_ptr<TVKDocument>());
        step->setRemotes(remotes);
        return step;
    }
    QList<std::shared_ptr<TVKReview>> reviewsOf(const QString& productName, const char* code) {
        return on(root, [&] {
            return *tvk_findInContext<TVKReview>(root, QStringLiteral("product.name == %@ AND countryIdentifier == %@"),
                                                 {productName, country(code)});
        });
    }
    qint64 count(const QString& entity) {
        return on(root, [&] { return qint64(*tvk_countInContext(entity, root)); });
    }
    // The review pages asked for, as "store code/id/page".
    QStringList reviewPagesAsked() {
        QStringList asked;
        for (const auto& request : service.requests())
            if (request.path.endsWith(QLatin1String("customerReviews")))
                asked << QStringLiteral("%1/%2/%3").arg(*request.param("s"), *request.param("id"), *request.param("page"));
        return asked;
    }
};

TEST_F(ReviewsStepTest, TwoProductsInThreeStoresOverSeveralPages) {
    const auto alpha =
        addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US"), country("GB"), country("JP"), country("DE")});
    const auto beta = addProduct(QStringLiteral("Beta"), QStringLiteral("1002"), {country("US"), country("GB"), country("JP")});
    addProduct(QStringLiteral("Gamma"), QStringLiteral("1003"), {});  // sells nowhere: never asked
    for (const char* code : {"US", "GB", "JP"}) threePages(code, QStringLiteral("1001"));
    for (const char* code : {"US", "GB"}) threePages(code, QStringLiteral("1002"));
    publicStore.setReviewPage(store("JP").code(), QStringLiteral("1002"), 1, {html(page("reviews_japanese.html"))});
    // A page that does not read: that product is skipped there, the run goes on.
    publicStore.setReviewPage(store("DE").code(), QStringLiteral("1001"), 1, {html(page("reviews_malformed.html"))});

    const auto step = makeStep();
    ASSERT_TRUE(run(step));
    EXPECT_FALSE(step->failed());

    // Stores by name (Germany, Japan, United Kingdom, United States), products by name.
    const QString de = store("DE").code(), jp = store("JP").code(), gb = store("GB").code(), us = store("US").code();
    EXPECT_EQ(reviewPagesAsked(),
              (QStringList{de + "/1001/1", jp + "/1001/1", jp + "/1001/2", jp + "/1001/3", jp + "/1002/1", gb + "/1001/1",
                           gb + "/1001/2", gb + "/1001/3", gb + "/1002/1", gb + "/1002/2", gb + "/1002/3", us + "/1001/1",
                           us + "/1001/2", us + "/1001/3", us + "/1002/1", us + "/1002/2", us + "/1002/3"}));
    for (const auto& request : service.requests()) {
        if (!request.path.endsWith(QLatin1String("customerReviews"))) continue;
        EXPECT_TRUE(request.header("X-Apple-Store-Front").endsWith("-1,12"));
    }

    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "US").size(), 4);
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "DE").size(), 0);
    EXPECT_EQ(reviewsOf(QStringLiteral("Beta"), "JP").size(), 1);
    EXPECT_EQ(count(QStringLiteral("TVKReview")), 3 * 4 + 2 * 4 + 1);

    on(root, [&] {
        // Both versions' breakdowns where the first page had them; the current version only in Japan.
        const auto all = TVKRatingsBreakdown::findByProduct(alpha, store("US"), 0);
        ASSERT_TRUE(all);
        EXPECT_EQ(all->numberOfRatings(), 300);
        EXPECT_EQ(all->oneStarRatings(), 15);
        EXPECT_EQ(all->fiveStarRatings(), 150);
        EXPECT_EQ(TVKRatingsBreakdown::findByProduct(alpha, store("US"), 1)->numberOfRatings(), 120);
        EXPECT_TRUE(TVKRatingsBreakdown::findByProduct(beta, store("JP"), 1));
        EXPECT_FALSE(TVKRatingsBreakdown::findByProduct(beta, store("JP"), 0));
        EXPECT_FALSE(TVKRatingsBreakdown::findByProduct(alpha, store("DE"), 0));
        // The averages of the first pages: 4 in each store, 5 in Japan for Beta.
        EXPECT_DOUBLE_EQ(*alpha->starRating(), 4.0);
        EXPECT_DOUBLE_EQ(*beta->starRating(), (4.0 + 4.0 + 5.0) / 3.0);
        EXPECT_FALSE(connectAccount->reviewDownloadDate().isNull());
    });
    EXPECT_EQ(count(QStringLiteral("TVKRatingsBreakdown")), 3 * 2 + 2 * 2 + 1);

    // A second run finds every review stored: none is made twice.
    service.reset();
    ASSERT_TRUE(run(makeStep()));
    EXPECT_EQ(count(QStringLiteral("TVKReview")), 3 * 4 + 2 * 4 + 1);
}

TEST_F(ReviewsStepTest, RefusalsMoveTheRunToTheFeedAndLeaveTheStoredRatings) {
    const auto alpha = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US"), country("GB"), country("JP")});
    for (const char* code : {"US", "GB", "JP"}) {
        publicStore.setReviewPage(store(code).code(), QStringLiteral("1001"), 1, {html("refused", 403)});
        publicStore.setReviewPage(store(code).code(), QStringLiteral("1001"), 2, {html(page("reviews_last_page.html"))});
        publicStore.setFeedPage(store(code).countryCode(), QStringLiteral("1001"), 1, xml(page("feed_page1.xml")));
        publicStore.setFeedPage(store(code).countryCode(), QStringLiteral("1001"), 2, xml(page("feed_page2.xml")));
    }
    // What an earlier run stored: a breakdown in the United States and a star rating.
    on(root, [&] {
        auto breakdown = tvk_insertIntoContext<TVKRatingsBreakdown>(root);
        breakdown->updateFromBreakdownDictionary({{"type", 0},
                                                  {"storeFront", QVariant::fromValue(&store("US"))},
                                                  {"product", platform::objectVariant(alpha)},
                                                  {"averageRating", 4.0},
                                                  {"numberOfRatings", 10},
                                                  {"starValues", QVariantList{1, 1, 1, 2, 5}}});
        alpha->setStarRating(3.0);
        ASSERT_TRUE(tvk_save(root));
    });

    const auto step = makeStep();
    ASSERT_TRUE(run(step));
    EXPECT_TRUE(step->useRSS());
    EXPECT_EQ(step->forbiddenCount(), 3u);
    // Japan and the United Kingdom: feed page 1 in place of the refused page, then HTML
    // page 2; from the third refusal (the United States) the feed for everything.
    const QString gb = store("GB").code(), jp = store("JP").code(), us = store("US").code();
    EXPECT_EQ(reviewPagesAsked(), (QStringList{jp + "/1001/1", jp + "/1001/2", gb + "/1001/1", gb + "/1001/2", us + "/1001/1"}));
    EXPECT_EQ(service.requestCount(store_fakes::PublicStore::feedPath(QStringLiteral("US"), "1001", 2)), 1);
    EXPECT_EQ(service.requestCount(store_fakes::PublicStore::feedPath(QStringLiteral("GB"), "1001", 2)), 0);

    const auto usReviews = reviewsOf(QStringLiteral("Alpha"), "US");
    QStringList usIds = on(root, [&] {
        QStringList ids;
        for (const auto& review : usReviews) ids << review->userReviewId();
        return ids;
    });
    usIds.sort();
    EXPECT_EQ(usIds, (QStringList{"7001", "7002", "7003"}));
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "GB").size(), 3);  // 7001, 7002 and 5004
    on(root, [&] {
        const auto kept = TVKRatingsBreakdown::findByProduct(alpha, store("US"), 0);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->numberOfRatings(), 10);
        EXPECT_DOUBLE_EQ(*alpha->starRating(), 3.0);
        EXPECT_FALSE(connectAccount->reviewDownloadDate().isNull());
    });
}

TEST_F(ReviewsStepTest, AFailedFetchLeavesTheDatesAsTheyWere) {
    addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US"), country("GB")});
    threePages("GB", QStringLiteral("1001"));
    publicStore.setReviewPage(store("US").code(), QStringLiteral("1001"), 1, {html("down", 500)});
    const platform::Date before = platform::Date::fromUnixSeconds(1.3e9);
    on(root, [&] {
        connectAccount->setReviewDownloadDate(before);
        ASSERT_TRUE(tvk_save(root));
    });
    const auto step = makeStep();
    ASSERT_TRUE(run(step));
    EXPECT_TRUE(step->failed());
    // The other store was still read.
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "GB").size(), 4);
    on(root, [&] { EXPECT_EQ(connectAccount->reviewDownloadDate(), before); });
}

TEST_F(ReviewsStepTest, AFullUpdateRereadsKnownReviewsAndTheDatesAreRepairedOnce) {
    const auto alpha = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US")});
    threePages("US", QStringLiteral("1001"));
    on(root, [&] {
        alpha->setForceUpdateAllReviews(true);
        auto known = tvk_insertIntoContext<TVKReview>(root);
        known->setProduct(alpha);
        known->setCountryIdentifier(country("US"));
        known->setUserReviewId(QStringLiteral("5001"));
        known->setTitle(QStringLiteral("Old title"));
        // A date the repair reads again from its text.
        auto undated = tvk_insertIntoContext<TVKReview>(root);
        undated->setProduct(alpha);
        undated->setCountryIdentifier(country("GB"));
        undated->setDateString(QStringLiteral("Jan 02, 2013"));
        ASSERT_TRUE(tvk_save(root));
    });
    platform::UserDefaults::standard().setValue(DownloadReviewsStep::kReviewDatesFixedKey, false);
    ASSERT_TRUE(run(makeStep()));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(DownloadReviewsStep::kReviewDatesFixedKey));
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "US").size(), 4);
    EXPECT_TRUE(host->messages().contains(QStringLiteral("United States - Downloading page 3/3 for Alpha...")));
    on(root, [&] {
        EXPECT_FALSE(alpha->forceUpdateAllReviews());
        const auto updated =
            tvk_findFirstInContext<TVKReview>(root, QStringLiteral("userReviewId == %@"), {QStringLiteral("5001")});
        EXPECT_EQ(updated->title(), QStringLiteral("Does what it says"));
        const auto repaired =
            tvk_findFirstInContext<TVKReview>(root, QStringLiteral("dateString == %@"), {QStringLiteral("Jan 02, 2013")});
        EXPECT_EQ(repaired->date(), TVKReview::parseITunesDateString(QStringLiteral("Jan 02, 2013")));
        EXPECT_FALSE(repaired->date().isNull());
    });
}

// A store that claims endless pages, each with reviews never met before, is read
// only up to the page limit of a product and store.
TEST_F(ReviewsStepTest, HtmlPagingStopsAtItsPageLimit) {
    addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US")});
    const auto reviewPage = [](int n) {
        return html(
            QStringLiteral("<html><body><div class=\"all-reviews\"><div class=\"paginated-content\" "
                           "total-number-of-pages=\"1000000\"><div class=\"customer-review\">"
                           "<span class=\"customerReviewTitle\">Page %1</span><div class=\"rating\" aria-label=\"5 stars\"></div>"
                           "<a class=\"report\" href=\"https://store.test/r?userReviewId=%1\">r</a>"
                           "<p class=\"content\">Text %1</p></div></div></div></body></html>")
                .arg(n)
                .toUtf8());
    };
    for (int n = 1; n <= 6; ++n) publicStore.setReviewPage(store("US").code(), QStringLiteral("1001"), n, {reviewPage(n)});
    const quint64 limit = DownloadReviewsStep::maxHtmlPages();
    DownloadReviewsStep::setMaxHtmlPages(4);
    groups_fixture::LogCapture log;
    const auto step = makeStep();
    const bool ended = run(step);
    DownloadReviewsStep::setMaxHtmlPages(limit);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(step->failed());
    const QString us = store("US").code();
    EXPECT_EQ(reviewPagesAsked(), (QStringList{us + "/1001/1", us + "/1001/2", us + "/1001/3", us + "/1001/4"}));
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "US").size(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("Reviews: reading 4 of the 1000000 pages of Alpha in United States")))
        << log.lines().join('\n').toStdString();
}

// Each page's reviews reach the store as the page is read, and one run keeps at
// most the limit of new reviews of a product in a store (the page that reaches it
// is the last, and the log says so); the next run reads on past the known ones and
// still stops at a page that repeats a review it made, saved by then.
TEST_F(ReviewsStepTest, ReviewsAreStoredPageByPageAndARunKeepsAtMostItsLimitPerProductAndStore) {
    addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US")});
    const auto reviewPage = [](QList<int> ids) {
        QString reviews;
        for (int id : ids)
            reviews += QStringLiteral(
                           "<div class=\"customer-review\"><span class=\"customerReviewTitle\">Title %1</span>"
                           "<div class=\"rating\" aria-label=\"4 stars\"></div>"
                           "<a class=\"report\" href=\"https://store.test/r?userReviewId=%1\">r</a>"
                           "<p class=\"content\">Text %1</p></div>")
                           .arg(id);
        return html(QStringLiteral("<html><body><div class=\"all-reviews\"><div class=\"paginated-content\" "
                                   "total-number-of-pages=\"8\">%1</div></div></body></html>")
                        .arg(reviews)
                        .toUtf8());
    };
    const QString us = store("US").code();
    const QList<QList<int>> pages = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {7, 9}, {10, 11}, {12, 13}, {14, 15}};
    for (int n = 1; n <= pages.size(); ++n) {
        auto answer = reviewPage(pages[n - 1]);
        publicStore.setReviewPage(us, QStringLiteral("1001"), n, {n == 3 ? answer.delayed(500) : answer});
    }
    platform::UserDefaults::standard().setValue(DownloadReviewsStep::kMaxReviewsPerRunKey, 5);
    const auto asked = [&](int last) {
        QStringList pagesAsked;
        for (int n = 1; n <= last; ++n) pagesAsked << QStringLiteral("%1/1001/%2").arg(us).arg(n);
        return pagesAsked;
    };

    groups_fixture::LogCapture log;
    host = std::make_shared<RecordingHost>();
    const auto step = makeStep();
    step->setContext(tvk_backgroundThreadChildContext(root));
    step->runStepWithImportManager(host);
    // While page 3 is on its way, pages 1 and 2 are in the store.
    ASSERT_TRUE(import_test::waitFor([&] { return reviewPagesAsked().size() == 3; }));
    EXPECT_TRUE(import_test::waitFor([&] { return count(QStringLiteral("TVKReview")) == 4; }));
    EXPECT_FALSE(host->ended);
    ASSERT_TRUE(import_test::waitFor([&] { return host->ended.load(); }));
    drainMainQueue();
    EXPECT_FALSE(step->failed());
    EXPECT_EQ(reviewPagesAsked(), asked(3));
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "US").size(), 6);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Reviews: 6 new reviews of Alpha in United States kept, the most one run keeps (5); the next run reads on")))
        << log.lines().join('\n').toStdString();

    // Pages 1 to 3 are known; 4 is new, 5 repeats a review of 4.
    service.reset();
    ASSERT_TRUE(run(makeStep()));
    EXPECT_EQ(reviewPagesAsked(), asked(5));
    EXPECT_EQ(reviewsOf(QStringLiteral("Alpha"), "US").size(), 9);
    platform::UserDefaults::standard().remove(DownloadReviewsStep::kMaxReviewsPerRunKey);
}

// Reviews without the store's id are matched by their words through a keyed
// lookup: a run over 4N of them, and a second run that meets every one again,
// take about four times as long as over N, not sixteen.
TEST_F(ReviewsStepTest, ReviewsWithoutIdsCostTheSameEachHoweverMany) {
    constexpr int kPages = 10;
    const auto reviewPage = [](int n, int perPage) {
        QString reviews;
        for (int r = 0; r < perPage; ++r) {
            const int k = n * perPage + r;
            // No report link: no id. The same title and stars on every review, as stores have.
            reviews += QStringLiteral(
                           "<div class=\"customer-review\"><span class=\"customerReviewTitle\">Great</span>"
                           "<div class=\"rating\" aria-label=\"5 stars\"></div>"
                           "<a class=\"reviewer\" href=\"https://store.test/p?userProfileId=%1\">User %1</a>"
                           "<span class=\"user-info\">by User %1 - Version 1.0 - Mar 05, 2013</span>"
                           "<p class=\"content\">Review number %1 of this app.</p></div>")
                           .arg(k);
        }
        return html(QStringLiteral("<html><body><div class=\"all-reviews\"><div class=\"paginated-content\" "
                                   "total-number-of-pages=\"%1\">%2</div></div></body></html>")
                        .arg(kPages)
                        .arg(reviews)
                        .toUtf8());
    };
    // Each size on a product of its own; a step of that product alone.
    const auto timedRuns = [&](const QString& name, const QString& id, int perPage) {
        const auto product = addProduct(name, id, {country("US")});
        const auto productId = on(root, [&] { return product->objectId(); });
        for (int n = 1; n <= kPages; ++n) publicStore.setReviewPage(store("US").code(), id, n, {reviewPage(n, perPage)});
        const auto step = [&] {
            auto made = DownloadReviewsStep::stepWithProductIds({productId}, false, std::weak_ptr<TVKDocument>());
            made->setRemotes(remotes);
            return made;
        };
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(run(step(), 120000));
        const qint64 first = timer.restart();
        // Everything is met again: nothing new is made.
        EXPECT_TRUE(run(step(), 120000));
        const qint64 second = timer.elapsed();
        EXPECT_EQ(reviewsOf(name, "US").size(), kPages * perPage);
        return std::pair{first, second};
    };
    constexpr int kPerPage = 150;
    const auto [small, smallAgain] = timedRuns(QStringLiteral("Alpha"), QStringLiteral("1001"), kPerPage);
    const auto [large, largeAgain] = timedRuns(QStringLiteral("Beta"), QStringLiteral("1002"), 4 * kPerPage);
    std::fprintf(stderr, "%d reviews without ids: %lld ms, again %lld ms; %d: %lld ms, again %lld ms\n", kPages * kPerPage,
                 (long long)small, (long long)smallAgain, 4 * kPages * kPerPage, (long long)large, (long long)largeAgain);
    EXPECT_LT(large, 6 * small + 300);
    EXPECT_LT(largeAgain, 6 * smallAgain + 300);
}

// The repair is recorded only with its dates in the store: a run cancelled right
// after it (its step's work never saved) has them written already.
TEST_F(ReviewsStepTest, TheDateRepairIsKeptByARunCancelledAfterIt) {
    const auto alpha = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US")});
    publicStore.setReviewPage(store("US").code(), QStringLiteral("1001"), 1,
                              {html(page("reviews_with_ratings.html")).delayed(300)});
    on(root, [&] {
        auto undated = tvk_insertIntoContext<TVKReview>(root);
        undated->setProduct(alpha);
        undated->setCountryIdentifier(country("GB"));
        undated->setDateString(QStringLiteral("Jan 02, 2013"));
        ASSERT_TRUE(tvk_save(root));
    });
    platform::UserDefaults::standard().setValue(DownloadReviewsStep::kReviewDatesFixedKey, false);
    host = std::make_shared<RecordingHost>();
    const auto step = makeStep();
    step->setContext(tvk_backgroundThreadChildContext(root));
    step->runStepWithImportManager(host);
    // The first page is on its way: the repair is behind the step.
    ASSERT_TRUE(import_test::waitFor([&] { return !reviewPagesAsked().isEmpty(); }));
    step->setStepCancelled(true);
    QTest::qWait(600);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(DownloadReviewsStep::kReviewDatesFixedKey));
    on(root, [&] {
        const auto repaired =
            tvk_findFirstInContext<TVKReview>(root, QStringLiteral("dateString == %@"), {QStringLiteral("Jan 02, 2013")});
        EXPECT_EQ(repaired->date(), TVKReview::parseITunesDateString(QStringLiteral("Jan 02, 2013")));
    });
    EXPECT_FALSE(host->ended);
}

TEST_F(ReviewsStepTest, ThePressAccountGetsTheCannedReviewsOnce) {
    on(root, [&] {
        account->setEmail(PressKit::pressAccountEmail());
        ASSERT_TRUE(tvk_save(root));
    });
    const auto masher = addProduct(QStringLiteral("Music Masher"), QStringLiteral("PRESS001"), {country("US")});
    const auto other = addProduct(QStringLiteral("Unknown Thing"), QStringLiteral("PRESS009"), {country("US")});
    ASSERT_TRUE(run(makeStep()));
    EXPECT_TRUE(service.requests().isEmpty());
    on(root, [&] {
        EXPECT_DOUBLE_EQ(*masher->starRating(), 3.75);
        EXPECT_FALSE(other->starRating().has_value());
        const auto breakdowns =
            *tvk_findInContext<TVKRatingsBreakdown>(root, QStringLiteral("product == %@"), {platform::objectVariant(masher)});
        ASSERT_EQ(breakdowns.size(), 2);
        for (const auto& breakdown : breakdowns) {
            EXPECT_EQ(breakdown->numberOfRatings(), 4);
            EXPECT_EQ(breakdown->oneStarRatings(), 1);
            EXPECT_FALSE(breakdown->twoStarRatings().has_value());
            EXPECT_EQ(breakdown->fourStarRatings(), 1);
            EXPECT_EQ(breakdown->fiveStarRatings(), 2);
        }
        const auto otherBreakdowns =
            *tvk_findInContext<TVKRatingsBreakdown>(root, QStringLiteral("product == %@"), {platform::objectVariant(other)});
        ASSERT_EQ(otherBreakdowns.size(), 2);
        EXPECT_EQ(otherBreakdowns[0]->numberOfRatings(), 0);
        EXPECT_FALSE(otherBreakdowns[0]->averageRating().has_value());
        EXPECT_FALSE(connectAccount->reviewDownloadDate().isNull());
    });
    EXPECT_EQ(count(QStringLiteral("TVKReview")), 4);
    ASSERT_TRUE(run(makeStep()));
    EXPECT_EQ(count(QStringLiteral("TVKReview")), 4);
}

// The pause between two review pages (on the step's queue, which a quit waits for)
// ends at a stop, and no further page is read.
TEST_F(ReviewsStepTest, AStopDuringThePauseBetweenPagesReadsNoFurtherPage) {
    addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"), {country("US")});
    threePages("US", QStringLiteral("1001"));
    RemoteConfig config = remotes->config();
    config.reviewPageDelay = std::chrono::minutes(10);
    const auto step = makeStep();
    step->setRemotes(std::make_shared<const RemoteServices>(config));
    // The quit comes as the first page is served.
    const QByteArray first = page("reviews_with_ratings.html");
    service.setHandler("GET", QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews"),
                       [step, first](const FakeHttpService::Request&) {
                           step->setStepCancelled(true);
                           return html(first);
                       });
    host = std::make_shared<RecordingHost>();
    step->setContext(tvk_backgroundThreadChildContext(root));
    step->runStepWithImportManager(host);
    ASSERT_TRUE(import_test::waitFor([&] { return !reviewPagesAsked().isEmpty(); }, 60000));
    auto idle = std::make_shared<std::atomic<bool>>(false);
    step->context()->perform([idle] { idle->store(true); });
    EXPECT_TRUE(import_test::waitFor([&] { return idle->load(); }, 120000)) << "the step paused on";
    EXPECT_EQ(reviewPagesAsked().size(), 1);
    EXPECT_FALSE(host->ended.load());
}

}  // namespace
