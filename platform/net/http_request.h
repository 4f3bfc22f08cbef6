#pragma once
// One request of the HTTP layer and its answer.
//
// A request names its path relative to the client's base address (or a whole
// http/https address), its parameters (form_encoding.h: the query of a GET, the
// form body of a POST), extra headers, the account it is made for (Basic
// authorization on this request only), how the answer is read and its time-out.
//
// The time-out is a time without progress, as the system's services expect:
// it starts when the request goes out and is restarted by every byte that
// moves, so a long body that keeps arriving is never cut.

#include "platform/foundation/error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace platform::net {

enum class HttpMethod { Get, Post };

// How the body of a successful answer is handed over.
enum class AnswerKind {
    Json,   // parsed; any JSON text, top-level fragments such as `null` or `3` included
    Bytes,  // as received
    Text,   // decoded by the charset of its Content-Type, UTF-8 when none is named
    File,   // streamed into HttpRequest::filePath, never held whole in memory
};

// Basic authorization for one request.
struct BasicCredentials {
    QString user;
    QString password;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    QString path;                        // "users/verify", or a whole http/https address
    QVariantMap parameters;
    HeaderList headers;                  // added to, and replacing, the client's default headers
    std::optional<BasicCredentials> credentials;
    AnswerKind answerKind = AnswerKind::Json;
    // For AnswerKind::File: the file the body goes to. It is written whole or not
    // at all: a failed or cancelled transfer leaves any earlier file there as it was.
    QString filePath;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);

    static HttpRequest get(QString path, QVariantMap parameters = {}) {
        HttpRequest request;
        request.path = std::move(path);
        request.parameters = std::move(parameters);
        return request;
    }
    static HttpRequest post(QString path, QVariantMap parameters = {}) {
        HttpRequest request = get(std::move(path), std::move(parameters));
        request.method = HttpMethod::Post;
        return request;
    }
};

// Errors of the layer carry this domain, a code below and, where there was an
// answer, its status under kStatusCodeKey.
inline const QString kHttpErrorDomain = QStringLiteral("TarvekHTTPErrorDomain");
inline const QString kStatusCodeKey = QStringLiteral("HTTPStatusCode");
inline const QString kUrlKey = QStringLiteral("NSErrorFailingURLKey");

enum HttpErrorCode {
    kHttpConnectionFailed = 1,  // no connection, a dropped one, TLS refused, ...
    kHttpTimedOut = 2,
    kHttpBadStatus = 3,         // an answer outside 200-299
    kHttpBadAnswer = 4,         // the body is not what the request asked for (not JSON, ...)
    kHttpFileFailed = 5,        // the body could not be written to its file
    kHttpRefusedAddress = 6,    // not an http or https address
    kHttpMainThread = 7,        // a synchronous fetch asked for on the main thread
};

struct HttpResponse {
    QUrl url;            // the address asked for (before redirects)
    int statusCode = 0;  // 0 when no answer came
    HeaderList headers;
    Error error;         // null on success

    QJsonValue json;     // AnswerKind::Json
    QByteArray body;     // AnswerKind::Bytes and Json; for a failed answer its first
                         // 64 KiB, whatever the kind, for the log
    QString text;        // AnswerKind::Text
    QString filePath;    // AnswerKind::File: set once the file is complete
    qint64 bytesReceived = 0;

    bool ok() const { return error.isNull(); }
    QByteArray header(const QByteArray& name) const;
};

// Any JSON text, top-level fragments such as `null` included, as AnswerKind::Json
// reads it; nullopt (and the reason in *problem) when it is not JSON.
std::optional<QJsonValue> parseJsonText(const QByteArray& text, QString* problem = nullptr);

}  // namespace platform::net
