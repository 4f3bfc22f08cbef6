// Plain-http answers are read from our own socket: what a server sends byte for
// byte, well formed or not, ends as the request's answer or as a failure, soon,
// without waiting for a time-out.
#include "platform/net/http_client.h"

#include "support/fake_http_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace platform::net;

namespace plain_http_test {

// Answers every request on the test's thread with the same bytes, then closes the
// connection (or leaves it open).
class RawServer : public QObject {
public:
    // Port 0 lets the system pick a free port, which url() reads back, so servers never compete
    // for a fixed one. The server has no thread of its own: it accepts and answers only while the
    // test runs the event loop, as QTest::qWaitFor does.
    RawServer(QByteArray answer, bool closeAfter) : m_answer(std::move(answer)), m_closeAfter(closeAfter) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, so the bytes are gathered until the
                    // blank line that ends the headers. m_answered keeps bytes that come later
                    // from drawing the answer a second time.
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n") || m_answered) return;
                    m_answered = true;
                    socket->write(m_answer);
                    // disconnectFromHost() closes only after the pending bytes are written, so the
                    // client gets the whole answer before the end. With an empty answer it sees a
                    // bare close.
                    if (m_closeAfter) socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/raw?q=1").arg(m_server.serverPort())); }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    bool m_closeAfter;
    QByteArray m_received;
    // Belongs to the server and not to one connection, as m_received does, so a test that needs
    // another answer makes another RawServer.
    bool m_answered = false;
};

// Fetches the address as raw bytes, with no JSON parsing between the test and the body. The wait
// of 30 s is longer than the request's own 20 s, so a time-out would still come back as a
// response. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value; with no answer the caller gets a default response.
HttpResponse fetchBytes(const QUrl& url) {
    HttpClient client(url);
    HttpRequest request = HttpRequest::get(url.toString());
    request.answerKind = AnswerKind::Bytes;
    request.timeout = std::chrono::seconds(20);
    std::optional<HttpResponse> answer;
    client.start(request, [&](const HttpResponse& response) { answer = response; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    return answer.value_or(HttpResponse{});
}

}  // namespace plain_http_test

using namespace plain_http_test;

TEST(PlainHttp, WellFormedAnswersOfEveryFramingAreTakenWhole) {
    struct Case {
        const char* name;
        QByteArray answer;
        int status;
        QByteArray body;
    };
    // Each case must give the same X-Kind value. In the first, the 100 answer is passed over, the
    // folded line joins "one" and "two" with a space, and the repeated header adds ", three". In
    // the second, chunks of 3 and 2 bytes make "hel" + "lo", and the extension and trailer stay
    // out of the body. The third has no length, so the close ends it; a 204 has no body at all.
    const QList<Case> cases = {
        {"interim answer, folded and repeated headers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-Kind: one\r\n two\r\nX-Kind: three\r\nContent-Length: 5\r\n\r\nhello",
         200, "hello"},
        {"chunks with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Kind: one two, three\r\n\r\n3;name=x\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: "
         "1\r\n\r\n",
         200, "hello"},
        {"to the close", "HTTP/1.0 200 OK\r\nX-Kind: one two, three\r\n\r\nhello", 200, "hello"},
        {"no content", "HTTP/1.1 204 No Content\r\nX-Kind: one two, three\r\n\r\n", 204, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer, true);
        const HttpResponse response = fetchBytes(server.url());
        ASSERT_TRUE(response.ok()) << response.error.debugString().toStdString();
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.body, c.body);
        // Asked for in lower case though sent as X-Kind: header names are matched whatever their
        // case.
        EXPECT_EQ(response.header("x-kind"), "one two, three");
        // The request as the manager writes it: the path with its query, the host with its port.
        EXPECT_TRUE(server.received().startsWith("GET /raw?q=1 HTTP/1.1\r\n")) << server.received().toStdString();
        EXPECT_TRUE(server.received().contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.url().port()) + "\r\n"));
    }
}

TEST(PlainHttp, MalformedOrCutAnswersFailAtOnce) {
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QByteArray flood = ok;
    // The 300 short lines come to less than 3 kB, so this case is about the number of headers, not
    // their size.
    for (int i = 0; i < 300; ++i) flood += "X-" + QByteArray::number(i) + ": v\r\n";
    struct Case {
        const char* name;
        QByteArray answer;
        bool closeAfter;
        const char* told;  // a part of the description
    };
    // Where closeAfter is false the connection stays open, so the failure has to come from the
    // bytes themselves. A chunk of size 3 followed by "hello" has "lo" where its line end belongs.
    // The last two cases are well formed as far as they go, and only the close shows that 3 of 5
    // or 5 of 10 bytes came.
    const QList<Case> cases = {
        {"closed before answering", "", true, "closed"},
        {"not http", "SSH-2.0-server\r\n\r\n", true, "not HTTP"},
        {"a chunk size that is no number", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false, "chunk"},
        {"a chunk longer than its size", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n", false, "chunk"},
        {"a length that is no number", ok + "Content-Length: 5x\r\n\r\nhello", false, "length"},
        {"a line without end", ok + "X-Long: " + QByteArray(200 * 1024, 'a'), false, "line"},
        {"a flood of headers", flood + "\r\n", false, "headers"},
        {"chunks cut short", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, "before the whole answer"},
        {"a length cut short", ok + "Content-Length: 10\r\n\r\nhello", true, "before the whole answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer, c.closeAfter);
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = fetchBytes(server.url());
        EXPECT_EQ(response.error.code(), kHttpConnectionFailed) << response.error.debugString().toStdString();
        // Every case ends with the same error code, so the description is what tells one cause
        // from another.
        EXPECT_TRUE(response.error.localizedDescription().contains(QLatin1String(c.told)))
            << response.error.localizedDescription().toStdString();
        EXPECT_LT(clock.elapsed(), 10000);  // not the 20 s time-out
    }
}

// Through a proxy the request goes as the manager sends it there: to the proxy,
// naming the whole address.
TEST(PlainHttp, AnAddressReachedThroughAProxyGoesToTheProxy) {
    FakeHttpService proxy;
    // The route is keyed by the whole address, since a proxy is sent that in the request line
    // instead of a path.
    proxy.setRoute("GET", "http://192.0.2.7/api/ping", FakeHttpService::Answer(200, "{}"));
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.port()));
    HttpClient client(QUrl("http://192.0.2.7/api/"));  // a documentation address: nothing answers there
    std::optional<HttpResponse> answer;
    HttpRequest request = HttpRequest::get("ping");
    request.timeout = std::chrono::seconds(10);
    client.start(request, [&](const HttpResponse& response) { answer = response; });
    // The result is kept rather than asserted here: the application proxy is shared by the whole
    // process, and a failed ASSERT would return before it is put back, sending later tests'
    // requests to a proxy that is gone.
    const bool answered = QTest::qWaitFor([&] { return answer.has_value(); }, 15000);
    QNetworkProxy::setApplicationProxy(before);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answer->ok()) << answer->error.debugString().toStdString();
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests()[0].target, "http://192.0.2.7/api/ping");
}
