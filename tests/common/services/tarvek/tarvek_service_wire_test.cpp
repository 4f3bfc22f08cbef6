// What the connect-account, report-list, new-data, background-request and iAd
// operations put on the wire (checked at the loopback fake), and how their
// answers are read.
#include "common/services/tarvek/tarvek_service.h"

#include "common/model/report_metadata.h"
#include "common/model/tvk_tarvek_account.h"
#include "service_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace platform::net;
using Answer = FakeHttpService::Answer;
using groups_fixture::LogCapture;
using AccountPtr = std::shared_ptr<TVKTarvekAccount>;

namespace {

// Fixture whose call() turns an asynchronous service operation into a plain bool, so that a table
// of operations can be run one after another. The client, the fake service, on() and signedIn()
// come from the base.
class TarvekWireTest : public service_fixture::ServiceTest {
protected:
    // Runs the call on the account's queue and waits for its one answer.
    bool call(const std::function<void(TarvekServiceResponseBlock)>& start) {
        // Held by shared pointer because the answer may come after the wait below has given up and
        // this frame is gone; the callback keeps its own reference. The optional tells "no answer
        // yet" from "answered false", and lets a second answer be noticed.
        auto done = std::make_shared<std::optional<bool>>();
        on([&] {
            start([done](bool success, const QJsonValue&, const platform::Error&) {
                EXPECT_FALSE(done->has_value()) << "called twice";
                *done = success;
            });
        });
        // qWaitFor keeps the event loop running while it waits, so queued work and replies can be
        // delivered. After ten seconds without an answer the check fails and the result is false.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 10000));
        return done->value_or(false);
    }
};

// The parameters of a request other than the common ones, as "name=value", or the
// name alone for a null value.
QStringList ownParams(const FakeHttpService::Request& request) {
    static const QStringList common = {"app_version", "os_version", "platform"};
    QStringList out;
    // The order of the request is kept, and callers compare whole lists, so a changed parameter
    // order fails a test as much as a changed value.
    for (const auto& pair : request.params) {
        if (common.contains(pair.name)) continue;
        out << (pair.value ? pair.name + "=" + *pair.value : pair.name);
    }
    return out;
}

}  // namespace

TEST_F(TarvekWireTest, EachOperationSendsItsMethodPathAndParameters) {
    using Dates = TarvekService::DatesByAccount;
    // One row: the operation to run, the method and path it must use, and exactly the parameters
    // it must add to the common ones. An empty list means that it adds none.
    struct Case {
        const char* method;
        const char* path;
        std::function<void(TarvekService&, const AccountPtr&, TarvekServiceResponseBlock)> call;
        QStringList params;
    };
    const QList<Case> cases = {
        {"GET", "/api/connect_accounts", [](auto& c, auto& a, auto b) { c.loadConnectAccounts(a, b); }, {}},
        {"POST",
         "/api/connect_accounts",
         [](auto& c, auto& a, auto b) {
             // The & in the password and the @ in the user name test the escaping: a bare & would
             // end the value at "p" and begin another parameter. The keys are expected in
             // alphabetical order, as QVariantMap iterates them.
             c.createConnectAccounts(
                 {QVariantMap{{"uuid", "u-1"}, {"username", "me@apple"}, {"password", "p&w"}, {"name", "Mine"}}}, a, b);
         },
         {"connect_accounts[][name]=Mine", "connect_accounts[][password]=p&w", "connect_accounts[][username]=me@apple",
          "connect_accounts[][uuid]=u-1"}},
        {"POST",
         "/api/connect_accounts/delete",
         [](auto& c, auto& a, auto b) { c.deleteConnectAccount("u-1", a, b); },
         {"uuid=u-1"}},
        {"POST",
         "/api/connect_accounts/update",
         [](auto& c, auto& a, auto b) {
             c.updateConnectAccount({{"uuid", "u-1"}, {"name", "Renamed"}}, a, b);
         },
         {"connect_account[name]=Renamed", "connect_account[uuid]=u-1"}},
        {"GET",
         "/api/reports/check_download_requests",
         [](auto& c, auto& a, auto b) {
             c.checkBackgroundDownloadRequests({11, 12}, a, b);
         },
         {"request_ids[]=11", "request_ids[]=12"}},
        {"GET", "/api/reports/index", [](auto& c, auto& a, auto b) { c.listReportsAndPayments(a, std::nullopt, b); }, {}},
        // Only the dates an account has; an account with none is left out.
        {"GET",
         "/api/reports/index",
         [](auto& c, auto& a, auto b) {
             // The three dates are the report, payment and last iAd download dates, in that order.
             // The index has no use for the third, so u-2, which has only that one, counts as
             // having none. The half second in 1400086400.5 must survive the formatting.
             c.listReportsAndPayments(a,
                                      Dates{{"u-1", {1400000000, 1400086400.5, std::nullopt}},
                                            {"u-2", {std::nullopt, std::nullopt, 1300000000}},
                                            {"u-3", {1500000000, std::nullopt, std::nullopt}}},
                                      b);
         },
         {"dates[u-1][payment_date]=1400086400.5", "dates[u-1][report_date]=1400000000", "dates[u-3][report_date]=1500000000"}},
        // Every date, a missing one as null.
        {"GET",
         "/api/reports/check_for_new_data",
         [](auto& c, auto& a, auto b) {
             // Here the iAd date is sent too, and 1e9 must be written out as 1000000000, not with
             // an exponent. The missing payment date arrives as a name without a value.
             c.checkForNewData(a, Dates{{"u-1", {1400000000, std::nullopt, 1e9}}}, b);
         },
         {"dates[u-1][last_iad_download_date]=1000000000", "dates[u-1][payment_date]", "dates[u-1][report_date]=1400000000"}},
        {"GET", "/api/reports/list_iad_products", [](auto& c, auto& a, auto b) { c.listIAdProducts(a, b); }, {}},
    };
    const AccountPtr account = signedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Each row starts from an empty fake; otherwise requests of earlier rows would still be
        // there and the count of one below would fail.
        service.reset();
        service.setRoute(c.method, c.path, Answer(200, R"({"success":true})"));
        // The outer call is the fixture's waiting helper, while c.call is the row's own function.
        EXPECT_TRUE(call([&](auto block) { c.call(client, account, block); }));
        const auto requests = service.requests();
        // Asserted rather than expected, since the lines below index the first request.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(ownParams(requests[0]), c.params);
        EXPECT_EQ(requests[0].param("platform"), "mac");
        EXPECT_EQ(requests[0].basicCredentials(), "me@example.com:pw");
    }
}

TEST(TarvekWireAnswers, TheIndexGivesOneMetadataPerReportWithItsAccountAndVendor) {
    const auto accounts = QJsonDocument::fromJson(R"({
        "u-1": {"85000001": {"name": "Me", "payments": [], "reports": [
                    {"id": 5, "file_name": "S_D_1.txt.gz", "updated_at": 1400000000, "report_type": "Sales"},
                    {"id": 6, "file_name": "S_W_1.txt.gz", "updated_at": 1400000001, "report_type": "Sales"}]},
                "85000002": {"name": "Other", "reports": []}},
        "u-2": {"85000003": {"name": "Them", "reports": [{"id": 7, "file_name": "F_1.txt"}, "junk"]}}
    })")
                              .object();
    const auto reports = TarvekService::reportsInIndex(accounts);
    // Two from 85000001, none from the empty 85000002 and one from 85000003, where the string
    // "junk" is passed over without losing its neighbour.
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0]->connectAccountUUID(), "u-1");
    EXPECT_EQ(reports[0]->vendorAppleId(), "85000001");
    EXPECT_EQ(reports[0]->tarvekId(), 5);
    EXPECT_EQ(reports[0]->fileName(), "S_D_1.txt.gz");
    EXPECT_EQ(reports[0]->updatedAtTimestamp(), 1400000000.0);
    EXPECT_EQ(reports[1]->tarvekId(), 6);
    EXPECT_EQ(reports[2]->connectAccountUUID(), "u-2");
    EXPECT_EQ(reports[2]->vendorAppleId(), "85000003");
    // A null value in place of the index object gives an empty list.
    EXPECT_TRUE(TarvekService::reportsInIndex(QJsonValue()).isEmpty());
}

TEST(TarvekWireAnswers, RequestIdsMapAccountIdsToRequestIds) {
    const auto ids =
        QJsonDocument::fromJson(
            R"({"12": 501, "13": 502, "x": 3, "14": "503", "15": null, "16": 1e30, "17": 2.5, "99999999999999999999": 4})")
            .object();
    // Only 12 and 13 remain. Dropped are the key that is no number, the values that are a string,
    // null, a fraction or too large for 64 bits (1e30), and the twenty-digit key, which is above
    // the qint64 maximum of about 9.2e18.
    const QMap<qint64, qint64> expected{{12, 501}, {13, 502}};
    EXPECT_EQ(TarvekService::requestIdsIn(ids), expected);
}

// One request at a time, so the fake's answers in turn meet the products in order.
TEST_F(TarvekWireTest, IAdsComeBackForTheProductsWhoseAnswerArrivedAndParsed) {
    client.setMaxConcurrentRequests(1);
    service.setRoute(
        "GET", "/api/reports/download_iads",
        QList<Answer>{
            {200, R"({"apple_id":"1","iads":[]})"}, {500}, {200, "not json"}, {200, R"({"apple_id":"4","iads":null})"}});
    // Each product is its identifier, its account and the date of its last iAd download, which may
    // be absent.
    const QList<TarvekService::IAdProduct> products = {
        {"1", "u-1", 0}, {"2", "u-1", 1400000000}, {"3", "u-2", std::nullopt}, {"4", "u-2", std::nullopt}};
    const AccountPtr account = signedIn();
    auto results = std::make_shared<std::optional<QList<QByteArray>>>();
    auto progress = std::make_shared<QList<int>>();
    LogCapture log;
    on([&] {
        client.downloadIAds(
            products, account, [progress](int done, int total) { *progress << done * 10 + total; },
            [results](const QList<QByteArray>& found) { *results = found; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->has_value(); }, 10000));
    // Product 2 met the 500 and product 3 the text that is no JSON. Product 4 counts although its
    // iads are null: parsing is enough.
    ASSERT_EQ((*results)->size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson((**results)[0]).object().value("apple_id"), "1");
    EXPECT_EQ(QJsonDocument::fromJson((**results)[1]).object().value("apple_id"), "4");
    // Each entry is done * 10 + total, so 14 reads "1 of 4". Failed products advance the progress
    // too, and it still ends at 44.
    EXPECT_EQ(*progress, (QList<int>{14, 24, 34, 44}));
    EXPECT_EQ(log.count("Request error when attempting to download iAds"), 1);
    EXPECT_EQ(log.count("Error while parsing the response from the server"), 1);

    const auto requests = service.requests();
    // All four were asked for, so a failure does not stop the products after it.
    ASSERT_EQ(requests.size(), 4);
    // A date of 0 asks for everything, like no date.
    EXPECT_EQ(ownParams(requests[0]), (QStringList{"account_uuid=u-1", "apple_id=1"}));
    EXPECT_EQ(ownParams(requests[1]), (QStringList{"account_uuid=u-1", "apple_id=2", "last_iad_download_date=1400000000"}));
    // Unlike the operations in the table above, this request goes without the platform parameter,
    // yet still carries the account's credentials.
    EXPECT_FALSE(requests[0].hasParam("platform"));
    EXPECT_EQ(requests[0].basicCredentials(), "me@example.com:pw");
}

// A product named by a million digits or by letters is never put into an address;
// the ones left out are told in one line, cut.
TEST_F(TarvekWireTest, IAdsAreAskedOnlyForIdentifiersTheStoreCouldKnow) {
    service.setRoute("GET", "/api/reports/download_iads", QList<Answer>{{200, R"({"apple_id":"1","iads":[]})"}});
    const QList<TarvekService::IAdProduct> products = {
        {QString(1'000'000, u'7'), "u-1", std::nullopt}, {"1", "u-1", std::nullopt}, {"12ab", "u-1", std::nullopt}};
    auto results = std::make_shared<std::optional<QList<QByteArray>>>();
    LogCapture log;
    on([&] { client.downloadIAds(products, signedIn(), {}, [results](const QList<QByteArray>& found) { *results = found; }); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->has_value(); }, 10000));
    EXPECT_EQ((*results)->size(), 1);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(ownParams(requests[0]), (QStringList{"account_uuid=u-1", "apple_id=1"}));
    // The two are the million-digit identifier and "12ab". The failure message is cut as well, so
    // a log that did hold the long identifier would not flood the output.
    EXPECT_EQ(log.count("2 entries left out"), 1) << log.lines().join('\n').left(2000).toStdString();
    for (const QString& line : log.lines()) EXPECT_LE(line.size(), 1000);
}

TEST_F(TarvekWireTest, NoIAdProductsFinishesAtOnceWithNothing) {
    auto results = std::make_shared<std::optional<QList<QByteArray>>>();
    // Called directly rather than through on(), so the next line can look at the result before the
    // test begins to wait. The empty progress function must be accepted.
    client.downloadIAds({}, signedIn(), {}, [results](const QList<QByteArray>& found) { *results = found; });
    EXPECT_FALSE(results->has_value());  // never inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->has_value(); }, 10000));
    EXPECT_TRUE((*results)->isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}
