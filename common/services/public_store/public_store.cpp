#include "common/services/public_store/public_store.h"

#include "platform/net/http_client.h"

#include <QMutex>
#include <QUrlQuery>

#ifndef TARVEK_PUBLIC_STORE_URL
#error "TARVEK_PUBLIC_STORE_URL is set by the build"
#endif

using namespace platform::net;

namespace public_store {

namespace {

QMutex s_lock;
QUrl s_replaced;

// One path segment: every byte outside the unreserved set is escaped, "/" and "%"
// included, and a segment of dots cannot climb.
QString segment(const QString& text) {
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    if (encoded == QLatin1String(".") || encoded == QLatin1String("..")) encoded.replace(QLatin1Char('.'), QStringLiteral("%2E"));
    return encoded;
}

QString queryValue(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The base address with the encoded path and query appended to its path.
QUrl make(const QString& encodedPath, const QString& encodedQuery = QString()) {
    const QUrl base = baseUrl();
    QString path = base.path(QUrl::FullyEncoded);
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    QUrl url = base;
    url.setPath(path + encodedPath, QUrl::StrictMode);
    url.setQuery(encodedQuery.isEmpty() ? QString() : encodedQuery, QUrl::StrictMode);
    return url;
}

}  // namespace

QUrl builtInBaseUrl() { return QUrl(QStringLiteral(TARVEK_PUBLIC_STORE_URL)); }

QUrl baseUrl() {
    QMutexLocker locker(&s_lock);
    return s_replaced.isValid() ? s_replaced : builtInBaseUrl();
}

bool setBaseUrl(const QUrl& url) {
    if (!isFetchableAddress(url)) return false;
    QMutexLocker locker(&s_lock);
    s_replaced = url;
    return true;
}

bool isFetchableAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QUrl lookupUrl(const QString& countryCode, const QString& appleIdentifier) {
    return make(QStringLiteral("/lookup"),
                QStringLiteral("country=%1&id=%2").arg(queryValue(countryCode), queryValue(appleIdentifier)));
}

QUrl productPageUrl(const QString& countryCode, bool isBook, const QString& appleIdentifier) {
    return make(QStringLiteral("/%1/%2/%3")
                    .arg(segment(countryCode.toLower()), isBook ? QStringLiteral("book") : QStringLiteral("app"),
                         segment(QStringLiteral("id") + appleIdentifier)));
}

QUrl reviewsPageUrl(const QString& storeFrontCode, const QString& appleIdentifier, bool isBook, quint64 page) {
    return make(QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews"),
                QStringLiteral("s=%1&id=%2&displayable-kind=%3&page=%4&sort=4")
                    .arg(queryValue(storeFrontCode), queryValue(appleIdentifier))
                    .arg(isBook ? 25 : 11)
                    .arg(page));
}

QUrl reviewFeedUrl(const QString& countryCode, const QString& appleIdentifier, quint64 page) {
    const QString pagePart = page >= 2 ? QStringLiteral("page=%1/").arg(page) : QString();
    return make(QStringLiteral("/%1/rss/customerreviews/%2%3/sortBy=mostRecent/xml")
                    .arg(segment(countryCode), pagePart, segment(QStringLiteral("id=") + appleIdentifier)));
}

HttpResponse fetch(const QUrl& url, std::chrono::milliseconds timeout, const HeaderList& headers) {
    if (!isFetchableAddress(url)) {
        HttpResponse refused;
        refused.url = url;
        refused.error = platform::Error::make(kHttpErrorDomain, kHttpRefusedAddress,
                                              QStringLiteral("Only http and https addresses are fetched"));
        return refused;
    }
    HttpRequest request = HttpRequest::get(url.toString(QUrl::FullyEncoded));
    request.answerKind = AnswerKind::Bytes;
    request.timeout = timeout;
    request.headers = headers;
    return HttpClient::fetchSynchronously(request, QUrl());
}

QByteArray fetchImageData(const QString& urlString) {
    const QUrl url(urlString);
    const HttpResponse response = fetch(url);
    if (!response.ok()) {
        qWarning("Unable to download image from %s: %s", qPrintable(urlString), qPrintable(response.error.debugString()));
        return QByteArray();
    }
    return response.body;
}

}  // namespace public_store
