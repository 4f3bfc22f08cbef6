/*
 * Runs KXDownloadOperation against an HTTP server on the loopback interface and checks what
 * reaches its completion handler. A test sets the server's answers, starts an operation and turns
 * the event loop until the operation is finished, then looks at the recorded Outcome and the
 * requests the server saw. A load that ends, well or badly, calls the handler once; a cancelled
 * one finishes without calling it. Operations share one network access manager, so a cache set on
 * it affects them all until it is removed.
 */
#include "shelf/common/framework/utilities/downloads/download_operation.h"

#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {

// What one download handed to its handler.
struct Outcome {
    // Counted instead of flagged, so that a second call to the handler is noticed.
    int calls = 0;
    QThread* calledOn = nullptr;
    QNetworkRequest request;
    // Empty when no HTTP answer arrived, for example after a refused connection.
    std::optional<KXURLResponse> response;
    platform::Error error;
    // Separates no data, as after an error, from a body of zero bytes.
    std::optional<QByteArray> data;
};

// The returned handler keeps a reference, so the Outcome must outlive the operation; the tests
// declare it first. The arguments are copied because they are only references, and the operation
// lets go of its data and response when it finishes.
KXDownloadOperation::CompletionHandler recordInto(Outcome& outcome) {
    return [&outcome](const QNetworkRequest& request, const std::optional<KXURLResponse>& response, const platform::Error& error,
                      const std::optional<QByteArray>& data) {
        ++outcome.calls;
        outcome.calledOn = QThread::currentThread();
        outcome.request = request;
        outcome.response = response;
        outcome.error = error;
        outcome.data = data;
    };
}

// Starts the operation and runs the event loop until it has finished.
bool runToEnd(KXDownloadOperation& operation, int timeoutMs = 10000) {
    operation.start();
    // qWaitFor handles events while it waits, which lets the network replies arrive on this
    // thread. It returns false on timeout, so callers assert the result before reading the
    // Outcome.
    return QTest::qWaitFor([&] { return operation.isFinished(); }, timeoutMs);
}

LoopbackHttpServer::Response canned(int status, const QByteArray& body, int delayMs = 0) {
    LoopbackHttpServer::Response response;
    response.status = status;
    response.body = body;
    response.delayMs = delayMs;
    return response;
}

class DownloadOperationTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. Each test gets a new fixture and so a new server,
    // whose request counts start at zero.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }
    LoopbackHttpServer server;
};

}  // namespace

TEST_F(DownloadOperationTest, FinishedLoadHandsOverResponseAndBodyOnTheMainThread) {
    server.setResponse("/report", canned(200, "line 1\nline 2\n"));
    Outcome outcome;
    // The server picks its answer by path alone, while the recorded target keeps the query.
    auto operation = KXDownloadOperation::operationWithURL(server.url("/report?day=3"), recordInto(outcome));
    ASSERT_TRUE(runToEnd(*operation));

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.calledOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(outcome.error.isNull());
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(outcome.response->mimeType, "text/plain");
    // Two lines of seven bytes each, newline included.
    EXPECT_EQ(outcome.response->expectedContentLength, 14);
    EXPECT_EQ(outcome.data, QByteArray("line 1\nline 2\n"));
    EXPECT_EQ(outcome.request.url(), server.url("/report?day=3"));
    // value(0) gives an empty entry if no request arrived, so the check fails without reading out
    // of range.
    EXPECT_EQ(server.requests().value(0).target, "/report?day=3");

    // Finished: executing no more, and the connection, data and response let go.
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_EQ(operation->connection(), nullptr);
    EXPECT_TRUE(operation->data().isEmpty());
    EXPECT_FALSE(operation->response());
}

TEST_F(DownloadOperationTest, HttpErrorStatusIsAFinishedLoadWithItsStatusAndBody) {
    server.setResponse("/broken", canned(500, "server trouble"));
    // No answer is set for "/missing", so the server replies with its own 404 and "not found". An
    // error status is still a completed exchange: the error stays null and callers have to look at
    // statusCode.
    for (const QString& path : {QStringLiteral("/missing"), QStringLiteral("/broken")}) {
        Outcome outcome;
        KXDownloadOperation operation(server.url(path), recordInto(outcome));
        ASSERT_TRUE(runToEnd(operation));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.error.isNull()) << outcome.error.debugString().toStdString();
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, path == "/missing" ? 404 : 500);
        EXPECT_EQ(outcome.data, path == "/missing" ? QByteArray("not found") : QByteArray("server trouble"));
    }
}

TEST_F(DownloadOperationTest, RedirectIsFollowedAndItsOwnBodyDropped) {
    // The redirect carries a body of its own to show that it is not put in front of the final one.
    server.setRedirect("/old", "/new", 302, "moved, see /new");
    server.setResponse("/new", canned(200, "the new place"));
    Outcome outcome;
    KXDownloadOperation operation(server.url("/old"), recordInto(outcome));
    ASSERT_TRUE(runToEnd(operation));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.error.isNull());
    EXPECT_EQ(outcome.data, QByteArray("the new place"));
    ASSERT_TRUE(outcome.response);
    // The response describes the last address reached, not the one asked for.
    EXPECT_EQ(outcome.response->url, server.url("/new"));
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(server.requestCount("/old"), 1);
    EXPECT_EQ(server.requestCount("/new"), 1);
}

TEST_F(DownloadOperationTest, OnlyHttpAndHttpsAddressesAreFetched) {
    // Starts as a permitted http address and turns to a file only through the redirect, so the
    // scheme has to be checked again at each hop.
    server.setRedirect("/to-file", "file:///etc/passwd");
    const QList<QUrl> refused = {QUrl("file:///etc/passwd"),
                                 QUrl("file://localhost/etc/passwd"),
                                 QUrl("ftp://127.0.0.1/x"),
                                 QUrl("data:text/plain,hello"),
                                 QUrl("qrc:/x"),
                                 QUrl(),
                                 QUrl("http:///nohost"),
                                 server.url("/to-file")};
    for (const QUrl& url : refused) {
        Outcome outcome;
        KXDownloadOperation operation(url, recordInto(outcome));
        // Refusal also takes the normal way to the end: the operation finishes and the handler
        // gets an error, so a waiting caller is not left hanging.
        ASSERT_TRUE(runToEnd(operation)) << url.toString().toStdString();
        EXPECT_EQ(outcome.calls, 1) << url.toString().toStdString();
        EXPECT_FALSE(outcome.error.isNull()) << url.toString().toStdString();
        EXPECT_EQ(outcome.error.domain(), KXDownloadOperation::kErrorDomain);
        EXPECT_FALSE(outcome.data) << url.toString().toStdString();
    }
    // Only the redirecting address reached the server.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DownloadOperationTest, NetworkFailuresComeWithAnErrorAndNoData) {
    {
        Outcome outcome;
        // Nothing listens on this port, so the connection is refused before a status line or
        // header can arrive.
        KXDownloadOperation operation(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackHttpServer::unusedPort())),
                                      recordInto(outcome));
        ASSERT_TRUE(runToEnd(operation));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error.code(), QNetworkReply::ConnectionRefusedError);
        EXPECT_FALSE(outcome.response);
        EXPECT_FALSE(outcome.data);
        EXPECT_TRUE(operation.isFinished());
    }
    {
        LoopbackHttpServer::Response hangUp;
        // The server accepts the request and then closes the connection without an answer.
        hangUp.dropConnection = true;
        server.setResponse("/hang-up", hangUp);
        Outcome outcome;
        KXDownloadOperation operation(server.url("/hang-up"), recordInto(outcome));
        ASSERT_TRUE(runToEnd(operation));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.error.isNull());
        EXPECT_FALSE(outcome.data);
    }
}

TEST_F(DownloadOperationTest, CancelledDownloadNeverCallsItsHandlerAndEndsFinished) {
    server.setResponse("/slow", canned(200, "too late", 3000));
    Outcome outcome;
    auto operation = KXDownloadOperation::operationWithURL(server.url("/slow"), recordInto(outcome));
    operation->start();
    // Waits until the request has reached the server, so that cancel() meets a load in progress
    // and not one still to be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/slow") == 1; }, 5000));
    EXPECT_TRUE(operation->isExecuting());
    operation->cancel();
    // At once, not when the slow server answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation->isFinished(); }, 10000));
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_EQ(operation->connection(), nullptr);
    // Keeps the event loop turning a little longer, so a handler call still queued would be
    // counted.
    QTest::qWait(100);
    EXPECT_EQ(outcome.calls, 0);

    // Cancelled before it starts: it finishes without asking the server.
    Outcome early;
    KXDownloadOperation before(server.url("/report"), recordInto(early));
    // Cancelling alone is not relied on to finish the operation; it is started afterwards and must
    // then end by itself.
    before.cancel();
    ASSERT_TRUE(runToEnd(before));
    EXPECT_EQ(early.calls, 0);
    EXPECT_EQ(server.requestCount("/report"), 0);
}

TEST_F(DownloadOperationTest, StartedFromAWorkerThreadItRunsOnTheMainThread) {
    server.setResponse("/report", canned(200, "body"));
    Outcome outcome;
    auto operation = KXDownloadOperation::operationWithURL(server.url("/report"), recordInto(outcome));
    // The lambda holds its own shared pointer. The main thread is blocked in join() meanwhile, so
    // start() must hand the work over without waiting for it, or both threads would stop for good.
    // The worker is gone before the load proceeds, so nothing may depend on its event loop.
    std::thread([operation] { operation->start(); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return operation->isFinished(); }, 10000));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.calledOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(outcome.data, QByteArray("body"));
}

TEST_F(DownloadOperationTest, HandlerMayReleaseTheOperation) {
    server.setResponse("/report", canned(200, "body"));
    int calls = 0;
    std::shared_ptr<KXDownloadOperation> operation;
    std::weak_ptr<KXDownloadOperation> watch;
    // Captures the pointer by reference; a copy stored in the operation's own handler would keep
    // the operation alive in a cycle. The reset drops the test's only owner during the call, so
    // the operation must survive until the handler has returned.
    operation = KXDownloadOperation::operationWithURL(server.url("/report"), [&](auto&&...) {
        ++calls;
        operation.reset();
    });
    // Taken before the start, because the handler empties the shared pointer. The wait below uses
    // it too: its expiry shows that nothing else still holds the operation.
    watch = operation;
    operation->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, 10000));
    EXPECT_EQ(calls, 1);
}

TEST_F(DownloadOperationTest, AddressFormReloadsFromTheSourceWithAMinuteTimeOut) {
    // Never started, so the missing handler and the address do not matter; only the prepared
    // request is examined.
    KXDownloadOperation byAddress(server.url("/x"), nullptr);
    EXPECT_EQ(byAddress.request().attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
              int(QNetworkRequest::AlwaysNetwork));
    EXPECT_EQ(byAddress.request().transferTimeout(), 60000);
    EXPECT_TRUE(byAddress.cacheResponse());
    EXPECT_TRUE(byAddress.shouldRunOnMainThread());

    QNetworkRequest request(server.url("/y"));
    request.setRawHeader("X-Test", "1");
    KXDownloadOperation byRequest(request, nullptr);
    // A request passed in is kept as given: a cache attribute added to it would make the two
    // unequal.
    EXPECT_EQ(byRequest.request(), request);
}

TEST_F(DownloadOperationTest, CacheResponseDecidesWhetherTheResponseIsStored) {
    LoopbackHttpServer::Response cacheable = canned(200, "cacheable");
    // Lets a cache keep the answer for ten minutes. Both paths send it, so only the operation's
    // own setting can make the difference.
    cacheable.headers.append({QByteArray("Cache-Control"), QByteArray("max-age=600")});
    server.setResponse("/kept", cacheable);
    server.setResponse("/not-kept", cacheable);

    QTemporaryDir folder;
    // Not deleted here: the manager takes ownership in setCache().
    auto* cache = new QNetworkDiskCache;
    cache->setCacheDirectory(folder.path());
    KXDownloadOperation::networkAccessManager()->setCache(cache);

    Outcome kept, notKept;
    KXDownloadOperation keep(server.url("/kept"), recordInto(kept));
    KXDownloadOperation dontKeep(server.url("/not-kept"), recordInto(notKept));
    // Set before the start, so that it applies to the whole load.
    dontKeep.setCacheResponse(false);
    ASSERT_TRUE(runToEnd(keep));
    ASSERT_TRUE(runToEnd(dontKeep));
    EXPECT_EQ(kept.data, QByteArray("cacheable"));
    EXPECT_EQ(notKept.data, QByteArray("cacheable"));
    EXPECT_TRUE(cache->metaData(server.url("/kept")).isValid());
    EXPECT_FALSE(cache->metaData(server.url("/not-kept")).isValid());

    // The address form never reads from the cache.
    Outcome again;
    KXDownloadOperation reload(server.url("/kept"), recordInto(again));
    ASSERT_TRUE(runToEnd(reload));
    // A fresh copy is in the cache at this point, yet the server is asked a second time.
    EXPECT_EQ(server.requestCount("/kept"), 2);

    // Deletes the cache and detaches it from the shared manager while its folder still exists, so
    // later tests run without one.
    KXDownloadOperation::networkAccessManager()->setCache(nullptr);
}
