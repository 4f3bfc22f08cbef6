#pragma once
// An operation that downloads one address over HTTP or HTTPS and hands the
// result to a completion handler, on the main thread whatever thread starts it.
//
// The handler gets the request, the response (none when no response came), the
// error (null when the load finished) and the data (none on failure). An HTTP
// error status is a finished load: the response carries the status and the data
// the body. A redirect is followed (to http or https only, never from https to
// http) and its own body dropped. Other schemes are refused with an error. TLS
// errors fail the load. A cancelled operation never calls its handler; it
// stops its connection and finishes.

#include "shelf/common/framework/utilities/threads/concurrent_operation.h"
#include "platform/foundation/error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// What the server answered, without the body.
struct KXURLResponse {
    QUrl url;  // after redirects
    int statusCode = 0;  // the HTTP status
    QString mimeType;
    qint64 expectedContentLength = -1;  // -1 when not announced
    QList<QNetworkReply::RawHeaderPair> headers;
};

class KXDownloadOperation : public KXConcurrentOperation {
    Q_OBJECT

public:
    // Errors carry this domain and a QNetworkReply::NetworkError code.
    static inline const QString kErrorDomain = QStringLiteral("KXDownloadOperationErrorDomain");
    static constexpr int kTimeoutMilliseconds = 60 * 1000;

    using CompletionHandler = std::function<void(const QNetworkRequest& request, const std::optional<KXURLResponse>& response,
                                                 const platform::Error& error, const std::optional<QByteArray>& data)>;

    // A download of the address from its source, never from a cache, given up
    // after 60 seconds without progress.
    KXDownloadOperation(const QUrl& url, CompletionHandler completionHandler, QObject* parent = nullptr);
    // A download of the request as it is.
    KXDownloadOperation(const QNetworkRequest& request, CompletionHandler completionHandler, QObject* parent = nullptr);
    ~KXDownloadOperation() override;

    static std::shared_ptr<KXDownloadOperation> operationWithURL(const QUrl& url, CompletionHandler completionHandler);
    static std::shared_ptr<KXDownloadOperation> operationWithRequest(const QNetworkRequest& request,
                                                                     CompletionHandler completionHandler);

    // The connection manager of every download; main thread only.
    static QNetworkAccessManager* networkAccessManager();

    const QNetworkRequest& request() const { return m_request; }
    void setRequest(const QNetworkRequest& request) { m_request = request; }
    // The running connection; null before begin and after finish.
    QNetworkReply* connection() const { return m_connection; }
    const std::optional<KXURLResponse>& response() const { return m_response; }
    // The bytes received so far from the current response.
    const QByteArray& data() const { return m_data; }
    // Whether the response may be stored in the manager's cache (yes when made).
    bool cacheResponse() const { return m_cacheResponse; }
    void setCacheResponse(bool value) { m_cacheResponse = value; }

    // Also stops a running connection at once (on the main thread).
    void cancel() override;

protected:
    void begin() override;
    void finish() override;

private:
    void responseReceived();
    void dataReceived();
    void loadingEnded();
    void redirected(const QUrl& target);
    // Stops and drops the connection; its signals reach us no more.
    void cancelConnection();
    bool endIfCancelled();
    void callHandler(const std::optional<KXURLResponse>& response, const platform::Error& error,
                     const std::optional<QByteArray>& data);

    QNetworkRequest m_request;
    QNetworkReply* m_connection = nullptr;
    std::optional<KXURLResponse> m_response;
    QByteArray m_data;
    bool m_cacheResponse = true;
    platform::Error m_refusal;  // why a redirect was refused
    CompletionHandler m_completionHandler;
};
