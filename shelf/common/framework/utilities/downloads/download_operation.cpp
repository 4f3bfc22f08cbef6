/*
 * Loads one http or https address and hands the outcome to a completion handler. begin checks the
 * address and starts a reply, whose signals then drive the work: the head, pieces of the body,
 * redirects and the end. The slots for these signals check for cancellation before they touch the
 * reply, and a load cancelled that way ends without a call to the handler. finish empties the
 * reply, body and response, so the handler has to be called before it.
 */
#include "shelf/common/framework/utilities/downloads/download_operation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QtDebug>

namespace {

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Errors Qt reports for an HTTP status: the server answered, so the load finished.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt reports status 404 as 203 and status 500 as 401, which both count as answered, and status
    // 400 as ProtocolInvalidOperationError, which lies outside the two ranges. A refused
    // connection is 1 and does not count.
    const int code = int(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

KXURLResponse responseOf(const QNetworkReply& reply) {
    KXURLResponse response;
    response.url = reply.url();
    response.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // "text/html; charset=utf-8" gives "text/html".
    response.mimeType = reply.header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed();
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    // -1 tells an unknown length from a body announced as 0 bytes.
    response.expectedContentLength = length.isValid() ? length.toLongLong() : -1;
    response.headers = reply.rawHeaderPairs();
    return response;
}

platform::Error errorOf(QNetworkReply::NetworkError code, const QString& description, const QUrl& url) {
    platform::Error error = platform::Error::make(KXDownloadOperation::kErrorDomain, qint64(code), description);
    error.userInfo().insert(QStringLiteral("NSErrorFailingURLStringKey"), url.toString());
    return error;
}

}  // namespace

KXDownloadOperation::KXDownloadOperation(const QUrl& url, CompletionHandler completionHandler, QObject* parent)
    : KXDownloadOperation(QNetworkRequest(url), std::move(completionHandler), parent) {
    // Set only for operations made from a bare address; a request passed in by the caller keeps
    // its own cache and timeout settings.
    m_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_request.setTransferTimeout(kTimeoutMilliseconds);
}

KXDownloadOperation::KXDownloadOperation(const QNetworkRequest& request, CompletionHandler completionHandler, QObject* parent)
    : KXConcurrentOperation(parent), m_request(request), m_completionHandler(std::move(completionHandler)) {
    // The access manager is a child of the application object, so it and its replies must be used
    // on that object's thread.
    setShouldRunOnMainThread(true);
}

KXDownloadOperation::~KXDownloadOperation() { cancelConnection(); }

std::shared_ptr<KXDownloadOperation> KXDownloadOperation::operationWithURL(const QUrl& url, CompletionHandler completionHandler) {
    return std::make_shared<KXDownloadOperation>(url, std::move(completionHandler));
}

std::shared_ptr<KXDownloadOperation> KXDownloadOperation::operationWithRequest(const QNetworkRequest& request,
                                                                               CompletionHandler completionHandler) {
    return std::make_shared<KXDownloadOperation>(request, std::move(completionHandler));
}

QNetworkAccessManager* KXDownloadOperation::networkAccessManager() {
    // The QPointer turns null when the application object deletes its child, so a later call makes
    // a new manager, or returns null while there is no application, instead of using a dangling
    // pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager && QCoreApplication::instance()) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

void KXDownloadOperation::begin() {
    const QUrl url = m_request.url();
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) {
        callHandler(
            std::nullopt,
            errorOf(QNetworkReply::ProtocolUnknownError, QStringLiteral("Only http and https addresses are downloaded"), url),
            std::nullopt);
        finish();
        return;
    }
    QNetworkAccessManager* manager = networkAccessManager();
    if (!manager) {
        finish();
        return;
    }
    QNetworkRequest request = m_request;
    if (!m_cacheResponse) request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Under this policy Qt holds at a redirect until redirectAllowed is emitted, which gives
    // redirected() the chance to check the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    // Cleared at each start, since loadingEnded takes a refusal left here as the outcome.
    m_refusal = platform::Error();
    m_connection = manager->get(request);
    connect(m_connection, &QNetworkReply::metaDataChanged, this, &KXDownloadOperation::responseReceived);
    connect(m_connection, &QNetworkReply::readyRead, this, &KXDownloadOperation::dataReceived);
    connect(m_connection, &QNetworkReply::redirected, this, &KXDownloadOperation::redirected);
    connect(m_connection, &QNetworkReply::finished, this, &KXDownloadOperation::loadingEnded);
    // TLS errors are left as they are: the reply fails with them.
}

void KXDownloadOperation::finish() {
    cancelConnection();
    m_data = QByteArray();
    m_response.reset();
    // Comes last: an observer of the end may release the operation, so the members are dealt with
    // before.
    KXConcurrentOperation::finish();
}

void KXDownloadOperation::cancel() {
    KXConcurrentOperation::cancel();
    // Without waiting for the next event of a slow server.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, because cancel may be called from another thread while the reply belongs to
            // this one. The load may have ended by the time this runs, or never have begun; then
            // there is no connection and nothing to do.
            if (m_connection) endIfCancelled();
        },
        Qt::QueuedConnection);
}

// After true the operation has finished and m_connection is null, so the calling slot must return
// at once.
bool KXDownloadOperation::endIfCancelled() {
    if (!isCancelled()) return false;
    // Whoever watches the finish may release the operation.
    const std::shared_ptr<KXConcurrentOperation> keep = weak_from_this().lock();
    cancelConnection();
    finish();
    return true;
}

void KXDownloadOperation::cancelConnection() {
    if (!m_connection) return;
    QNetworkReply* connection = m_connection;
    // The member is cleared and the signals are cut before the abort, because abort emits finished
    // and would otherwise lead back into loadingEnded.
    m_connection = nullptr;
    disconnect(connection, nullptr, this, nullptr);
    connection->abort();
    // Not a plain delete, as this can run inside one of the reply's own signals.
    connection->deleteLater();
}

void KXDownloadOperation::responseReceived() {
    if (endIfCancelled()) return;
    if (!m_connection->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    // A new response starts a new body: what came before belonged to a redirect.
    m_data = QByteArray("");
    m_response = responseOf(*m_connection);
}

void KXDownloadOperation::dataReceived() {
    if (endIfCancelled()) return;
    // readAll takes the bytes out of the reply, so the pieces gather in order and loadingEnded
    // adds just the remainder.
    m_data.append(m_connection->readAll());
}

void KXDownloadOperation::redirected(const QUrl& target) {
    if (endIfCancelled()) return;
    const QUrl from = m_connection->url();
    // A move from http to https passes; one from https to http is refused.
    const bool downgrade = from.scheme().toLower() == u"https" && target.scheme().toLower() != u"https";
    if (!isWebScheme(target) || downgrade) {
        // Must be set before the abort, whose finished signal runs loadingEnded within this call
        // and reports this error. The operation may be gone afterwards, hence the immediate
        // return.
        m_refusal = errorOf(QNetworkReply::InsecureRedirectError,
                            QStringLiteral("Refused a redirect to %1").arg(target.toString()), target);
        m_connection->abort();
        return;
    }
    // Nothing of the redirect's own body is kept.
    m_data = QByteArray("");
    emit m_connection->redirectAllowed();
}

void KXDownloadOperation::loadingEnded() {
    // The handler may release the operation.
    const std::shared_ptr<KXConcurrentOperation> keep = weak_from_this().lock();
    if (endIfCancelled()) return;
    QNetworkReply* connection = m_connection;
    const QNetworkReply::NetworkError code = connection->error();
    const bool answered = connection->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (answered) {
        // Reached when no response was recorded earlier; the body starts out empty but not null.
        if (!m_response) m_data = QByteArray("");
        m_response = responseOf(*connection);
    }
    // A 404 page therefore arrives with response, body and no error, and the handler has to look
    // at statusCode itself. A refused connection, or a refused redirect, gives an error and no
    // data.
    if (m_refusal.isNull() && (code == QNetworkReply::NoError || (answered && isHttpStatusError(code)))) {
        m_data.append(connection->readAll());
        callHandler(m_response, platform::Error(), m_data);
    } else {
        // The refusal goes first, because the reply itself only knows that it was aborted.
        const platform::Error error = m_refusal.isNull() ? errorOf(code, connection->errorString(), m_request.url()) : m_refusal;
        callHandler(m_response, error, std::nullopt);
    }
    // Only now, as the handler was given m_response by reference and finish resets it.
    finish();
}

void KXDownloadOperation::callHandler(const std::optional<KXURLResponse>& response, const platform::Error& error,
                                      const std::optional<QByteArray>& data) {
    // The handler gets the request as first made; after redirects the final address is in the
    // response's url.
    if (m_completionHandler) m_completionHandler(m_request, response, error, data);
}
