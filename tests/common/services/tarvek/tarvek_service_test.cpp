// The client of the maker's web service against the loopback fake: its address,
// the common parameters, per-request authorization, the width of its queue, the
// answer envelope with the notices it leaves, and the account calls.
#include "common/services/tarvek/tarvek_service.h"

#include "common/services/remote/remote_services.h"

#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace platform::net;
using Answer = FakeHttpService::Answer;
using groups_fixture::LogCapture;
using AccountPtr = std::shared_ptr<TVKTarvekAccount>;

namespace {

// result starts as Undefined, not null, so a reply that was never filled in differs from an answer
// that really was JSON null.
struct Reply {
    bool success = false;
    QJsonValue result = QJsonValue::Undefined;
    platform::Error error;
    bool onMain = false;
};

// Starting and waiting are separate steps here, because some tests need several requests
// outstanding at once. call() joins the two for tests that do not.
class TarvekServiceTest : public service_fixture::ServiceTest {
protected:
    // Starts the call (on the account's queue) and collects its one answer.
    std::shared_ptr<std::optional<Reply>> start(const std::function<void(TarvekServiceResponseBlock)>& call) {
        // The shared pointer keeps the slot alive for a late answer, and the optional stays empty
        // until the block has run, which is what wait() looks for.
        auto reply = std::make_shared<std::optional<Reply>>();
        on([&] {
            call([reply](bool success, const QJsonValue& result, const platform::Error& error) {
                // Checked before the slot is filled, so a second answer is reported even though it
                // then replaces the first.
                EXPECT_FALSE(reply->has_value()) << "called twice";
                *reply = Reply{success, result, error, QThread::currentThread() == qApp->thread()};
            });
        });
        // Returned while the request may still be on its way; nobody may read the reply before
        // wait() has seen it filled.
        return reply;
    }
    Reply wait(const std::shared_ptr<std::optional<Reply>>& reply) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->has_value(); }, 10000));
        // value_or() keeps a timeout from reading an empty optional. The default reply has onMain
        // false, so this check fails as well.
        EXPECT_TRUE(reply->value_or(Reply{}).onMain);
        return reply->value_or(Reply{});
    }
    Reply call(const std::function<void(TarvekServiceResponseBlock)>& c) { return wait(start(c)); }

    // The notices of the work context as "kind: message", after queued notes have run.
    QStringList notices() {
        return on([&] {
            QStringList out;
            const auto found = tvk_findInContext<TVKUserNotification>(context, QString(), {});
            for (const auto& n : found.value_or(QList<std::shared_ptr<TVKUserNotification>>{}))
                out << n->errorType() + ": " + n->message();
            return out;
        });
    }
};

// The text is wrapped in an array and unwrapped again because a JSON document in Qt takes an
// object or an array at its top level. That way the expected values null and "ok" can be written
// as they are.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first(); }

}  // namespace

// The first half makes the client the way the application does and points it at the fake; the
// second gives it a plain HTTP address on another host.
TEST_F(TarvekServiceTest, TheApplicationsClientIsMadeFromItsConfigurationAndRefusesPlainHttpElsewhere) {
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = service.url("/api/");
    const RemoteServices remotes(config);
    // This local client hides the fixture's member of the same name, so the calls below go through
    // the one made from the configuration.
    const auto client = remotes.service();
    EXPECT_EQ(client->maxConcurrentRequests(), 5);
    service.setRoute("GET", "/api/ping", Answer(200, R"({"success":true})"));
    EXPECT_TRUE(call([&](auto block) { client->getPath("ping", {}, nullptr, block); }).success);
    EXPECT_EQ(service.requestCount("/api/ping"), 1);

    // A configuration that slipped past its check reaches no host at all.
    config.serviceUrl = QUrl("http://service.example.com/api/");
    const RemoteServices refused(config);
    // The refusal is not thrown or swallowed: it reaches the block as an ordinary failure with a
    // code of its own.
    const Reply reply = call([&](auto block) { refused.service()->getPath("ping", {}, nullptr, block); });
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.error.code(), kHttpRefusedAddress);
    // Still the one request from before, so the refused call did not go to the fake either.
    EXPECT_EQ(service.requestCount("/api/ping"), 1);
}

TEST_F(TarvekServiceTest, EveryRequestCarriesTheCommonParametersOverTheCallersAndAsksForJson) {
    service.setRoute("GET", "/api/connect_accounts", Answer(200, R"({"success":true})"));
    service.setRoute("POST", "/api/things", Answer(200, R"({"success":true})"));
    call([&](auto block) { client.getPath("connect_accounts", {}, nullptr, block); });
    call([&](auto block) {
        // The caller's "linux" and "0" must lose against the common values, while name, which
        // clashes with nothing, goes through.
        client.postPath("things", {{"platform", "linux"}, {"app_version", "0"}, {"name", "x"}}, nullptr, block);
    });
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(request.param("platform"), QStringLiteral("mac"));
        EXPECT_EQ(request.param("app_version"), TarvekService::commonParameters()["app_version"].toString());
        // The comparison above would also hold if both sides were empty, so the value is checked
        // on its own.
        EXPECT_FALSE(request.param("app_version").value_or("").isEmpty());
        // Three numeric parts are required, as in 10.9.5, so a version with only two has to be
        // filled up before it is sent.
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(*request.param("os_version")).hasMatch());
        EXPECT_EQ(request.header("Accept"), "application/json");
    }
    EXPECT_EQ(requests[1].param("name"), QStringLiteral("x"));
    // If the parameters had gone into the address, a query would follow the path and the target
    // would not end here.
    EXPECT_TRUE(requests[1].target.endsWith("/api/things"));  // a POST keeps its parameters in the body
}

TEST_F(TarvekServiceTest, AuthorizationComesFromEachRequestsOwnAccount) {
    // The password has an umlaut, a colon and a space. Basic credentials are split at the first
    // colon, so the second one must survive as part of the password.
    const AccountPtr ann = signedIn("ann@example.com", "pä:ss word", "ann@example.com,c");
    const AccountPtr bob = signedIn("bob@example.com", "other", "bob@example.com,c");
    // The 400 ms hold ann's request open while three others are made, which would show if
    // credentials were kept on the client and not with each request.
    service.setRoute("GET", "/api/slow", Answer(200, R"({"success":true})").delayed(400));
    service.setRoute("GET", "/api/quick", Answer(200, R"({"success":true})"));
    service.setRoute("POST", "/api/users/request_password_reset", Answer(200, R"({"success":true})"));
    auto slow = start([&](auto block) { client.getPath("slow", {{"who", "ann"}}, ann, block); });
    // Waits until her request is really on the wire; otherwise the next one might be sent first
    // and the overlap would be left to chance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.openNow() == 1; }, 5000));
    // Made while ann's request is outstanding.
    wait(start([&](auto block) { client.getPath("quick", {{"who", "none"}}, nullptr, block); }));
    wait(start([&](auto block) { client.getPath("quick", {{"who", "bob"}}, bob, block); }));
    wait(start([&](auto block) { client.requestPasswordResetForEmail("ann@example.com", block); }));
    // Her request is still open after the other three have been answered, so they did run
    // alongside it.
    EXPECT_EQ(service.openNow(), 1);
    wait(slow);

    // Requests are looked up by their who parameter and not by position. The password reset sends
    // none and is filed under "reset".
    QHash<QString, FakeHttpService::Request> byWho;
    for (const auto& request : service.requests()) byWho.insert(request.param("who").value_or("reset"), request);
    EXPECT_EQ(byWho["ann"].basicCredentials(), QStringLiteral("ann@example.com:pä:ss word"));
    EXPECT_EQ(byWho["bob"].basicCredentials(), QStringLiteral("bob@example.com:other"));
    EXPECT_FALSE(byWho["none"].hasHeader("Authorization"));
    // The reset names ann's address while her own request is open, and still has to go out without
    // her credentials.
    EXPECT_FALSE(byWho["reset"].hasHeader("Authorization"));
}

TEST_F(TarvekServiceTest, NeverMoreThanFiveRequestsOnTheWire) {
    service.setRoute("GET", "/api/slow", Answer(200, R"({"success":true})").delayed(300));
    QList<std::shared_ptr<std::optional<Reply>>> replies;
    // One request more than the client may have open. start() does not wait, so all six are handed
    // over before any answer is read.
    for (int i = 0; i < 6; ++i) replies << start([&](auto block) { client.getPath("slow", {{"n", i}}, nullptr, block); });
    // The delay of 300 ms gives the five time to be open together; the sixth must be waiting in
    // the client at that moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.openNow() == 5; }, 5000));
    EXPECT_EQ(client.queuedCount(), 1);
    for (const auto& reply : replies) EXPECT_TRUE(wait(reply).success);
    EXPECT_EQ(service.maxOpenAtOnce(), 5);
    // n counts from 0, so "5" is the sixth request: the one that had to wait is sent last.
    EXPECT_EQ(service.requests().last().param("n"), QStringLiteral("5"));
}

TEST_F(TarvekServiceTest, TheEnvelopeDecidesSuccessAndFailuresLeaveANoticeOnTheAccount) {
    // Null pointers and a zero code stand for "must not be there", so each row also says what
    // should stay away: a notice, an error or a log line.
    struct Case {
        const char* name;
        Answer answer;
        bool success;
        const char* result;  // JSON of the result; null pointer for none
        qint64 errorCode;  // 0: no transport error
        const char* notice;  // the notice left, or null pointer
        const char* log;  // a fragment of a log line, or null pointer
    };
    // The HTTP status comes first: 422 and 500 fail whatever their envelope says, even
    // "success":true. With status 200, only an explicit false is a refusal. An answer without the
    // key, or one that is no object at all, counts as success but is logged.
    const Case cases[] = {
        {"success", Answer(200, R"({"success":true,"rates":[1]})"), true, R"({"success":true,"rates":[1]})", 0, nullptr, nullptr},
        {"refused", Answer(200, R"({"success":false,"errors":["x"]})"), false, R"(["x"])", 0, R"(Server Error: ["x"])", nullptr},
        {"status 422 with an envelope", Answer(422, R"({"success":false})"), false, nullptr, kHttpBadStatus,
         "Connection Error: ", "GET envelope failed"},
        {"no success key", Answer(200, R"({"rates":[2]})"), true, R"({"rates":[2]})", 0, nullptr,
         "request did not include a 'success' value: envelope"},
        {"fragment null", Answer(200, "null"), true, "null", 0, nullptr, "request did not include a 'success' value: envelope"},
        {"fragment text", Answer(200, R"("ok")"), true, R"("ok")", 0, nullptr, "request did not include a 'success' value"},
        {"status 500", Answer(500, R"({"success":true})"), false, nullptr, kHttpBadStatus,
         "Connection Error: ", "GET envelope failed"},
        {"not JSON", Answer(200, "<html>busy</html>"), false, nullptr, kHttpBadAnswer,
         "Connection Error: ", "GET envelope failed"},
        {"dropped", Answer(200).dropped(), false, nullptr, kHttpConnectionFailed, "Connection Error: ", "GET envelope failed"},
    };
    const AccountPtr account = signedIn("me@example.com", "pw", "me@example.com,c");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Notices outlast a request, so each row has to begin without any for the count of one
        // below to hold.
        on([&] { tvk_deleteAllFromContext(TVKUserNotification::tvk_entityName(), context); });
        service.setRoute("GET", "/api/envelope", c.answer);
        // Made after the route is set and dropped at the end of the row, so it holds only the
        // lines of this request.
        LogCapture log;
        const Reply reply = call([&](auto block) { client.getPath("envelope", {}, account, block); });
        EXPECT_EQ(reply.success, c.success);
        if (c.result) EXPECT_EQ(reply.result, json(c.result));
        else EXPECT_TRUE(reply.result.isNull() || reply.result.isUndefined());
        // A refusal has a null error although success is false; its reasons come in the result.
        // Callers must look at both to tell it from a failed connection.
        EXPECT_EQ(reply.error.isNull(), c.errorCode == 0);
        if (c.errorCode) {
            EXPECT_EQ(reply.error.domain(), kHttpErrorDomain);
            EXPECT_EQ(reply.error.code(), c.errorCode) << reply.error.debugString().toStdString();
        }
        const QStringList left = notices();
        if (c.notice) {
            ASSERT_EQ(left.size(), 1);
            // Only the start is compared, because what follows "Connection Error: " depends on the
            // failure.
            EXPECT_TRUE(left[0].startsWith(c.notice)) << left[0].toStdString();
        } else {
            EXPECT_TRUE(left.isEmpty()) << left.join(" | ").toStdString();
        }
        const std::string lines = log.lines().join("\n").toStdString();
        if (c.log) {
            EXPECT_EQ(log.count(c.log), 1) << lines;
        } else {
            // Rows without an expected fragment must log nothing at all. That includes the
            // refusal, which leaves its notice silently.
            EXPECT_TRUE(log.lines().isEmpty()) << lines;
        }
    }
}

TEST_F(TarvekServiceTest, RepeatedFailuresForAnAccountLeaveOneNotice) {
    const AccountPtr account = signedIn("me@example.com", "pw", "me@example.com,c");
    service.setRoute("GET", "/api/report_requests", Answer(200, R"({"success":false,"errors":["later"]})"));
    // The same failure three times over. Were a notice added for each, the list below would have
    // three entries.
    for (int i = 0; i < 3; ++i) call([&](auto block) { client.getPath("report_requests", {}, account, block); });
    EXPECT_EQ(notices(), QStringList{R"(Server Error: ["later"])"});
}

TEST_F(TarvekServiceTest, SignUpStoresTheAnswersCredentialsAndThePasswordInTheKeychain) {
    // The two answers are used in turn: the first attempt is refused, the second accepted.
    service.setRoute("POST", "/api/users",
                     QList<Answer>{Answer(200, R"({"success":false,"errors":{"email":["taken"]}})"),
                                   Answer(200, R"({"success":true,"credentials":"901,x","credentials_digest":"dg"})")});
    LogCapture log;
    Reply reply = call([&](auto block) { client.createAccount("me@example.com", "s3cret", "EUR", block); });
    EXPECT_FALSE(reply.success);
    // Here the errors are an object keyed by field and not a list, and the result passes them on
    // in that form.
    EXPECT_EQ(reply.result.toObject()["email"], QJsonArray{"taken"});
    // A sign-up has no account yet, so there is nothing to hang a notice on. The failure shows
    // only as the log line checked next.
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(log.count("couldn't note error as there was no account specified"), 1);

    reply = call([&](auto block) { client.createAccount("me@example.com", "s3cret", "EUR", block); });
    ASSERT_TRUE(reply.success);
    const auto request = service.requests().last();
    // The values are nested under user in the form's bracket notation, unlike verify and the
    // password reset, which send plain names.
    EXPECT_EQ(request.param("user[email]"), QStringLiteral("me@example.com"));
    EXPECT_EQ(request.param("user[password]"), QStringLiteral("s3cret"));
    EXPECT_EQ(request.param("user[currency_code]"), QStringLiteral("EUR"));
    EXPECT_FALSE(request.hasHeader("Authorization"));

    // The account is built here from the answer's credentials, inside on() because it lives in the
    // work context.
    on([&] {
        const auto answer = reply.result.toObject();
        auto account = TVKTarvekAccount::sharedAccountForContext(context, answer["credentials"].toString(),
                                                                 answer["credentials_digest"].toString());
        // The e-mail and password have to be stored before the account counts as logged in.
        ASSERT_TRUE(account->storeEmail("me@example.com", "s3cret"));
        account->makeActive();
        EXPECT_TRUE(account->loggedIn());
        // The id is the part of the credentials before the comma: "901,x" gives "901".
        EXPECT_EQ(account->tarvekId(), QStringLiteral("901"));
    });
    // Read back from the keychain itself, so the password is known to have been stored there and
    // not merely kept in the account.
    EXPECT_EQ(keychain->readPassword("TarvekWebServices", "me@example.com"), std::optional<QString>("s3cret"));
}

TEST_F(TarvekServiceTest, VerifySendsNothingWithoutBothValuesAndThenSignsInAndOut) {
    service.setRoute("POST", "/api/users/verify",
                     Answer(200, R"({"success":true,"credentials":"55,z","credentials_digest":"q","connect_accounts":[]})"));
    // Each pair lacks one of the two values, so neither check can hide behind the other.
    for (const auto& [email, password] : {std::pair{"", "pw"}, std::pair{"me@example.com", ""}}) {
        bool inside = true;
        auto reply = start([&](auto block) { client.validateLogin(email, password, block); });
        // Must be read before wait(), as that call lets the block run.
        inside = reply->has_value();
        const Reply r = wait(reply);
        EXPECT_FALSE(inside);
        EXPECT_FALSE(r.success);
        EXPECT_TRUE(r.result.isNull() || r.result.isUndefined());
        // The missing value is reported by success alone, with a null error. translateText, by
        // contrast, answers a missing argument with an error code.
        EXPECT_TRUE(r.error.isNull());
    }
    EXPECT_TRUE(service.requests().isEmpty());

    const Reply reply = call([&](auto block) { client.validateLogin("me@example.com", "pw 1", block); });
    ASSERT_TRUE(reply.success);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests()[0].param("email"), QStringLiteral("me@example.com"));
    EXPECT_EQ(service.requests()[0].param("password"), QStringLiteral("pw 1"));
    EXPECT_TRUE(reply.result.toObject()["connect_accounts"].isArray());

    // on() passes the account out, so the request below can use what was set up in the work
    // context.
    const AccountPtr account = on([&] {
        auto a = TVKTarvekAccount::sharedAccountForContext(context, "55,z", "q");
        a->storeEmail("me@example.com", "pw 1");
        a->makeActive();
        return a;
    });
    // Requests for the account authenticate with the keychain's password until it signs out.
    service.setRoute("GET", "/api/connect_accounts", Answer(200, R"({"success":true})"));
    call([&](auto block) { client.getPath("connect_accounts", {}, account, block); });
    // Nobody passes the password to this call; it has to come from what storeEmail put away.
    EXPECT_EQ(service.requests().last().basicCredentials(), QStringLiteral("me@example.com:pw 1"));
    on([&] {
        account->logout();
        EXPECT_FALSE(account->loggedIn());
    });
    // Signing out must reach the keychain too and not only the account object: the entry that gave
    // "pw 1" above may no longer hold it.
    EXPECT_EQ(keychain->readPassword("TarvekWebServices", "me@example.com"), std::optional<QString>(""));
}

TEST_F(TarvekServiceTest, PasswordResetPostsTheEmailAndReportsTheServicesErrors) {
    // The first answer grants the reset and the second refuses it, so both outcomes are tried on
    // one route.
    service.setRoute(
        "POST", "/api/users/request_password_reset",
        QList<Answer>{Answer(200, R"({"success":true})"), Answer(200, R"({"success":false,"errors":["unknown e-mail"]})")});
    EXPECT_TRUE(call([&](auto block) { client.requestPasswordResetForEmail("me@example.com", block); }).success);
    EXPECT_EQ(service.requests()[0].param("email"), QStringLiteral("me@example.com"));
    const Reply refused = call([&](auto block) { client.requestPasswordResetForEmail("no@example.com", block); });
    EXPECT_FALSE(refused.success);
    // On a refusal the result is the bare list of errors, taken out of its envelope, so a caller
    // can show it directly.
    EXPECT_EQ(refused.result, QJsonArray{"unknown e-mail"});
}
