// Servers that misbehave on purpose: they stall, trickle, redirect elsewhere or
// send far more than asked. Every request still ends, within its limits, without
// keeping the processor busy, without taking more than its size limit, and
// without anything of it reaching another origin.
#include "platform/net/http_client.h"

#include "support/fake_http_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace platform::net;
using namespace std::chrono_literals;
using Answer = FakeHttpService::Answer;

namespace {

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

HttpResponse sendAndWait(HttpClient& client, const HttpRequest& request) {
    std::optional<HttpResponse> answer;
    client.start(request, [&](const HttpResponse& response) { answer = response; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000)) << request.path.toStdString();
    return answer.value_or(HttpResponse{});
}

// The same on a thread of its own, the way the import steps fetch.
HttpResponse fetchOnWorker(HttpClient& client, const HttpRequest& request) {
    HttpResponse response;
    std::thread worker([&] { response = client.fetchSynchronously(request); });
    worker.join();
    return response;
}

}  // namespace

TEST(HttpHostileServer, StallsAndTricklesEndWithinTheirLimitsWithoutBusyWaiting) {
    struct Case {
        const char* name;
        Answer answer;
        std::chrono::milliseconds idle, total;
        qint64 atLeastMs, atMostMs;
        bool inAll;  // ended by the total limit, not the time without progress
    };
    // A byte every 20 ms restarted the time-out for 40 s; pieces of a whole
    // progress step keep a request alive only until its total limit. The time
    // without progress may end up to 5 % early; the limit in all never does. The
    // upper bounds leave room for a loaded machine, far below the limits they
    // stand in for.
    const QList<Case> cases = {
        {"silent before its headers", Answer(200, "{}").delayed(60000), 300ms, 20s, 250, 10000, false},
        {"silent after one byte", Answer(200, R"({"success":true})").stalledAfter(1), 300ms, 20s, 250, 10000, false},
        {"a byte at a time", Answer(200, QByteArray(2000, ' ') + "{}").trickled(1, 20), 400ms, 20s, 350, 10000, false},
        {"progress that never ends", Answer().generated(1 << 30).chunked(int(kProgressBytes), 50), 400ms, 1200ms, 1200, 10000,
         true},
    };
    FakeHttpService service;
    service.setRoute("GET", "/api/warm", Answer(200, "{}"));
    HttpClient client(service.url("/api"));
    ASSERT_TRUE(sendAndWait(client, HttpRequest::get("warm")).ok());  // the manager's own start-up, not measured

    for (const Case& c : cases) {
        for (const bool synchronous : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (synchronous ? " (synchronous)" : ""));
            service.setRoute("GET", "/api/hostile", c.answer);
            HttpRequest request = HttpRequest::get("hostile");
            request.answerKind = AnswerKind::Bytes;
            request.timeout = c.idle;
            request.totalTimeLimit = c.total;
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = processCpuSeconds();
            const HttpResponse response = synchronous ? fetchOnWorker(client, request) : sendAndWait(client, request);
            const double cpu = processCpuSeconds() - cpuBefore;
            const qint64 elapsed = clock.elapsed();
            std::printf("[ figures  ] %s%s: ended after %lld ms, %.3f s of processor time\n", c.name,
                        synchronous ? " (synchronous)" : "", static_cast<long long>(elapsed), cpu);

            EXPECT_EQ(response.error.code(), kHttpTimedOut) << response.error.debugString().toStdString();
            EXPECT_EQ(response.error.localizedDescription().contains("in all"), c.inAll)
                << response.error.localizedDescription().toStdString();
            EXPECT_GE(elapsed, c.atLeastMs);
            EXPECT_LE(elapsed, c.atMostMs);
            // Waiting is sleeping: the fake's sending and the test's own loop included.
            EXPECT_LT(cpu, 0.05 + 0.1 * double(elapsed) / 1000.0) << "cpu " << cpu << " s in " << elapsed << " ms";
        }
    }
}

// Requests started at moments spread over more than one limit's length, so over
// every rounding a coarse timer could make: each ends by its limit in all, and
// none a millisecond before it.
TEST(HttpHostileServer, ALimitInAllNeverEndsARequestBeforeIt) {
    constexpr int kRequests = 10;
    constexpr qint64 kLimitMs = 500;
    FakeHttpService service;
    service.setRoute("GET", "/api/warm", Answer(200, "{}"));
    service.setRoute("GET", "/api/silent", Answer(200, "{}").delayed(60000));
    HttpClient client(service.url("/api"));
    client.setMaxConcurrentRequests(kRequests);
    ASSERT_TRUE(sendAndWait(client, HttpRequest::get("warm")).ok());

    std::vector<QElapsedTimer> clocks(kRequests);
    std::vector<std::optional<qint64>> endedAfter(kRequests);
    std::vector<int> codes(kRequests, 0);
    for (int i = 0; i < kRequests; ++i) {
        HttpRequest request = HttpRequest::get("silent");
        request.timeout = 60s;
        request.totalTimeLimit = std::chrono::milliseconds(kLimitMs);
        clocks[i].start();
        client.start(request, [&, i](const HttpResponse& response) {
            endedAfter[i] = clocks[i].elapsed();
            codes[i] = response.error.code();
        });
        QTest::qWait(int(kLimitMs) / 9);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(endedAfter.begin(), endedAfter.end(), [](const auto& e) { return e.has_value(); }); }, 60000));
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], kHttpTimedOut);
        EXPECT_GE(*endedAfter[i], kLimitMs);
        EXPECT_LT(*endedAfter[i], 10000);
    }
}

TEST(HttpHostileServer, RedirectsAreFollowedOnlyWithinTheOrigin) {
    FakeHttpService service;
    FakeHttpService elsewhere;  // another port of the same host: another origin
    for (const char* path : {"/api/users/verify", "/api/connect_accounts", "/api/reports/download_report"}) {
        elsewhere.setRoute("GET", path, Answer(200, R"({"success":true})"));
        elsewhere.setRoute("POST", path, Answer(200, R"({"success":true})"));
    }
    service.setRoute("POST", "/api/users/verify", Answer::redirect(307, elsewhere.url("/api/users/verify")));
    service.setRoute("GET", "/api/connect_accounts", Answer::redirect(302, elsewhere.url("/api/connect_accounts")));
    service.setRoute("GET", "/api/reports/download_report", Answer::redirect(301, elsewhere.url("/api/reports/download_report")));
    service.setRoute("POST", "/api/users/moved", Answer::redirect(308, service.url("/api/users/here")));
    service.setRoute("POST", "/api/users/here", Answer(200, R"({"success":true})"));
    HttpClient client(service.url("/api"));
    QTemporaryDir folder;

    HttpRequest signIn = HttpRequest::post("users/verify", {{"email", "ann@example.com"}, {"password", "pw"}});
    signIn.confidential = true;
    HttpRequest accounts = HttpRequest::get("connect_accounts");
    accounts.credentials = BasicCredentials{"ann@example.com", "pw"};
    HttpRequest report = HttpRequest::get("reports/download_report", {{"id", 3}});
    report.credentials = accounts.credentials;
    report.answerKind = AnswerKind::File;
    report.filePath = folder.filePath("report.txt");
    for (const HttpRequest& request : {signIn, accounts, report}) {
        SCOPED_TRACE(request.path.toStdString());
        const HttpResponse response = sendAndWait(client, request);
        EXPECT_EQ(response.error.code(), kHttpRefusedRedirect) << response.error.debugString().toStdString();
        EXPECT_TRUE(response.error.localizedDescription().contains(elsewhere.url("/api").toString()))
            << response.error.localizedDescription().toStdString();
    }
    EXPECT_FALSE(QFile::exists(report.filePath));
    EXPECT_TRUE(elsewhere.requests().isEmpty());  // no body, no Authorization, nothing at all

    // Within the origin the redirect is followed, the form and the credentials with it.
    HttpRequest moved = HttpRequest::post("users/moved", {{"email", "ann@example.com"}});
    moved.credentials = accounts.credentials;
    const HttpResponse followed = sendAndWait(client, moved);
    ASSERT_TRUE(followed.ok()) << followed.error.debugString().toStdString();
    const FakeHttpService::Request last = service.requests().last();
    EXPECT_EQ(last.path, "/api/users/here");
    EXPECT_EQ(last.param("email"), "ann@example.com");
    EXPECT_EQ(last.basicCredentials(), "ann@example.com:pw");
}

TEST(HttpHostileServer, SecretsGoOverHttpOnlyToALoopbackHost) {
    HttpClient client(QUrl("http://192.0.2.1:9/api/"));  // a documentation address: nothing answers there
    HttpRequest withCredentials = HttpRequest::get("connect_accounts");
    withCredentials.credentials = BasicCredentials{"ann@example.com", "pw"};
    HttpRequest confidential = HttpRequest::post("users/verify", {{"password", "pw"}});
    confidential.confidential = true;
    for (const HttpRequest& request : {withCredentials, confidential}) {
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = sendAndWait(client, request);
        EXPECT_EQ(response.error.code(), kHttpRefusedAddress) << response.error.debugString().toStdString();
        EXPECT_LT(clock.elapsed(), 5000);  // refused here, not after a connection attempt
    }
}

TEST(HttpHostileServer, AnAnswerPastItsSizeLimitIsNotRead) {
    constexpr qint64 kLimit = 1 << 20;
    constexpr qint64 kHuge = qint64(1) << 30;
    const Answer announced = Answer().generated(kHuge);
    const Answer unannounced = Answer().generated(kHuge).chunked(64 * 1024);
    struct Case {
        const char* name;
        Answer answer;
        AnswerKind kind;
        std::optional<qint64> limit;  // unset: the process's default, made kLimit below
        qint64 mostRead;
    };
    const QList<Case> cases = {
        {"JSON of announced length", announced, AnswerKind::Json, kLimit, 0},
        {"JSON without a length", unannounced, AnswerKind::Json, kLimit, kLimit + 4 * kLimit},
        {"text under the default limit", unannounced.withHeader("Content-Type", "text/html"), AnswerKind::Text, std::nullopt,
         kLimit + 4 * kLimit},
        {"file of announced length", announced, AnswerKind::File, kLimit, 0},
        {"file without a length", unannounced, AnswerKind::File, kLimit, kLimit + 4 * kLimit},
    };
    FakeHttpService service;
    HttpClient client(service.url("/api"));
    QTemporaryDir folder;
    const QString earlier = folder.filePath("report.txt");
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier");
    file.close();
    const qint64 defaultLimit = defaultAnswerSizeLimit();
    setDefaultAnswerSizeLimit(kLimit);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setRoute("GET", "/api/huge", c.answer);
        HttpRequest request = HttpRequest::get("huge");
        request.answerKind = c.kind;
        request.maxBodySize = c.limit;
        request.filePath = earlier;
        const HttpResponse response = sendAndWait(client, request);
        EXPECT_TRUE(isAnswerTooLarge(response.error)) << response.error.debugString().toStdString();
        EXPECT_EQ(response.error.code(), kHttpBadAnswer);
        EXPECT_LE(response.bytesReceived, c.mostRead);
        EXPECT_LE(response.body.size(), 64 * 1024);
    }
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier");

    // A body of exactly the limit is taken.
    service.setRoute("GET", "/api/huge", Answer().generated(kLimit).chunked(64 * 1024));
    HttpRequest whole = HttpRequest::get("huge");
    whole.answerKind = AnswerKind::Bytes;
    const HttpResponse taken = sendAndWait(client, whole);
    EXPECT_TRUE(taken.ok()) << taken.error.debugString().toStdString();
    EXPECT_EQ(taken.body.size(), kLimit);

    // An error page is read only as far as the log keeps it.
    service.setRoute("GET", "/api/huge", Answer(500).generated(kHuge));
    const HttpResponse failed = sendAndWait(client, whole);
    EXPECT_EQ(failed.error.code(), kHttpBadStatus);
    EXPECT_EQ(failed.body.size(), 64 * 1024);
    EXPECT_LT(failed.bytesReceived, 4 * kLimit);
    setDefaultAnswerSizeLimit(defaultLimit);
}
