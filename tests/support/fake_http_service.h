#pragma once
// A loopback fake of an HTTP service (the maker's web service, the ranking
// server, the store) for network tests: it listens on 127.0.0.1 on a thread of
// its own, so it answers whatever the test's main thread is doing.
//
//     FakeHttpService service;
//     service.setRoute("POST", "/api/users/verify", Answer(200, R"({"success":true})"));
//     service.setRoute("GET", "/api/reports/download_report",
//                      QList<Answer>{{500}, {200, "report"}});   // in turn; the last repeats
//     HttpClient client(service.url("/api/"));
//     ...
//     service.requests()[0].param("email");       // decoded query or form body
//     service.maxOpenAtOnce();                     // the most requests open together
//
//     service.setRoute("GET", "/api/x", Answer(200, "{}").trickled(1, 5000));   // a byte every 5 s
//     service.setRoute("GET", "/api/y", Answer(200, "{}").stalledAfter(1));      // a byte, then silence
//     service.setRoute("POST", "/api/z", Answer::redirect(307, other.url("/z")));
//
// A route is a method and a path (without the query). An unknown route answers
// 404. Each connection carries one request and is closed after the answer.
// A request counts as open from its arrival until its answer has been
// written out (or its connection dropped).

#include "platform/net/form_encoding.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QThread;

class FakeHttpService {
public:
    // An answer; the modifiers make a changed copy:
    //     Answer(200, "{}").delayed(300)    Answer().generated(200 << 20).chunked(4096)
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
        int delayMs = 0;              // before anything is written
        bool dropConnection = false;  // close without answering, after the delay
        // When >= 0: a body of that many bytes made while it is sent (generatedByte),
        // never held whole, in place of `body`.
        qint64 generatedSize = -1;
        // When > 0: the body in pieces of this size with "Transfer-Encoding: chunked".
        int chunkSize = 0;
        int chunkDelayMs = 0;         // a pause before each piece: a slow body
        // When >= 0: the connection is dropped after this many bytes of the body.
        qint64 dropAfterBytes = -1;
        // When > 0 (and not chunked): the body in pieces of this size, chunkDelayMs apart.
        int pieceSize = 0;
        // When >= 0: after this many bytes of the body nothing more is sent, and
        // the connection is left open.
        qint64 stallAfterBytes = -1;

        Answer(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}
        Answer delayed(int ms) const { Answer a = *this; a.delayMs = ms; return a; }
        Answer dropped() const { Answer a = *this; a.dropConnection = true; return a; }
        Answer generated(qint64 size) const { Answer a = *this; a.generatedSize = size; return a; }
        Answer chunked(int size, int delayMs = 0) const {
            Answer a = *this;
            a.chunkSize = size;
            a.chunkDelayMs = delayMs;
            return a;
        }
        Answer droppedAfter(qint64 bytes) const { Answer a = *this; a.dropAfterBytes = bytes; return a; }
        // A body that trickles: `bytes` at a time, `delayMs` apart, with its Content-Length.
        Answer trickled(int bytes, int delayMs) const {
            Answer a = *this;
            a.pieceSize = bytes;
            a.chunkDelayMs = delayMs;
            return a;
        }
        Answer stalledAfter(qint64 bytes) const { Answer a = *this; a.stallAfterBytes = bytes; return a; }
        // A redirect to the address, with a body of its own.
        static Answer redirect(int status, const QUrl& to) {
            return Answer(status, "moved").withHeader("Location", to.toEncoded()).withHeader("Content-Type", "text/plain");
        }
        // Sets a header, replacing one of the same name.
        Answer withHeader(const QByteArray& name, const QByteArray& value) const;
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QString path;       // decoded, without the query
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        QList<platform::net::FormPair> params;  // the query, then a form body

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        // The first value of the parameter; nullopt also when it is absent.
        std::optional<QString> param(const QString& name) const;
        bool hasParam(const QString& name) const;
        // "user:password" of a Basic Authorization header, empty without one.
        QString basicCredentials() const;
    };

    FakeHttpService();
    ~FakeHttpService();
    FakeHttpService(const FakeHttpService&) = delete;
    FakeHttpService& operator=(const FakeHttpService&) = delete;

    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port><pathAndQuery>
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    void setRoute(const QByteArray& method, const QString& path, const Answer& answer);
    // Answers in turn, one per request; the last one repeats.
    void setRoute(const QByteArray& method, const QString& path, const QList<Answer>& answers);
    // Answers each request with what the handler makes of it (on the service's
    // thread, so it guards what it shares with the test). Replaces a fixed route.
    using Handler = std::function<Answer(const Request&)>;
    void setHandler(const QByteArray& method, const QString& path, Handler handler);

    QList<Request> requests() const;
    int requestCount(const QString& path) const;
    int openNow() const;
    int maxOpenAtOnce() const;
    // Forgets the requests and the maximum.
    void reset();

    // The byte at `offset` of a generated body.
    static char generatedByte(qint64 offset) { return static_cast<char>('a' + offset % 23); }

    struct State;
    class Engine;

private:
    std::shared_ptr<State> m_state;
    QThread* m_thread;
    Engine* m_engine;
    quint16 m_port = 0;
};
