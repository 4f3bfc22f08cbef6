/*
 * Drives a real HttpClient against a fake HTTP service in the same process and checks both ends:
 * what the completions receive and what the service recorded. Most tests set routes on the
 * fixture's service, start requests, and let QTest::qWaitFor run the main thread's event loop
 * until the completions have come. Routes have to be set before the request that needs them is
 * started. Tests that expect silence, after a cancel or the client's destruction, wait longer than
 * the delayed answer would take and then check that nothing was called. The two lifetime tests
 * build their own client, because they decide when it ends.
 */
#include "platform/net/http_client.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"
#include "platform/net/form_encoding.h"
#include "support/fake_http_service.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/resource.h>

using namespace platform::net;
using Answer = FakeHttpService::Answer;

namespace {

// Needs the QCoreApplication to exist, since the application object's thread is taken as the main
// one.
bool onMainThread() { return QThread::currentThread() == qApp->thread(); }

// A client on the fake's "/api/" with the maker's service's settings.
struct ServiceFixture : ::testing::Test {
    // Declared before the client, which takes its address from it; members are destroyed in
    // reverse order, so the client goes first and the service outlives its requests.
    FakeHttpService service;
    HttpClient client{service.url("/api")};

    ServiceFixture() {
        client.setMaxConcurrentRequests(5);
        client.setDefaultHeader("Accept", "application/json");
    }

    // Starts the request and waits for its completion, which must come on the main thread.
    HttpResponse send(const HttpRequest& request, int timeoutMs = 30000) {
        // Stays empty until the completion runs, which tells "no answer yet" from an answer that
        // is an error.
        std::optional<HttpResponse> answer;
        bool offMain = false;
        client.start(request, [&](const HttpResponse& response) {
            offMain = !onMainThread();
            answer = response;
        });
        // Waiting runs the event loop; blocking here instead would keep completions from reaching
        // the main thread. The path in the message names the request that got no answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, timeoutMs)) << request.path.toStdString();
        EXPECT_FALSE(offMain);
        // After a time-out the caller gets a default response, so its own checks still run without
        // reading an empty optional.
        return answer.value_or(HttpResponse{});
    }
};

// The number travels as the parameter "n", which lets a test match what the service received with
// the request that was started.
HttpRequest numbered(const QString& path, int n) { return HttpRequest::get(path, {{"n", n}}); }

}  // namespace

// Runs twelve requests of 120 ms each at width 1 and at width 5. The peak seen by the service must
// equal the width, so the client neither exceeds it nor leaves places unused.
TEST_F(ServiceFixture, NeverMoreThanTheWidthOpenAndFirstInFirstOut) {
    for (const int width : {1, 5}) {
        SCOPED_TRACE(width);
        // Both rounds use the same service, and the count of twelve recorded requests below holds
        // only if the first round's are gone. The route is therefore set again after this.
        service.reset();
        client.setMaxConcurrentRequests(width);
        service.setRoute("GET", "/api/slow", Answer(200, "{}").delayed(120));
        constexpr int kCount = 12;
        int done = 0;
        int mostRunning = 0;
        for (int i = 0; i < kCount; ++i)
            client.start(numbered("slow", i), [&](const HttpResponse& response) {
                EXPECT_TRUE(response.ok()) << response.error.debugString().toStdString();
                // Sampled in completions, so this is the client's own view of its load, next to
                // the service's count of open requests.
                mostRunning = std::max(mostRunning, client.runningCount());
                ++done;
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done == kCount; }, 20000));
        EXPECT_EQ(service.maxOpenAtOnce(), width);
        EXPECT_LE(mostRunning, width);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), kCount);
        // Arrival order is checked only with one request at a time; with five open at once, they
        // may reach the service in a different order than they were started.
        if (width == 1) {
            for (int i = 0; i < kCount; ++i) EXPECT_EQ(requests[i].param("n"), QString::number(i));
        }
    }
}

// Four requests with different credentials overlap on one client. The service's record then shows
// whether a login leaked from one request into another, or into one that has none.
TEST_F(ServiceFixture, AuthorizationBelongsToEachRequestOnly) {
    service.setRoute("GET", "/api/slow", Answer(200, "{}").delayed(400));
    service.setRoute("GET", "/api/quick", Answer(200, "{}"));
    int done = 0;
    const auto count = [&](const HttpResponse&) { ++done; };

    HttpRequest withAccount = HttpRequest::get("slow", {{"who", "a"}});
    // The colon and the non-ASCII letter in the password have to survive: the service joins user
    // and password with a colon, and the whole text is compared below.
    withAccount.credentials = BasicCredentials{"ann@example.com", "pä:ss"};
    client.start(withAccount, count);
    // Makes sure the account's request has reached the service before the others start; otherwise
    // they might not overlap with it at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.openNow() == 1; }, 5000));
    // Made while the account's request is outstanding.
    client.start(HttpRequest::get("quick", {{"who", "none"}}), count);
    HttpRequest otherAccount = HttpRequest::get("quick", {{"who", "b"}});
    otherAccount.credentials = BasicCredentials{"bob@example.com", "other"};
    client.start(otherAccount, count);
    client.start(HttpRequest::get("quick", {{"who", "none again"}}), count);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 4; }, 10000));

    QHash<QString, FakeHttpService::Request> byWho;
    // Keyed by the "who" parameter, as the quick requests may arrive in any order. The optional is
    // read unchecked, so a request started in this test needs that parameter.
    for (const auto& request : service.requests()) byWho.insert(*request.param("who"), request);
    EXPECT_EQ(byWho["a"].basicCredentials(), "ann@example.com:pä:ss");
    EXPECT_EQ(byWho["b"].basicCredentials(), "bob@example.com:other");
    EXPECT_FALSE(byWho["none"].hasHeader("Authorization"));
    EXPECT_FALSE(byWho["none again"].hasHeader("Authorization"));
    for (const auto& request : byWho) EXPECT_EQ(request.header("Accept"), "application/json");
}

// Sends one parameter map both ways and compares the service's decoded pairs with
// flattenParameters, so GET and POST must carry the same names and values in the same order.
TEST_F(ServiceFixture, ParametersGoInTheQueryOfAGetAndTheFormBodyOfAPost) {
    service.setRoute("GET", "/api/reports/check_for_new_data", Answer(200, "{}"));
    service.setRoute("POST", "/api/connect_accounts", Answer(200, "{}"));
    const QVariantMap parameters{
        {"dates", QVariantMap{{"u-1", QVariantMap{{"report_date", 1417392000.5}, {"payment_date", QVariant()}}}}},
        {"connect_accounts", QVariantList{QVariantMap{{"uuid", "u-1"}, {"name", "A & B"}}}},
        {"request_ids", QVariantList{7, 8}},
        {"user[email]", "x+y@z.com"},
        {"huge", 1e22},
    };
    // Computed once and used for both requests; the literal checks further down keep the test from
    // resting on flattenParameters alone.
    const QList<FormPair> expected = flattenParameters(parameters);

    HttpRequest get = HttpRequest::get("reports/check_for_new_data", parameters);
    EXPECT_TRUE(send(get).ok());
    HttpRequest post = HttpRequest::post("connect_accounts", parameters);
    post.headers = {{"Accept", "text/plain"}};  // replaces the default one
    const HttpResponse posted = send(post);
    EXPECT_TRUE(posted.ok()) << posted.error.debugString().toStdString();

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[0].params, expected);
    // param gives no value here because the date is null, sent as a name without an equals sign.
    // The hasParam check that follows shows that the name itself did arrive.
    EXPECT_EQ(requests[0].param("dates[u-1][payment_date]"), std::nullopt);
    EXPECT_TRUE(requests[0].hasParam("dates[u-1][payment_date]"));
    EXPECT_EQ(requests[0].param("dates[u-1][report_date]"), "1417392000.5");
    // 1e22 is written out as a 1 and 22 zeros, since the encoding uses no exponents.
    EXPECT_EQ(requests[0].param("huge"), "10000000000000000000000");

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_TRUE(requests[1].header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_EQ(requests[1].body, formEncode(parameters));
    EXPECT_EQ(requests[1].params, expected);
    EXPECT_EQ(requests[1].header("Accept"), "text/plain");
    // The full target is compared, so a query string added to the POST would show up here.
    EXPECT_EQ(requests[1].target, "/api/connect_accounts");
}

// Each row pairs a prepared answer with the way the request wants it read, and gives the expected
// error code plus an optional closer look at the response.
TEST_F(ServiceFixture, AnswersAreReadAsTheRequestAsks) {
    struct Case {
        const char* what;
        Answer answer;
        AnswerKind kind;
        qint64 errorCode;  // 0: success
        // May be null when the error code says enough; the loop tests it before calling.
        std::function<void(const HttpResponse&)> check;
    };
    const Case cases[] = {
        {"JSON object", Answer(200, R"({"success":true,"n":1})"), AnswerKind::Json, 0,
         [](const HttpResponse& r) { EXPECT_EQ(r.json.toObject().value("n").toInt(), 1); }},
        {"JSON null fragment", Answer(200, "null"), AnswerKind::Json, 0,
         [](const HttpResponse& r) { EXPECT_TRUE(r.json.isNull()); }},
        {"JSON number fragment", Answer(200, " 3.5 "), AnswerKind::Json, 0,
         [](const HttpResponse& r) { EXPECT_EQ(r.json.toDouble(), 3.5); }},
        {"not JSON", Answer(200, "<html>oops</html>"), AnswerKind::Json, kHttpBadAnswer,
         [](const HttpResponse& r) { EXPECT_EQ(r.body, "<html>oops</html>"); }},
        {"two JSON values", Answer(200, "1,2"), AnswerKind::Json, kHttpBadAnswer, nullptr},
        {"empty body as JSON", Answer(200, ""), AnswerKind::Json, kHttpBadAnswer, nullptr},
        {"status outside 200-299", Answer(500, R"({"success":false})"), AnswerKind::Json, kHttpBadStatus,
         [](const HttpResponse& r) {
             EXPECT_EQ(r.statusCode, 500);
             // The status is available twice, as a field of the response and in the error's user
             // info, for code that is handed only the error.
             EXPECT_EQ(r.error.userInfo().value(kStatusCodeKey).toInt(), 500);
             EXPECT_EQ(r.body, R"({"success":false})");  // kept for the log
         }},
        {"404", Answer(404, "gone"), AnswerKind::Bytes, kHttpBadStatus,
         [](const HttpResponse& r) { EXPECT_EQ(r.statusCode, 404); }},
        {"bytes", Answer(200, QByteArray("\0\x01\xff", 3)), AnswerKind::Bytes, 0,
         [](const HttpResponse& r) { EXPECT_EQ(r.body, QByteArray("\0\x01\xff", 3)); }},
        {"text in UTF-8 by default", Answer(200, "caf\xc3\xa9").withHeader("Content-Type", "text/plain"), AnswerKind::Text, 0,
         [](const HttpResponse& r) { EXPECT_EQ(r.text, QString::fromUtf8("café")); }},
        {"text in its charset", Answer(200, "caf\xe9").withHeader("Content-Type", "text/plain; charset=ISO-8859-1"),
         AnswerKind::Text, 0, [](const HttpResponse& r) { EXPECT_EQ(r.text, QString::fromUtf8("café")); }},
        {"chunked body", Answer(200, R"(["a","b","c"])").chunked(3), AnswerKind::Json, 0,
         [](const HttpResponse& r) { EXPECT_EQ(r.json.toArray().size(), 3); }},
        {"dropped connection", Answer().dropped(), AnswerKind::Json, kHttpConnectionFailed,
         [](const HttpResponse& r) { EXPECT_EQ(r.statusCode, 0); }},
        {"dropped in the body", Answer(200, R"({"long":"answer"})").droppedAfter(5), AnswerKind::Json, kHttpConnectionFailed,
         nullptr},
        // The manager itself takes a body cut short of its Content-Length for a whole one.
        {"bytes cut short", Answer().generated(100000).droppedAfter(60000), AnswerKind::Bytes, kHttpConnectionFailed, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A path of its own for each row, case0, case1 and so on, so that a row cannot be answered
        // by the route of the one before.
        const QString path = QStringLiteral("case%1").arg(n++);
        service.setRoute("GET", "/api/" + path, c.answer);
        HttpRequest request = HttpRequest::get(path);
        request.answerKind = c.kind;
        const HttpResponse response = send(request);
        // Folds success into 0, which lets one comparison cover both outcomes: a row expecting an
        // error fails if the request succeeds, and the other way round.
        EXPECT_EQ(response.ok() ? 0 : response.error.code(), c.errorCode) << response.error.debugString().toStdString();
        if (!response.ok()) {
            EXPECT_EQ(response.error.domain(), kHttpErrorDomain);
        }
        // Checked for failures as well: even a dropped connection reports the address it was for.
        EXPECT_EQ(response.url, service.url("/api/" + path));
        if (c.check) c.check(response);
    }
}

// A refused address still ends in an ordinary completion with an error code, so callers need no
// separate path for it.
TEST_F(ServiceFixture, OnlyHttpAndHttpsAddressesAreFetched) {
    const QString addresses[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,hi", "qrc:/x"};
    for (const QString& address : addresses) {
        const HttpResponse response = send(HttpRequest::get(address));
        EXPECT_EQ(response.error.code(), kHttpRefusedAddress) << address.toStdString();
    }
    EXPECT_TRUE(service.requests().isEmpty());
    // A whole http address is fetched as it is; nothing listening is a failed connection.
    service.setRoute("GET", "/elsewhere", Answer(200, "1"));
    // The route lies outside the client's /api base, which shows that a whole address replaces the
    // base instead of being appended to it.
    EXPECT_TRUE(send(HttpRequest::get(service.url("/elsewhere").toString())).ok());
    const QString nobody = QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackHttpServer::unusedPort());
    EXPECT_EQ(send(HttpRequest::get(nobody)).error.code(), kHttpConnectionFailed);
    // The reserved ".invalid" domain (the builds' placeholder addresses) fails at
    // once, without a name lookup that could wait on the network.
    for (const QString& address : {QString("https://store.invalid/lookup?id=1"), QString("http://INVALID/x")}) {
        // The port nobody listens on gave the same error code, so the elapsed time and the start
        // of the message are checked as well.
        QElapsedTimer timer;
        timer.start();
        const HttpResponse response = send(HttpRequest::get(address));
        EXPECT_EQ(response.error.code(), kHttpConnectionFailed) << address.toStdString();
        EXPECT_TRUE(response.error.localizedDescription().startsWith("Host ")) << address.toStdString();
        EXPECT_LT(timer.elapsed(), 1000);
    }
}

// Writes a good file first, then repeats requests that fail at different stages against the same
// path. After each failure the good contents must still be there.
TEST_F(ServiceFixture, AFileBodyIsWrittenWholeOrNotAtAll) {
    QTemporaryDir folder;
    const QString path = folder.filePath("report.txt");
    const auto fileRequest = [&](const QString& route) {
        HttpRequest request = HttpRequest::get(route);
        request.answerKind = AnswerKind::File;
        request.filePath = path;
        return request;
    };
    const auto contents = [&] {
        QFile file(path);
        // The marker text keeps a missing file apart from an empty one, which would also read as
        // no bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    };

    service.setRoute("GET", "/api/good", Answer(200, "line 1\nline 2\n").chunked(4));
    HttpResponse response = send(fileRequest("good"));
    ASSERT_TRUE(response.ok()) << response.error.debugString().toStdString();
    EXPECT_EQ(response.filePath, path);
    EXPECT_EQ(contents(), "line 1\nline 2\n");
    EXPECT_TRUE(response.body.isEmpty());

    // Failures leave the earlier file as it was and no partial file beside it.
    const std::pair<const char*, Answer> failures[] = {
        {"500", Answer(500, "broken")},
        {"dropped", Answer().generated(1 << 20).droppedAfter(300000)},
        {"timed out", Answer().generated(1 << 20).chunked(100000, 3000)},
    };
    // The failures come at the status, after 300000 of 1048576 bytes, and in a pause between
    // pieces, so two of them strike when part of the body has already been sent.
    for (const auto& [what, answer] : failures) {
        SCOPED_TRACE(what);
        service.setRoute("GET", "/api/bad", answer);
        HttpRequest request = fileRequest("bad");
        // Far shorter than the 3000 ms between the pieces of the last row, so that row ends by
        // time-out while its body is incomplete.
        request.timeout = std::chrono::milliseconds(500);
        response = send(request);
        EXPECT_FALSE(response.ok());
        EXPECT_TRUE(response.filePath.isEmpty());
        EXPECT_EQ(contents(), "line 1\nline 2\n");
        // Lists the whole folder, so a temporary file left beside the report would fail the test.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"report.txt"});
    }
    // The variable still holds the answer of the last row, so the timed-out row has to stay last
    // in the table.
    EXPECT_EQ(response.error.code(), kHttpTimedOut);

    // A folder that cannot be written is a file failure, not a crash or a success.
    HttpRequest unwritable = fileRequest("good");
    unwritable.filePath = folder.filePath("missing/folder/report.txt");
    EXPECT_EQ(send(unwritable).error.code(), kHttpFileFailed);
}

// A body the disk will not take whole fails its request, however little is
// missing: a short body (the last piece a buffered writer keeps to the end) and a
// long one, refused by the process's file size limit or by a folder without room.
TEST_F(ServiceFixture, ABodyTheDiskRefusesFailsTheRequestAndLeavesTheEarlierFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath("report.txt");
    // The temporary QFile closes at the end of this statement and leaves a file of zero bytes, the
    // size each failure below has to preserve.
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));  // the empty file reserved for the body
    HttpRequest request = HttpRequest::get("body");
    request.answerKind = AnswerKind::File;
    request.filePath = path;
    // One way to make writing fail. set and lift must be called in pairs around a request, because
    // the limit would otherwise still be in force for what follows.
    struct Limit {
        const char* name;
        std::function<void()> set, lift;
        // Whether the error should count as a full disk. Running into the process's file size
        // limit is a file failure too, but not that one.
        bool diskFull;
    };
    // Static, so the lambdas without captures can reach it; set stores the old limit here and lift
    // puts it back.
    static rlimit saved{};
    const Limit limits[] = {
        {"file size limit",
         [] {
             // By default the signal sent for passing the file size limit ends the process. Once
             // it is ignored, the write fails with an error that the client can report.
             std::signal(SIGXFSZ, SIG_IGN);
             ::getrlimit(RLIMIT_FSIZE, &saved);
             rlimit limit = saved;
             // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged
             // process can raise the soft one again afterwards.
             limit.rlim_cur = 1000;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] { ::setrlimit(RLIMIT_FSIZE, &saved); }, false},
        {"folder without room", [&] { platform::setFolderRoomForTesting(folder.path(), 1000); },
         [&] { platform::setFolderRoomForTesting(folder.path(), -1); }, true},
    };
    for (const Limit& limit : limits) {
        // Both sizes are above the 1000 bytes allowed, so each has to fail; they differ in how
        // much of the body a buffered writer may hold back until the end.
        for (const int size : {5000, 300000}) {
            SCOPED_TRACE(std::string(limit.name) + " " + std::to_string(size));
            service.setRoute("GET", "/api/body", Answer(200, QByteArray(size, 'r')));
            limit.set();
            const HttpResponse response = send(request);
            // Lifted before the checks, since the file size limit holds for the whole process and
            // would also hit a test log written to a file.
            limit.lift();
            EXPECT_EQ(response.error.code(), kHttpFileFailed) << response.error.debugString().toStdString();
            EXPECT_TRUE(response.filePath.isEmpty());
            EXPECT_EQ(platform::isDiskFull(response.error), limit.diskFull);
            EXPECT_EQ(response.error.localizedDescription().startsWith("The disk is full: "), limit.diskFull)
                << response.error.localizedDescription().toStdString();
            EXPECT_EQ(QFileInfo(path).size(), 0);
            // Hidden files are listed too, so a leftover under a dot name would be noticed.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.txt"});
        }
    }
    // With room again the same body arrives whole.
    const HttpResponse response = send(request);
    ASSERT_TRUE(response.ok()) << response.error.debugString().toStdString();
    // The route still serves the loop's last body, the one of 300000 bytes.
    EXPECT_EQ(QFileInfo(path).size(), 300000);
}

// Seven requests, of which number 3 gets a 404. The failure counts as finished like the others, so
// progress still runs from 1 to 7 and the batch completes with a response in each place.
TEST_F(ServiceFixture, ABatchReportsProgressAfterEachRequestAndCompletesOnceAfterAll) {
    service.setRoute("GET", "/api/item", Answer(200, "{}").delayed(50));
    service.setRoute("GET", "/api/missing", Answer(404));
    QList<HttpRequest> requests;
    for (int i = 0; i < 7; ++i) requests.append(numbered(i == 3 ? "missing" : "item", i));

    QList<std::pair<int, int>> progress;
    int completions = 0;
    QList<HttpResponse> answers;
    bool offMain = false;
    client.startBatch(
        requests,
        [&](int finished, int total) {
            offMain |= !onMainThread();
            // Progress for the last request has to come before the completion, not after it.
            EXPECT_EQ(completions, 0);
            progress.append({finished, total});
        },
        [&](const QList<HttpResponse>& responses) {
            offMain |= !onMainThread();
            ++completions;
            answers = responses;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 10000));
    // Leaves time for a second completion, which the wait above would not notice because it
    // returns at the first.
    QTest::qWait(100);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(offMain);
    ASSERT_EQ(progress.size(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(progress[i], std::make_pair(i + 1, 7));
    ASSERT_EQ(answers.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(answers[i].url, client.urlFor(requests[i]));  // in the order of the requests
        EXPECT_EQ(answers[i].ok(), i != 3);
    }
    EXPECT_EQ(answers[3].statusCode, 404);
    EXPECT_LE(service.maxOpenAtOnce(), 5);

    // Becomes true only if the completion gets an empty list and runs on the main thread. An empty
    // batch must still complete, or a caller waiting for it would hang; it needs no progress
    // callback.
    bool emptyDone = false;
    client.startBatch({}, nullptr,
                      [&](const QList<HttpResponse>& responses) { emptyDone = responses.isEmpty() && onMainThread(); });
    EXPECT_FALSE(emptyDone);  // never from inside startBatch
    EXPECT_TRUE(QTest::qWaitFor([&] { return emptyDone; }, 10000));
}

// With two places, the five requests (three single, two in a batch) split into two running and
// three queued, so the cancel meets both kinds and a batch that has not begun.
TEST_F(ServiceFixture, CancelAllEndsQueuedAndRunningRequestsWithoutTheirCompletions) {
    client.setMaxConcurrentRequests(2);
    service.setRoute("GET", "/api/slow", Answer(200, "{}").delayed(400));
    service.setRoute("GET", "/api/quick", Answer(200, "{}"));
    int called = 0;
    for (int i = 0; i < 3; ++i) client.start(numbered("slow", i), [&](const HttpResponse&) { ++called; });
    client.startBatch(
        {numbered("slow", 3), numbered("slow", 4)}, [&](int, int) { ++called; }, [&](const QList<HttpResponse>&) { ++called; });
    // Waits until both running requests are at the service; cancelling earlier would leave the
    // count of two received requests to chance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.openNow() == 2; }, 5000));
    EXPECT_EQ(client.queuedCount(), 3);

    client.cancelAll();
    // Checked without running the event loop in between: the counts are zero as soon as cancelAll
    // returns on the main thread.
    EXPECT_EQ(client.runningCount(), 0);
    EXPECT_EQ(client.queuedCount(), 0);
    // Longer than the 400 ms delay, so an answer that was still coming would have called its
    // completion by now.
    QTest::qWait(700);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(service.requests().size(), 2);  // the queued ones never went out

    // The client goes on working, and a cancel from a worker thread reaches it too.
    EXPECT_TRUE(send(HttpRequest::get("quick")).ok());
    client.start(numbered("slow", 5), [&](const HttpResponse&) { ++called; });
    // The join blocks the main thread, so cancelAll must not wait for that thread to act, or both
    // would hang.
    std::thread([&] { client.cancelAll(); }).join();
    QTest::qWait(700);
    EXPECT_EQ(called, 0);
}

// Two requests share a path and differ only in method, so cancelling by path alone would take both
// of them.
TEST_F(ServiceFixture, CancellingByMethodAndPathLeavesTheOthers) {
    service.setRoute("GET", "/api/slow", Answer(200, "{}").delayed(300));
    service.setRoute("POST", "/api/slow", Answer(200, "{}").delayed(300));
    QStringList done;
    client.start(HttpRequest::get("slow"), [&](const HttpResponse&) { done << "GET slow"; });
    client.start(HttpRequest::post("slow"), [&](const HttpResponse&) { done << "POST slow"; });
    client.cancelAll(HttpMethod::Get, "slow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    // Gives the cancelled GET, whose answer was due after 300 ms, time to show up in the list if
    // it were still alive.
    QTest::qWait(400);
    EXPECT_EQ(done, QStringList{"POST slow"});
}

// The first request gets no bytes and must end at its time-out; the second takes longer than its
// time-out in all but keeps receiving, and must succeed.
TEST_F(ServiceFixture, ATimeOutIsTimeWithoutProgress) {
    service.setRoute("GET", "/api/silent", Answer(200, "{}").delayed(30000));
    // Ten pieces 150 ms apart: longer than the time-out in all, never silent that long.
    service.setRoute("GET", "/api/trickle", Answer().generated(10 * kProgressBytes).chunked(kProgressBytes, 150));

    HttpRequest silent = HttpRequest::get("silent");
    // The answer is due only after 30 seconds, so an end within the 10 seconds allowed below can
    // only come from the time-out.
    silent.timeout = std::chrono::milliseconds(300);
    QElapsedTimer clock;
    clock.start();
    const HttpResponse timedOut = send(silent);
    EXPECT_EQ(timedOut.error.code(), kHttpTimedOut);
    EXPECT_LT(clock.elapsed(), 10000);  // long before the answer, on a loaded machine too

    // The pieces' 150 ms gaps stay far inside the time-out when the machine is busy.
    HttpRequest trickle = HttpRequest::get("trickle");
    trickle.answerKind = AnswerKind::Bytes;
    trickle.timeout = std::chrono::milliseconds(1000);
    clock.restart();
    const HttpResponse slow = send(trickle);
    EXPECT_TRUE(slow.ok()) << slow.error.debugString().toStdString();
    EXPECT_EQ(slow.body.size(), 10 * kProgressBytes);
    // Ten pieces have nine gaps of 150 ms, at least 1350 ms together. Passing the 1000 ms time-out
    // proves that the transfer outlived it.
    EXPECT_GT(clock.elapsed(), 1000);
}

// Four threads start five requests each while sharing one client, which also has to keep its limit
// of five open requests under that load.
TEST_F(ServiceFixture, RequestsFromWorkerThreadsCompleteOnTheMainThread) {
    service.setRoute("GET", "/api/item", Answer(200, "{}"));
    // Atomic because a completion on the wrong thread is just what the test looks for, and
    // counting it must not itself be a data race.
    std::atomic<int> done{0}, offMain{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                client.start(numbered("item", t * 10 + i), [&](const HttpResponse& response) {
                    if (!onMainThread()) ++offMain;
                    if (response.ok()) ++done;
                });
        });
    // The main thread runs no events while it joins, so start has to return without waiting for
    // it. The completions come in the wait that follows.
    for (auto& worker : workers) worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 20; }, 10000));
    EXPECT_EQ(offMain, 0);
    EXPECT_LE(service.maxOpenAtOnce(), 5);
}

TEST_F(ServiceFixture, SynchronousFetchRunsOnWorkersAndIsRefusedOnTheMainThread) {
    service.setRoute("GET", "/api/lookup", Answer(200, R"({"resultCount":1})").delayed(50));
    HttpRequest lookup = HttpRequest::get("lookup", {{"id", 42}});
    lookup.timeout = std::chrono::seconds(10);

    // Waiting on the main thread would stop the event loop, so the call comes back at once with an
    // error, and the service sees no request.
    const HttpResponse refused = client.fetchSynchronously(lookup);
    EXPECT_EQ(refused.error.code(), kHttpMainThread);
    EXPECT_TRUE(service.requests().isEmpty());

    platform::DispatchQueue worker("test.net.worker");
    // Set last on the worker and read first here, so the responses and the order list written
    // before it can be read on the main thread without a lock.
    std::atomic<bool> finished{false};
    HttpResponse fetched;
    HttpResponse whole;
    QStringList order;  // touched on the worker only
    worker.async([&] {
        fetched = client.fetchSynchronously(lookup);
        order << "fetched";
        HttpRequest text = HttpRequest::get(service.url("/api/lookup").toString());
        text.answerKind = AnswerKind::Text;
        // The static form has no client to supply a base, so with an empty base URL the request
        // must carry a whole address.
        whole = HttpClient::fetchSynchronously(text, QUrl());
    });
    // The queue's next block waits for the fetch: it never runs in the middle of it.
    worker.async([&] {
        order << "next";
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
    EXPECT_EQ(order, (QStringList{"fetched", "next"}));
    ASSERT_TRUE(fetched.ok()) << fetched.error.debugString().toStdString();
    EXPECT_EQ(fetched.json.toObject().value("resultCount").toInt(), 1);
    EXPECT_EQ(whole.text, R"({"resultCount":1})");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].param("id"), "42");
    // Only the first request went through the client, so only that one is checked for the client's
    // default header.
    EXPECT_EQ(requests[0].header("Accept"), "application/json");  // the client's defaults
}

// The first answer invites caching for an hour and sets a cookie. Getting "second" shows that the
// repeated request went out to the service, and its headers show that neither cookie nor login was
// kept.
TEST_F(ServiceFixture, NothingIsRememberedBetweenRequests) {
    service.setRoute(
        "GET", "/api/news",
        QList<Answer>{
            Answer(200, R"("first")").withHeader("Cache-Control", "max-age=3600").withHeader("Set-Cookie", "session=abc; Path=/"),
            Answer(200, R"("second")")});
    HttpRequest first = HttpRequest::get("news");
    first.credentials = BasicCredentials{"ann@example.com", "secret"};
    EXPECT_EQ(send(first).json.toString(), "first");
    EXPECT_EQ(send(HttpRequest::get("news")).json.toString(), "second");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].hasHeader("Cookie"));
    EXPECT_FALSE(requests[1].hasHeader("Authorization"));
}

// With one place and three requests, one is open and two are queued when the inner scope destroys
// the client, so both states are covered.
TEST(HttpClientLifetime, AClientDestroyedWithRequestsOutstandingCallsNothing) {
    FakeHttpService service;
    service.setRoute("GET", "/slow", Answer(200, "{}").delayed(300));
    // Lives outside the client's scope, so a late completion would still have a valid counter to
    // raise.
    int called = 0;
    {
        HttpClient client(service.url("/"));
        client.setMaxConcurrentRequests(1);
        for (int i = 0; i < 3; ++i) client.start(HttpRequest::get("slow"), [&](const HttpResponse&) { ++called; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.openNow() == 1; }, 5000));
    }
    // Longer than the 300 ms delay, so the open request's answer would have arrived by now; the
    // queued two must not start either.
    QTest::qWait(500);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(service.requests().size(), 1);
}

// A client whose last holder is the completion of its own request (a step that
// owns its services, kept alive by the answer it waits for) ends when that request's
// transfer is let go, without deleting the transfer a second time.
TEST(HttpClientLifetime, AClientHeldOnlyByItsOwnCompletionEndsWithItsTransfer) {
    FakeHttpService service;
    service.setRoute("GET", "/ok", Answer(200, "{}"));
    auto client = std::make_shared<HttpClient>(service.url("/"));
    // Watches the client without keeping it alive, which a second shared pointer would do.
    const std::weak_ptr<HttpClient> weak = client;
    bool answered = false;
    // The lambda's copy of the pointer makes a loop: the client holds the completion and the
    // completion holds the client, until the request lets its completion go.
    client->start(HttpRequest::get("ok"), [client, &answered](const HttpResponse& response) {
        EXPECT_TRUE(response.ok());
        answered = true;
    });
    // From here on the completion's copy is the only owner.
    client.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    // A wait of its own, because the completion is destroyed only after it has returned, which may
    // be later than the moment it sets answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 30000));
}
