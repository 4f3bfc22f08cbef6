#pragma once
// One request of the HTTP layer and its answer.
//
// A request names its path relative to the client's base address (or a whole
// http/https address), its parameters (form_encoding.h: the query of a GET, the
// form body of a POST), extra headers, the account it is made for (Basic
// authorization on this request only), how the answer is read and its time-out.
//
// Two clocks bound a request. The time-out is a time without progress, as the
// system's services expect: it starts when the request goes out and is
// restarted whenever another kProgressBytes have moved (or the headers came),
// so a long body that keeps arriving is never cut, while a server that sends a
// byte now and then counts as silent. The total limit bounds the whole request
// however it moves.
//
// An answer held in memory (JSON, bytes, text) above its size limit is refused
// as unreadable, a file body above its limit is stopped; either way no more of
// it is read. Redirects are followed only to the same scheme, host and port.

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
    Json,  // parsed; any JSON text, top-level fragments such as `null` or `3` included
    Bytes,  // as received
    Text,  // decoded by the charset of its Content-Type, UTF-8 when none is named
    File,  // streamed into HttpRequest::filePath, never held whole in memory
};

// Basic authorization for one request.
struct BasicCredentials {
    QString user;
    QString password;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    QString path;  // "users/verify", or a whole http/https address
    QVariantMap parameters;
    HeaderList headers;  // added to, and replacing, the client's default headers
    std::optional<BasicCredentials> credentials;
    AnswerKind answerKind = AnswerKind::Json;
    // For AnswerKind::File: the file the body goes to. It is written whole or not
    // at all: a failed or cancelled transfer leaves any earlier file there as it was.
    QString filePath;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // The most the whole request may take; unset: defaultTotalTimeLimit().
    std::optional<std::chrono::milliseconds> totalTimeLimit;
    // The largest body taken, in bytes; unset: defaultAnswerSizeLimit() for an
    // answer held in memory, no limit for a file.
    std::optional<qint64> maxBodySize;
    // The request, its body or credentials, must not travel in clear text: over
    // http it goes only to a loopback host. Requests with credentials always are.
    bool confidential = false;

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
    kHttpBadStatus = 3,  // an answer outside 200-299
    kHttpBadAnswer = 4,  // the body is not what the request asked for (not JSON, ...)
    kHttpFileFailed = 5,  // the body could not be written to its file
    kHttpRefusedAddress = 6,  // not an http or https address
    kHttpMainThread = 7,  // a synchronous fetch asked for on the main thread
    kHttpRefusedRedirect = 8,  // a redirect to another scheme, host or port
};

// An answer refused for its size is a kHttpBadAnswer whose error names the limit here.
inline const QString kSizeLimitKey = QStringLiteral("TarvekHTTPSizeLimit");
bool isAnswerTooLarge(const Error& error);

// How far a body must move to count as progress for the time-out.
inline constexpr qint64 kProgressBytes = 16 * 1024;

// The process's limits for requests that name none of their own. Safe from any thread.
std::chrono::milliseconds defaultTotalTimeLimit();  // 10 minutes
void setDefaultTotalTimeLimit(std::chrono::milliseconds limit);
qint64 defaultAnswerSizeLimit();  // 32 MiB
void setDefaultAnswerSizeLimit(qint64 bytes);
// The most values (objects, arrays, members, elements) a JSON text may hold. A
// parsed value costs many times its bytes, so a text of tiny objects under the
// size limit would still take gigabytes; one past this is refused before parsing.
qsizetype defaultJsonValueLimit();  // 1,000,000
void setDefaultJsonValueLimit(qsizetype values);

// Same scheme, host and port (the scheme's own port when none is named).
bool isSameOrigin(const QUrl& a, const QUrl& b);
// localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(const QString& host);
// The rule for an address whose answers or requests must not travel in clear text:
// https with a host, or http to a loopback host. Otherwise false, and why in *problem.
bool acceptsSecureUrl(const QUrl& url, QString* problem = nullptr);

struct HttpResponse {
    QUrl url;  // the address asked for (before redirects)
    int statusCode = 0;  // 0 when no answer came
    HeaderList headers;
    Error error;  // null on success

    QJsonValue json;  // AnswerKind::Json
    QByteArray body;  // AnswerKind::Bytes and Json; for a failed answer its first
        // 64 KiB, whatever the kind, for the log
    QString text;  // AnswerKind::Text
    QString filePath;  // AnswerKind::File: set once the file is complete
    qint64 bytesReceived = 0;

    bool ok() const { return error.isNull(); }
    QByteArray header(const QByteArray& name) const;
};

// Any JSON text, top-level fragments such as `null` included, as AnswerKind::Json
// reads it; nullopt (and the reason in *problem) when it is not JSON, or when it
// holds more values than defaultJsonValueLimit() (then *tooManyValues is set).
std::optional<QJsonValue> parseJsonText(const QByteArray& text, QString* problem = nullptr, bool* tooManyValues = nullptr);

// An upper bound of the values in a JSON text, counted without parsing it: the
// objects and arrays, plus the separators (',' and ':') outside strings, plus one.
qsizetype jsonValueCountBound(const QByteArray& text);

}  // namespace platform::net
