#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for network tests, answering canned
// responses by path. It runs on the thread that made it (the test's main
// thread), so the test must run the event loop (QTest::qWait, QTRY_..., or a
// blocking wait in a client that spins it) while requests are in flight.
//
//     LoopbackHttpServer server;                       // listens on a free port
//     server.setResponse("/report", {200, "the body"});
//     server.setRedirect("/old", "/report");
//     fetch(server.url("/report?day=1"));
//
// Paths are matched without the query; unknown paths get 404 "not found".
// Each connection carries one request and is closed after the answer.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        // Extra header lines; Content-Length and Connection are always written.
        QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        int delayMs = 0;  // wait this long before answering
        bool dropConnection = false;  // close without answering
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // http://127.0.0.1:<port><pathAndQuery>
    QUrl url(const QString& pathAndQuery) const;

    void setResponse(const QString& path, const Response& response);
    // A redirect to `location` (a path of this server or a full address) whose
    // own body is `body`.
    void setRedirect(const QString& path, const QString& location, int status = 302, const QByteArray& body = "redirect body");

    // The requests received so far, in order of arrival.
    const QList<Request>& requests() const { return m_requests; }
    int requestCount(const QString& path) const;

    // A port on 127.0.0.1 on which nothing listens (just freed), for refused connections.
    static quint16 unusedPort();

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
};
