/*
 * Sends one web request from a background thread, waits for the answer and returns it as a plain
 * value that also carries any failure. send runs its own network manager and event loop on the
 * calling thread; the timer, the cancel flag and the size limit can each abort the reply, and a
 * separate local flag tells afterwards which of them did. decodedText takes the finished response,
 * unpacks it if its type calls for that, within the limit send stored in it, and turns it into
 * text.
 */
#include "common/web_portal/portal_post.h"

#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/framework/utilities/files/gzip.h"
#include "platform/net/plain_http_reply.h"
#include "platform/web/cookie_list.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

// Drops earlier entries of that name in whatever case before appending, so setting "accept" after
// "Accept" leaves a single entry, now last in the list.
void PortalRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    removeHeader(name);
    headers.append({name, value});
}

void PortalRequest::removeHeader(const QByteArray& name) {
    headers.removeIf([&](const auto& pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray PortalRequest::header(const QByteArray& name) const {
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return pair.second;
    return {};
}

// The first match wins. A missing header and one with an empty value both give an empty result;
// hasHeader tells them apart.
QByteArray PortalResponse::header(const QByteArray& name) const {
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return pair.second;
    return {};
}

bool PortalResponse::hasHeader(const QByteArray& name) const {
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

namespace portal_post {

// A space becomes %20, not a plus sign, and separators are escaped as well: "a b&c" gives
// "a%20b%26c".
QByteArray urlEncode(const QString& text) { return text.toUtf8().toPercentEncoding(); }

// Replaces whatever query the url had. Names and values are escaped before they are joined, so an
// & or = inside a value cannot split it.
QUrl urlWithParameters(const QUrl& url, const QList<QPair<QString, QString>>& parameters) {
    QByteArray query;
    for (const auto& [key, value] : parameters) {
        if (!query.isEmpty()) query += '&';
        query += urlEncode(key) + '=' + urlEncode(value);
    }
    QUrl result = url;
    // The text is fully escaped by now, so strict parsing takes it as it stands and repairs
    // nothing.
    result.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return result;
}

namespace {

// The address goes into the error's user info, so a caller can name the failed request without
// keeping it.
platform::Error transportError(int code, const QString& description, const QUrl& url) {
    platform::Error error = platform::Error::make(kURLErrorDomain, code, description);
    error.userInfo().insert(QStringLiteral("NSErrorFailingURLStringKey"), url.toString());
    return error;
}

// The most an answer holds that is not yet taken: past it the reply stops reading
// from the socket, so an answer over its limit is refused having read little more.
constexpr qint64 kPortalReadBuffer = 1024 * 1024;

// The manager's plain-http replies decode a body without a length for as long as
// the server sends, whatever their read buffer; ours stop at it. https and an
// address reached through a proxy keep the manager, as does a method ours lacks.
QNetworkReply* startReply(QNetworkAccessManager& manager, const QNetworkRequest& networkRequest, const PortalRequest& request) {
    static const QList<QPair<QByteArray, QNetworkAccessManager::Operation>> operations = {
        {"GET", QNetworkAccessManager::GetOperation},       {"POST", QNetworkAccessManager::PostOperation},
        {"HEAD", QNetworkAccessManager::HeadOperation},     {"PUT", QNetworkAccessManager::PutOperation},
        {"DELETE", QNetworkAccessManager::DeleteOperation},
    };
    const bool plain = request.url.scheme().compare(u"http", Qt::CaseInsensitive) == 0 &&
                       !platform::net::reachedThroughProxy(&manager, request.url);
    if (plain)
        for (const auto& [method, operation] : operations) {
            // The method is compared with its case, so "get" or "PATCH" finds no entry and falls
            // through to the manager below.
            if (request.method != method) continue;
            auto* reply = new platform::net::PlainHttpReply(networkRequest, operation, request.body, &manager);
            // As the manager's same-origin policy: another origin's address is not followed.
            QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
                const QUrl from = reply->url();
                // Port 80 stands in for an absent port, so a host with and without ":80" is the
                // same origin. A move to https on the same host differs in scheme and is aborted.
                const bool sameOrigin = target.scheme().compare(from.scheme(), Qt::CaseInsensitive) == 0 &&
                                        target.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
                                        target.port(80) == from.port(80);
                if (sameOrigin) emit reply->redirectAllowed();
                else reply->abort();
            });
            return reply;
        }
    return manager.sendCustomRequest(networkRequest, request.method, request.body);
}

// Takes the text after "filename=", with or without quotes, up to the next quote or semicolon:
// attachment; filename="report.txt.gz" gives report.txt.gz. No match gives an empty string.
QString fileNameFromDisposition(const QByteArray& disposition) {
    static const QRegularExpression pattern(QStringLiteral(R"re(filename\s*=\s*"?([^";]+)"?)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(disposition));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

}  // namespace

PortalResponse send(const PortalRequest& request, const std::shared_ptr<platform::web::CookieList>& cookies,
                    const std::atomic<bool>* cancel) {
    PortalResponse response;
    // The call blocks its thread until the reply ends, so the main thread is turned away with an
    // error instead of being held up.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        response.error = transportError(-1, QStringLiteral("a portal request was asked for on the main thread"), request.url);
        return response;
    }
    // A request cancelled beforehand never reaches the network; the polling further down covers
    // the time after the start.
    if (cancel && cancel->load()) {
        response.error = transportError(kCancelledCode, QStringLiteral("The request was cancelled."), request.url);
        return response;
    }
    // Created for this call alone, so the manager belongs to the calling thread and its events are
    // delivered by the loop below.
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    manager.setCache(nullptr);
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // With both cookie attributes on manual, the manager neither adds nor stores cookies. Those of
    // the answer reach the caller only as response headers.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
    if (cookies) {
        // Set after the request's own headers, so a cookie header from the list replaces one the
        // caller put in. If the list has none for this address, the caller's stays.
        const QByteArray header = cookies->cookieHeaderForUrl(request.url);
        if (!header.isEmpty()) networkRequest.setRawHeader("Cookie", header);
    }
    QNetworkReply* reply = startReply(manager, networkRequest, request);
    reply->setReadBufferSize(kPortalReadBuffer);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    // The flag is set before the abort, because the abort ends the reply and with it the loop;
    // without the flag this would look like an ordinary connection failure.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // Taken as it arrives, so that an answer past the limit is never held whole.
    const qint64 limit = request.maxBodySize.value_or(EncodingHandler::maximumFileSize());
    // Kept in the response so that decodedText can hold the unpacked text to the same limit. A
    // negative value means no limit.
    response.maxBodySize = limit;
    bool tooLarge = false;
    const auto take = [&] {
        if (tooLarge) return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // With a limit of 1000, an announced length of 5000 is refused as soon as the headers
        // arrive. Without a length the header reads as 0 and the count decides: 900 bytes taken
        // and 200 waiting are refused, exactly 1000 pass.
        if (limit >= 0 && (announced > limit || response.body.size() + reply->bytesAvailable() > limit)) {
            tooLarge = true;
            response.body.clear();
            reply->abort();
            return;
        }
        response.body += reply->readAll();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, take);
    // What the reply holds counts too, read by us or not yet.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (tooLarge || limit < 0 || received <= limit) return;
        tooLarge = true;
        response.body.clear();
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool cancelled = false;
    QTimer cancelCheck;
    // The flag is a bare atomic that sends no signal, so a timer on this thread has to poll it.
    // The local flag keeps later ticks from aborting again.
    if (cancel) {
        QObject::connect(&cancelCheck, &QTimer::timeout, &loop, [&] {
            if (!cancel->load() || cancelled) return;
            cancelled = true;
            reply->abort();
        });
        cancelCheck.start(kCancelCheckMs);
    }
    // Started once and not restarted by arriving data, so the timeout bounds the whole request,
    // not just a silence.
    timer.start(request.timeout);
    // A reply that has already finished has sent its signal, and the loop would wait for it in
    // vain.
    if (!reply->isFinished()) loop.exec();
    timer.stop();
    cancelCheck.stop();

    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    // Picks up what came in after the last signal. It can still find the answer too large, so it
    // has to run before the outcome is chosen.
    if (!tooLarge && !timedOut && !cancelled) take();
    // The causes of our own come first, because an aborted reply also reports an error and would
    // otherwise pass for a connection failure.
    if (cancelled) {
        response.error = transportError(kCancelledCode, QStringLiteral("The request was cancelled."), request.url);
    } else if (tooLarge) {
        response.body.clear();
        response.error = transportError(
            kAnswerTooLargeCode,
            QStringLiteral("The answer is larger than %1 bytes, the most a report may have; it was not downloaded.").arg(limit),
            request.url);
    } else if (timedOut) {
        response.error = transportError(-1001, QStringLiteral("The request timed out."), request.url);
    } else if (reply->error() != QNetworkReply::NoError && response.statusCode == 0) {
        // Reached only without a status code. An answer such as 404 or 500 is not an error here:
        // its status and body go to the caller to judge.
        const bool offline = reply->error() == QNetworkReply::NetworkSessionFailedError ||
                             reply->error() == QNetworkReply::TemporaryNetworkFailureError;
        response.error = transportError(offline ? -1009 : -1004, reply->errorString(), request.url);
    } else {
        // Cuts off parameters: "text/plain; charset=utf-8" becomes "text/plain".
        response.mimeType = reply->header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed();
        response.suggestedFileName = fileNameFromDisposition(reply->rawHeader("Content-Disposition"));
    }
    // A response with an error never carries part of a body, though its status and headers may be
    // filled.
    if (response.error) response.body.clear();
    delete reply;
    return response;
}

QString decodedText(const PortalResponse& response, platform::Error* error) {
    QByteArray body = response.body;
    // Packed reports are inflated here, within the request's limit: a small answer
    // may unpack to far more than a report may have.
    if (response.mimeType.contains(QLatin1String("application/octet-stream")) ||
        response.mimeType.contains(QLatin1String("gzip"))) {
        platform::Error inflateError;
        body =
            response.maxBodySize >= 0 ? gzipInflate(body, &inflateError, response.maxBodySize) : gzipInflate(body, &inflateError);
        // Null, not empty, marks the failure, so packed data that unpacks to nothing can still go
        // on to the decoder.
        if (body.isNull()) {
            if (error)
                *error = platform::Error::make(
                    kURLErrorDomain, -1015,
                    QStringLiteral("The answer could not be unpacked (%1); a report may have at most %2 bytes.")
                        .arg(inflateError ? inflateError.localizedDescription() : QStringLiteral("no packed data"))
                        .arg(response.maxBodySize));
            return QString();
        }
    }
    // Decoding failures are reported through the same error pointer as unpacking ones.
    return EncodingHandler::stringWithData(body, error);
}

}  // namespace portal_post
