#pragma once
// The driver's direct requests: synchronous, from worker threads only, with the
// driver's own cookies for the address and no cookie jar, cache or stored
// credentials of their own. The answer's body is inflated when it is labelled
// "application/octet-stream" and decoded to text as report files are.

#include "platform/foundation/error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform::web {
class CookieList;
}

inline const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");
// An answer past the request's size limit.
constexpr int kAnswerTooLargeCode = -1103;

struct PortalRequest {
    QUrl url;
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;  // later ones replace earlier ones of the same name
    QByteArray body;
    std::chrono::milliseconds timeout{60000};
    // The most bytes the answer may have, inflated or not: the import's limit of a
    // report file (EncodingHandler::maximumFileSize) unless set. A larger one is
    // cut off and fails (kAnswerTooLargeCode).
    std::optional<qint64> maxBodySize;

    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    QByteArray header(const QByteArray& name) const;
};

struct PortalResponse {
    qint64 maxBodySize = -1;  // the request's limit, which also caps the inflated body
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;  // as received (inflated when it was labelled octet-stream)
    QString mimeType;
    QString suggestedFileName;  // from Content-Disposition, when it names one
    platform::Error error;  // a transport failure (NSURLErrorDomain codes)

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

namespace portal_post {

// The address with the parameters as its query, values percent-encoded
// (every reserved character escaped).
QUrl urlWithParameters(const QUrl& url, const QList<QPair<QString, QString>>& parameters);
// Every character outside the unreserved set escaped, in UTF-8.
QByteArray urlEncode(const QString& text);

// Sends the request with the list's cookies for its address (when a list is given).
// Refused on the main thread (the answer would stall the interface). A request whose
// cancel flag turns YES is aborted within kCancelCheckMs (error kCancelledCode).
constexpr int kCancelCheckMs = 50;
constexpr int kCancelledCode = -999;
PortalResponse send(const PortalRequest& request, const std::shared_ptr<platform::web::CookieList>& cookies,
                    const std::atomic<bool>* cancel = nullptr);

// The body as text: inflated as gzip when octet-stream, then decoded as report
// files are; a null text and the error when either fails.
QString decodedText(const PortalResponse& response, platform::Error* error);

}  // namespace portal_post
