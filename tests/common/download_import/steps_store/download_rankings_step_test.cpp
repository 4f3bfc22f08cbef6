// The rankings download against the loopback ranking server: the products and
// competitors behind the server's date are scheduled, polled and their results
// stored as daily and hourly rows; failures keep the download dates.
#include "common/download_import/steps_store/download_rankings_step.h"
#include "common/model/tvk_app_ranking_day.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_competitive_ranking_day.h"
#include "common/model/tvk_competitive_ranking_hour.h"

#include "common/services/public_store/press_kit.h"

#include "store_steps_fixture.h"

#include <QJsonArray>
#include <QSemaphore>

#include <atomic>

namespace {

using namespace store_steps_fixture;
using store_fakes::json;

// Products with no stored date, or one before this, count as behind the server and get scheduled.
// The expected dates further down are worked out from this value.
const double kServerDate = 1367366400;  // 2013-05-01 00:00 UTC

// Builds one downloaded result in the server's answer form. The keys of daily and hourly are list
// keys such as "US-6014-freeapplications", each holding a map from time text to rank. The date in
// last_server_update_date ends up on the product or competitor the result belongs to, so a test
// that needs a different date overwrites that key afterwards.
QJsonObject result(const QString& product, const QJsonObject& daily, const QJsonObject& hourly) {
    return {
        {"success", true}, {"last_server_update_date", kServerDate}, {"product", product}, {"daily", daily}, {"hourly", hourly}};
}

// Each test starts from one product, 1001, and one competitor of it, 2001. Both are without a
// server date and so both are due. The fake server hands out request id 11 for the first and 12
// for the second, which is how the polls and results in the tests find their owner.
class RankingsStepTest : public StoreStepsTest {
protected:
    void SetUp() override {
        StoreStepsTest::SetUp();
        product = addProduct(QStringLiteral("Alpha"), QStringLiteral("1001"));
        // The lambda returns a value, so the save is checked with EXPECT: a fatal ASSERT compiles
        // only in a function returning void.
        competitor = on(root, [&] {
            auto made = tvk_insertIntoContext<TVKCompetitiveProduct>(root);
            made->setAppleIdentifier(QStringLiteral("2001"));
            made->setProduct(product);
            EXPECT_TRUE(tvk_save(root));
            return made;
        });
        rankingServer.setLastUpdate(json({{"date", kServerDate}}));
        rankingServer.setRequestIds(QStringLiteral("1001"), QJsonArray{11});
        rankingServer.setRequestIds(QStringLiteral("2001"), QJsonArray{12});
    }
    // With an empty id list the step takes in all products and competitors that are due. The
    // remotes must be set before the step runs, as they point it at the loopback server.
    std::shared_ptr<DownloadRankingsStep> makeStep() {
        auto step = DownloadRankingsStep::stepWithProductIds({}, true, std::weak_ptr<TVKDocument>());
        step->setRemotes(remotes);
        return step;
    }
    // Counts in root, not in the step's own context, and over all products, so the expected
    // numbers are totals for the whole store.
    qint64 count(const QString& entity) {
        return on(root, [&] { return qint64(*tvk_countInContext(entity, root)); });
    }
    // Starts the step without waiting for its end.
    void start(const std::shared_ptr<ImportStep>& step) {
        // The host stays in the fixture so that a test can still ask, after a stop, whether the
        // step reported its end. The context has to be in place before the step is run.
        host = std::make_shared<RecordingHost>();
        step->setContext(tvk_backgroundThreadChildContext(root));
        step->runStepWithImportManager(host);
    }
    // As the import manager stops its step at a quit.
    static void stop(const std::shared_ptr<ImportStep>& step) {
        // The flag goes up before onCancel, so work that wakes because of the cancel already finds
        // the step cancelled.
        step->setStepCancelled(true);
        step->onCancel();
    }
    // YES once the step's queue has nothing left to run (a quit waits for that).
    static bool queueIdle(const std::shared_ptr<ImportStep>& step) {
        // The flag is shared with the block rather than captured by reference: if the wait gives
        // up after two minutes, a block that runs later still writes to live memory.
        auto idle = std::make_shared<std::atomic<bool>>(false);
        // The block queues up behind the work already there, so it sets the flag once that work
        // has left the queue. A step sleeping on its queue holds the block back, and this returns
        // false at the timeout.
        step->context()->perform([idle] { idle->store(true); });
        return import_test::waitFor([&] { return idle->load(); }, 120000);
    }

    std::shared_ptr<TVKProduct> product;
    // Belongs to product but carries its own identifier and its own server date, so it is
    // scheduled independently of it.
    std::shared_ptr<TVKCompetitiveProduct> competitor;
};

TEST_F(RankingsStepTest, AProductAndACompetitorAreStoredFromDailyAndHourlyPointsInSeveralStores) {
    // The product is ready at the first poll, the competitor at the second.
    rankingServer.setPolls(
        {json({{"success", true}, {"successful_request_ids", QJsonArray{11}}, {"failed_request_ids", QJsonArray{}}}),
         json({{"success", true}, {"successful_request_ids", QJsonArray{12}}})});
    // Of the four daily lists two are usable: US gives two points and GB one, hence three daily
    // rows. The hourly list has three points, one with a time that cannot be read, hence two
    // hourly rows.
    rankingServer.setResult(
        11, json(result(
                "1001",
                {{"US-6014-freeapplications", QJsonObject{{"2013-04-29 00:00:00 -0700", 5}, {"2013-04-30 00:00:00 -0700", 3}}},
                 {"GB-6014-paidipadapplications", QJsonObject{{"2013-04-30 00:00:00 -0700", 12}}},
                 {"US-6014", QJsonObject{{"2013-04-30 00:00:00 -0700", 1}}},  // not three parts: skipped
                 {"ZZ-6014-freeapplications", QJsonObject{{"2013-04-30 00:00:00 -0700", 1}}}},  // no such country
                {{"US-6014-freeapplications",
                  QJsonObject{{"2013-04-30 00:00:00 -0700", 4}, {"2013-04-30 01:00:00 -0700", 2}, {"not a time", 9}}}})));
    rankingServer.setResult(
        12, json(result("2001", {{"JP-6014-topgrossingapplications", QJsonObject{{"2013-04-30 00:00:00 +0900", 40}}}},
                        {{"JP-6014-topgrossingapplications", QJsonObject{{"2013-04-30 09:00:00 +0900", 38}}}})));
    // The capture has to exist before the run, since it is asked afterwards for lines written
    // during it.
    groups_fixture::LogCapture log;
    const auto step = makeStep();
    // A true result means that the step ended, not that it succeeded; a failed step ends too,
    // which is why failed() is checked separately.
    ASSERT_TRUE(run(step));
    EXPECT_FALSE(step->failed());

    EXPECT_EQ(count(QStringLiteral("TVKAppRankingDay")), 3);
    EXPECT_EQ(count(QStringLiteral("TVKAppRankingHour")), 2);
    EXPECT_EQ(count(QStringLiteral("TVKCompetitiveRankingDay")), 1);
    EXPECT_EQ(count(QStringLiteral("TVKCompetitiveRankingHour")), 1);
    // Keys that cannot be used cost their own list alone: they are logged, and the step still
    // counts as successful.
    EXPECT_TRUE(log.contains(QStringLiteral("Rankings: Unable to parse list key: US-6014 for apple identifier: 1001")));
    EXPECT_TRUE(log.contains(QStringLiteral("Rankings: no country found for code: ZZ")));
    // A failing ASSERT in here leaves just the lambda; the test body carries on after it. The size
    // checks protect the index accesses that follow them.
    on(root, [&] {
        const auto gb = *tvk_findInContext<TVKAppRankingDay>(root, QStringLiteral("countryIdentifier == %@"), {country("GB")});
        ASSERT_EQ(gb.size(), 1);
        EXPECT_EQ(gb[0]->rank(), 12);
        EXPECT_EQ(gb[0]->genreId(), QStringLiteral("6014"));
        // The last part of the list key carries two facts: "paidipadapplications" becomes sale
        // type Paid and app type iPad.
        EXPECT_EQ(gb[0]->saleType(), QStringLiteral("Paid"));
        EXPECT_EQ(gb[0]->appType(), QStringLiteral("iPad"));
        // The offset in the time text counts: midnight at -0700 is 07:00 UTC on 30 April, 17 hours
        // before the server's date, so 1367366400 - 61200 = 1367305200.
        EXPECT_EQ(gb[0]->date(), platform::Date::fromUnixSeconds(1367305200));
        const auto jp =
            *tvk_findInContext<TVKCompetitiveRankingDay>(root, QStringLiteral("countryIdentifier == %@"), {country("JP")});
        ASSERT_EQ(jp.size(), 1);
        EXPECT_EQ(jp[0]->saleType(), QStringLiteral("Top Grossing"));
        EXPECT_EQ(product->lastRankingServerUpdateDate(), platform::Date::fromUnixSeconds(kServerDate));
        EXPECT_EQ(competitor->lastRankingServerUpdateDate(), platform::Date::fromUnixSeconds(kServerDate));
        EXPECT_FALSE(connectAccount->rankingDownloadDate().isNull());
    });
    // Each result downloaded once, after the server listed it.
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/download_request_result")), 2);
    // The first poll settles 11 and leaves 12 open, the second settles 12, and with nothing open
    // there is no third.
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/check_ranking_requests")), 2);
    const auto requests = service.requests();
    for (const auto& request : requests) {
        if (request.path != QLatin1String("/rankings/request_rankings")) continue;
        // Neither the product nor the competitor had a stored date, so the requests carry no
        // starting point.
        EXPECT_FALSE(request.hasParam("from_date"));
    }

    // Nothing is behind the server's date now: a second run asks for nothing.
    service.reset();
    ASSERT_TRUE(run(makeStep()));
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/request_rankings")), 0);
}

// Ids, ranks and dates far outside what they fill are unreadable: the point, the
// result or the id is left out with a log line, the rest of the answer stored.
TEST_F(RankingsStepTest, NumbersOutsideTheirRangeAreLeftOut) {
    // 1e30 fits no integer id. It is dropped from the list while 11 beside it is kept and polled.
    rankingServer.setRequestIds(QStringLiteral("1001"), QJsonArray{11, 1e30});
    rankingServer.setPolls({json({{"success", true}, {"successful_request_ids", QJsonArray{11, 12, -1e30}}})});
    rankingServer.setResult(11, json(result("1001",
                                            {{"US-6014-freeapplications", QJsonObject{{"2013-04-29 00:00:00 -0700", 1e30},
                                                                                      {"2013-04-30 00:00:00 -0700", 3}}}},
                                            {})));
    QJsonObject farResult =
        result("2001", {{"JP-6014-topgrossingapplications", QJsonObject{{"2013-04-30 00:00:00 +0900", 40}}}}, {});
    // Here the date of the whole result is unreadable, not a single point. The result is refused
    // as a whole, so its good rank of 40 is not stored either.
    farResult.insert("last_server_update_date", 1e30);
    rankingServer.setResult(12, json(farResult));
    groups_fixture::LogCapture log;
    ASSERT_TRUE(run(makeStep()));

    // The point of 29 April has the unreadable rank and is dropped; the one of 30 April, rank 3,
    // is the row that remains.
    EXPECT_EQ(count(QStringLiteral("TVKAppRankingDay")), 1);
    EXPECT_EQ(count(QStringLiteral("TVKCompetitiveRankingDay")), 0);
    on(root, [&] {
        const auto rows = *tvk_findInContext<TVKAppRankingDay>(root, QString(), {});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0]->rank(), 3);
        // The refused result leaves no date behind, so the competitor still counts as behind the
        // server at the next run.
        EXPECT_TRUE(competitor->lastRankingServerUpdateDate().isNull());
    });
    // Only the readable ids were polled.
    for (const auto& request : service.requests()) {
        if (request.path != QLatin1String("/rankings/check_ranking_requests")) continue;
        QStringList ids;
        for (const auto& pair : request.params) ids << pair.value.value_or(QString());
        // Sorted because the order in which the two ids are sent is not part of what is tested.
        ids.sort();
        EXPECT_EQ(ids, (QStringList{"11", "12"}));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Unreadable request id from the ranking server: 1e+30")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Rankings: unreadable rank 1e+30")));
    EXPECT_TRUE(log.contains(QStringLiteral("Rankings: unreadable server update date 1e+30")));
}

// A server that never finishes its requests does not keep the run polling.
TEST_F(RankingsStepTest, PollingStopsAfterItsRoundsAndTheRunFails) {
    // The limit is static and outlives this test, so the old value is kept to be put back.
    const int rounds = DownloadRankingsStep::maxPollRounds();
    DownloadRankingsStep::setMaxPollRounds(4);
    // This one answer serves all the rounds: it succeeds but lists no finished request, so 11 and
    // 12 stay open throughout.
    rankingServer.setPolls({json({{"success", true}, {"successful_request_ids", QJsonArray{}}})});
    groups_fixture::LogCapture log;
    const auto step = makeStep();
    const bool ended = run(step, 5000);
    // Put back before the first ASSERT, which would return from the test and leave the limit of 4
    // to the tests after it.
    DownloadRankingsStep::setMaxPollRounds(rounds);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(step->failed());
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/check_ranking_requests")), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("Rankings: 2 requests still unfinished after 4 polls")))
        << log.lines().join('\n').toStdString();
    on(root, [&] { EXPECT_TRUE(connectAccount->rankingDownloadDate().isNull()); });
}

TEST_F(RankingsStepTest, APollThatFailsEndsTheRunAndKeepsTheDates) {
    const platform::Date before = platform::Date::fromUnixSeconds(1.3e9);
    on(root, [&] {
        connectAccount->setRankingDownloadDate(before);
        ASSERT_TRUE(tvk_save(root));
    });
    // A polling answer without "success" is a failure.
    for (const auto& poll : {json({{"successful_request_ids", QJsonArray{11, 12}}}),
                             json({{"success", false}, {"errors", QJsonArray{"busy"}}}), store_fakes::Answer(500, "down")}) {
        SCOPED_TRACE(poll.body.toStdString());
        // Clears the requests recorded for the previous answer, so the counts below belong to this
        // round alone.
        service.reset();
        rankingServer.setPolls({poll});
        const auto step = makeStep();
        ASSERT_TRUE(run(step));
        EXPECT_TRUE(step->failed());
        EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/download_request_result")), 0);
        EXPECT_EQ(count(QStringLiteral("TVKAppRankingDay")), 0);
        // The account's date stays at its old value instead of being cleared or moved forward.
        on(root, [&] { EXPECT_EQ(connectAccount->rankingDownloadDate(), before); });
    }
}

TEST_F(RankingsStepTest, AResultOfNullAndAFailedRequestStoreNothingForThem) {
    // One poll settles both requests, 11 as finished and 12 as failed, so polling ends without 12
    // ever being listed as successful.
    rankingServer.setPolls(
        {json({{"success", true}, {"successful_request_ids", QJsonArray{11}}, {"failed_request_ids", QJsonArray{12}}})});
    // The transfer itself succeeds with status 200; it is the JSON null in place of an object that
    // makes the result unusable.
    rankingServer.setResult(11, store_fakes::Answer(200, "null"));
    groups_fixture::LogCapture log;
    const auto step = makeStep();
    ASSERT_TRUE(run(step));
    EXPECT_TRUE(log.contains(QStringLiteral("Error while parsing a response from the ranking server for rankings results")));
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/download_request_result")), 1);  // 12 failed on the server
    // The count after the one download: its place in the batch plus the request that failed.
    EXPECT_TRUE(host->messages().contains(QStringLiteral("Downloading rankings 2 of 2...")));
    EXPECT_EQ(count(QStringLiteral("TVKAppRankingDay")), 0);
    // Without a stored date the product remains due, so a later run asks for its rankings again.
    on(root, [&] { EXPECT_TRUE(product->lastRankingServerUpdateDate().isNull()); });
}

TEST_F(RankingsStepTest, ThePressAccountAsksForItsStandInsAndFilesTheAnswersBack) {
    on(root, [&] {
        account->setEmail(PressKit::pressAccountEmail());
        product->setAppleIdentifier(QStringLiteral("PRESS001"));
        competitor->setAppleIdentifier(QString());  // not asked for
        ASSERT_TRUE(tvk_save(root));
    });
    const QString standIn = on(root, [&] { return PressKit::appleIdentifierForPressProduct(product); });
    rankingServer.setRequestIds(standIn, QJsonArray{21});
    rankingServer.setPolls({json({{"success", true}, {"successful_request_ids", QJsonArray{21}}})});
    QJsonObject points;
    // The 0 before %1 is fixed text, so the loop has to stay within the one-digit days 1 to 9.
    for (int day = 1; day <= 9; ++day) points.insert(QStringLiteral("2013-04-0%1 00:00:00 -0700").arg(day), 50);
    rankingServer.setResult(21, json(result(standIn, {{"US-7012-freeapplications", points}}, {})));
    ASSERT_TRUE(run(makeStep()));
    QStringList asked;
    for (const auto& request : service.requests())
        if (request.path == QLatin1String("/rankings/request_rankings")) asked << *request.param("apple_identifier");
    EXPECT_EQ(asked, QStringList{standIn});
    on(root, [&] {
        // The answer came in under genre 7012, but the rows are filed under 7015, the genre of the
        // product itself.
        const auto rows = *tvk_findInContext<TVKAppRankingDay>(root, QStringLiteral("genreId == %@"), {QStringLiteral("7015")});
        ASSERT_EQ(rows.size(), 9);
        for (const auto& row : rows) {
            // The server sent rank 50 for all nine days; the stored ranks may differ from it by up
            // to 5 below and 4 above, so a range is checked instead of a value.
            EXPECT_GE(*row->rank(), 45);
            EXPECT_LE(*row->rank(), 54);
        }
        EXPECT_FALSE(product->lastRankingServerUpdateDate().isNull());
    });
}

// A report may name a product by anything: a million digits, or letters. The
// ranking server is never asked about such a product, and the products left out
// are told in one line, cut; the others are asked as before.
TEST_F(RankingsStepTest, AProductTheStoreCannotKnowIsNeverAskedAbout) {
    const QString millionDigits(1'000'000, u'7');
    // The last identifier is all digits but, at 20 of them, lies above 9223372036854775807, the
    // largest signed 64-bit number.
    for (const QString& identifier : {millionDigits, QStringLiteral("12ab"), QStringLiteral("12345678901234567890")})
        addProduct(QStringLiteral("Odd"), identifier);
    // Both requests come back as failed, which settles them at the first poll and lets the run end
    // without a download.
    rankingServer.setPolls({json({{"success", true}, {"failed_request_ids", QJsonArray{11, 12}}})});
    groups_fixture::LogCapture log;
    ASSERT_TRUE(run(makeStep()));
    QStringList asked;
    for (const auto& request : service.requests()) {
        // Checked on all requests, polls included, so the long identifier cannot slip into a URL
        // of another kind.
        EXPECT_LT(request.target.size(), 300) << request.target.left(200).toStdString();
        if (request.path == QLatin1String("/rankings/request_rankings")) asked << *request.param("apple_identifier");
    }
    asked.sort();
    EXPECT_EQ(asked, QStringList({"1001", "2001"}));
    EXPECT_EQ(log.count(QStringLiteral("777777")), 1) << log.lines().join('\n').left(3000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("3 entries left out")), 1);
    for (const QString& line : log.lines()) EXPECT_LE(line.size(), 1000) << line.left(200).toStdString();
}

TEST_F(RankingsStepTest, OnlyWhatIsBehindTheServerIsScheduledFromItsOwnDate) {
    const platform::Date server = platform::Date::fromUnixSeconds(kServerDate);
    on(root, [&] {
        product->setLastRankingServerUpdateDate(server);  // up to date
        // A single second behind the server is enough to be due, while a date equal to the
        // server's is not.
        competitor->setLastRankingServerUpdateDate(server.addingSeconds(-1));
        ASSERT_TRUE(tvk_save(root));
    });
    rankingServer.setPolls({json({{"success", true}, {"failed_request_ids", QJsonArray{12}}})});
    ASSERT_TRUE(run(makeStep()));
    QStringList asked;
    for (const auto& request : service.requests())
        if (request.path == QLatin1String("/rankings/request_rankings"))
            asked << *request.param("apple_identifier") + "@" + request.param("from_date").value_or("none");
    // The starting point is the competitor's own stored date, 1367366399, and not the server's
    // 1367366400.
    EXPECT_EQ(asked, QStringList{QStringLiteral("2001@%1").arg(qint64(kServerDate) - 1)});
}

TEST_F(RankingsStepTest, ALastUpdateDateThatFailsKeepsTheDatesAndOneOfZeroMovesThem) {
    rankingServer.setLastUpdate(store_fakes::Answer(500, "down"));
    auto step = makeStep();
    ASSERT_TRUE(run(step));
    EXPECT_TRUE(step->failed());
    on(root, [&] { EXPECT_TRUE(connectAccount->rankingDownloadDate().isNull()); });

    // A date of zero is a valid answer, not a failure. Nothing is behind it, not even products
    // without a date, so the run succeeds with nothing to ask and the account's download date is
    // set.
    rankingServer.setLastUpdate(json({{"date", 0}}));
    step = makeStep();
    ASSERT_TRUE(run(step));
    EXPECT_FALSE(step->failed());
    // The requests were not reset between the two runs, so this covers the failed run as well.
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/request_rankings")), 0);
    on(root, [&] { EXPECT_FALSE(connectAccount->rankingDownloadDate().isNull()); });
}

// A catalogue of thousands is asked for a part at a time: the ranking client never
// holds more than a part of the requests queued or on the wire, and a stop (a quit)
// while a part is out sends none of the rest.
TEST_F(RankingsStepTest, ALargeCatalogueIsAskedForInPartsAndAStopSendsNoneOfTheRest) {
    constexpr int kProducts = 1500;
    addProducts(kProducts, 500000);
    // The server holds its answers until the test has looked and stopped the step.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The gate starts with no permits, so each request is held inside the handler. The handler
    // shares ownership of gate and counter because it may still be running when the test body has
    // ended.
    auto gate = std::make_shared<QSemaphore>();
    service.setHandler("GET", QStringLiteral("/rankings/request_rankings"), [asked, gate](const FakeHttpService::Request&) {
        ++*asked;
        // The wait is limited, so a test that fails before the release does not hold the server's
        // handlers for good.
        gate->tryAcquire(1, 120000);
        return json(QJsonObject{{"errors", QJsonArray{"unknown identifier"}}});
    });
    const auto step = makeStep();
    start(step);
    ASSERT_TRUE(import_test::waitFor([&] { return asked->load() >= 1; }, 60000));
    drainMainQueue();
    const TVKRankingService& client = *remotes->ranking();
    // With all answers held back nothing can have finished, so queued plus running is all that the
    // step has handed to the client so far, out of 1502 identifiers.
    EXPECT_LE(client.queuedCount() + client.runningCount(), 100);

    // The stop must come before the release: answers let through earlier would complete the part
    // and allow the step to send the next one.
    stop(step);
    // Enough permits for the 1500 added products and the two from SetUp, so no handler stays
    // blocked however many requests were sent.
    gate->release(kProducts + 2);
    ASSERT_TRUE(queueIdle(step));
    ASSERT_TRUE(import_test::waitFor(
        [&] {
            // Drained on each check, so that answers handed over to the main queue are dealt with
            // while the test waits.
            drainMainQueue();
            return client.queuedCount() + client.runningCount() == 0;
        },
        60000));
    drainMainQueue();
    EXPECT_LE(asked->load(), 100);
    // A stopped step does not report an end to its host.
    EXPECT_FALSE(host->ended.load());
}

// The wait between two polls (seconds, on the step's queue, which a quit waits for)
// ends at a stop.
TEST_F(RankingsStepTest, AStopDuringTheWaitBetweenPollsEndsTheStepsWork) {
    rankingServer.setPolls({json({{"success", true}, {"successful_request_ids", QJsonArray{}}})});
    RemoteConfig config = remotes->config();
    // Longer than the two minutes queueIdle waits, so the test passes only if the stop cuts the
    // wait short; sitting it out would time out. The config is a copy, so the fixture's own
    // remotes keep their interval.
    config.rankingPollInterval = std::chrono::minutes(10);
    const auto step = makeStep();
    step->setRemotes(std::make_shared<const RemoteServices>(config));
    start(step);
    const TVKRankingService& client = *step->remotes()->ranking();
    // The first poll answered: the step waits for the next.
    ASSERT_TRUE(import_test::waitFor(
        [&] {
            drainMainQueue();
            // The server's count alone rises as soon as the request arrives. The client must be
            // empty too, which shows that the answer has come back and the step has moved on to
            // its wait.
            return service.requestCount(QStringLiteral("/rankings/check_ranking_requests")) == 1 &&
                   client.queuedCount() + client.runningCount() == 0;
        },
        60000));
    stop(step);
    EXPECT_TRUE(queueIdle(step)) << "the step waited on for its next poll";
    // Being woken by the stop must not be taken for the interval having passed, which would send a
    // second poll.
    EXPECT_EQ(service.requestCount(QStringLiteral("/rankings/check_ranking_requests")), 1);
    EXPECT_FALSE(host->ended.load());
}

}  // namespace
