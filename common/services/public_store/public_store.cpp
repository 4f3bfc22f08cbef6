/*
 * Makes the addresses of the public store's pages and fetches their bytes, with extra checks for
 * pictures. The address functions escape the values they are given and pass an encoded path and
 * query to one helper, which puts them on the base address. An address that must not be made is an
 * empty QUrl, which the fetch then refuses because it has no scheme or host. Pictures are limited
 * in size and decoded once before their bytes are handed out.
 */
#include "common/services/public_store/public_store.h"

#include "platform/net/http_client.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrlQuery>

using namespace platform::net;

namespace public_store {

namespace {

// One path segment: every byte outside the unreserved set is escaped, "/" and "%"
// included.
QString segment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// A segment of dots would climb out of its folder once the address is normalized
// (an escaped dot reads as a dot); such an address is not made.
bool isDotSegment(const QString& text) { return text == QLatin1String(".") || text == QLatin1String(".."); }

// Escapes "&", "=" and "+" as well, so a value cannot begin another parameter: "a&b" becomes
// "a%26b".
QString queryValue(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The base address with the encoded path and query appended to its path.
QUrl make(const QUrl& base, const QString& encodedPath, const QString& encodedQuery = QString()) {
    QString path = base.path(QUrl::FullyEncoded);
    // The encoded path brings its own leading slash. A base path of "/store/" with "/lookup"
    // becomes "/store/lookup"; without the cut there would be two slashes.
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    QUrl url = base;
    // The path is already encoded. Qt's decoded mode would escape it a second time and turn "%2F"
    // into "%252F".
    url.setPath(path + encodedPath, QUrl::StrictMode);
    // A null string removes any query the base address has, while an empty one that is not null
    // would leave a lone "?".
    url.setQuery(encodedQuery.isEmpty() ? QString() : encodedQuery, QUrl::StrictMode);
    return url;
}

}  // namespace

// Requiring a host as well as the scheme keeps out relative texts, file addresses and the empty
// QUrl of an address that was not made.
bool isFetchableAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Both values go into a single arg call, which replaces its markers in one pass. Chained calls
// could take the "%2" of an escaped value such as "%2F" for a marker.
QUrl lookupUrl(const QUrl& base, const QString& countryCode, const QString& appleIdentifier) {
    return make(base, QStringLiteral("/lookup"),
                QStringLiteral("country=%1&id=%2").arg(queryValue(countryCode), queryValue(appleIdentifier)));
}

QUrl productPageUrl(const QUrl& base, const QString& countryCode, bool isBook, const QString& appleIdentifier) {
    // Only the country needs this test, since the last segment always begins with "id". Country
    // "US" and identifier "123" give "/us/app/id123" for an app.
    if (isDotSegment(countryCode)) return QUrl();
    return make(base, QStringLiteral("/%1/%2/%3")
                          .arg(segment(countryCode.toLower()), isBook ? QStringLiteral("book") : QStringLiteral("app"),
                               segment(QStringLiteral("id") + appleIdentifier)));
}

// The store front is a query value here and not a path segment, so it needs no test for dots.
QUrl reviewsPageUrl(const QUrl& base, const QString& storeFrontCode, const QString& appleIdentifier, bool isBook, quint64 page) {
    // Joined, not formatted: an escaped value holds "%" followed by digits.
    return make(base, QStringLiteral("/WebObjects/MZStore.woa/wa/customerReviews"),
                QStringLiteral("s=") + queryValue(storeFrontCode) + QStringLiteral("&id=") + queryValue(appleIdentifier) +
                    QStringLiteral("&displayable-kind=") + QString::number(isBook ? 25 : 11) + QStringLiteral("&page=") +
                    QString::number(page) + QStringLiteral("&sort=4"));
}

QUrl reviewFeedUrl(const QUrl& base, const QString& countryCode, const QString& appleIdentifier, quint64 page) {
    if (isDotSegment(countryCode)) return QUrl();
    // Pages 0 and 1 both leave the page part out and give the same address. Page 3 of "123" in
    // "us" gives "/us/rss/customerreviews/page=3/id=123/sortBy=mostRecent/xml".
    const QString pagePart = page >= 2 ? QStringLiteral("page=%1/").arg(page) : QString();
    return make(base, QStringLiteral("/%1/rss/customerreviews/%2id=%3/sortBy=mostRecent/xml")
                          .arg(segment(countryCode), pagePart, segment(appleIdentifier)));
}

HttpResponse fetch(const QUrl& url, std::chrono::milliseconds timeout, const HeaderList& headers) {
    // A refusal is returned as a response with its error set, so callers handle it where they
    // handle other failures, and no request is made.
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
    // The request already holds the complete address, so the base is left empty.
    return HttpClient::fetchSynchronously(request, QUrl());
}

// The checks run from cheap to costly: the byte count, then the header, then a full decode. The
// reason is written only on refusal, so on success the caller's text stays as it was.
bool isUsableIcon(const QByteArray& data, QString* problem) {
    const auto refuse = [&](const QString& why) {
        if (problem) *problem = why;
        return false;
    };
    if (data.isEmpty()) return refuse(QStringLiteral("no data"));
    if (data.size() > kLargestIconBytes) return refuse(QStringLiteral("%1 bytes").arg(data.size()));
    // Declared before the reader and so destroyed after it, because QImageReader only borrows its
    // device.
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The header's size first: a small file may claim a picture of gigabytes.
    const QSize size = reader.size();
    if (!reader.canRead()) return refuse(QStringLiteral("not a picture"));
    // A picture whose size cannot be told from its header is refused too, before decoding. A side
    // of exactly the limit passes.
    if (!size.isValid() || size.width() > kLargestIconSide || size.height() > kLargestIconSide)
        return refuse(QStringLiteral("a picture of %1 x %2").arg(size.width()).arg(size.height()));
    // A readable header says nothing about the data behind it, so the picture is decoded once. The
    // decoded image is dropped; only the verdict matters.
    if (reader.read().isNull()) return refuse(QStringLiteral("an unreadable picture: %1").arg(reader.errorString()));
    return true;
}

// An empty array is the one sign of failure, whatever the reason, and the reason goes to the log.
// Callers test for it before replacing an icon.
QByteArray fetchImageData(const QString& urlString) {
    const QUrl url(urlString);
    HttpResponse response;
    if (!isFetchableAddress(url)) {
        // Called only for its refusal response, so that a bad address is reported by the same log
        // line as a failed download.
        response = fetch(url);
    } else {
        HttpRequest request = HttpRequest::get(url.toString(QUrl::FullyEncoded));
        request.answerKind = AnswerKind::Bytes;
        // The same constant that isUsableIcon checks afterwards, so the request and the check
        // agree on the limit.
        request.maxBodySize = kLargestIconBytes;
        response = HttpClient::fetchSynchronously(request, QUrl());
    }
    if (!response.ok()) {
        qWarning("Unable to download image from %s: %s", qPrintable(urlString), qPrintable(response.error.debugString()));
        return QByteArray();
    }
    QString problem;
    if (!isUsableIcon(response.body, &problem)) {
        qWarning("The image from %s is left out: %s", qPrintable(urlString), qPrintable(problem));
        return QByteArray();
    }
    return response.body;
}

}  // namespace public_store
