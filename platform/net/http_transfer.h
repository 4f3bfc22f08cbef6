#pragma once
// One request on the wire: sends it through a QNetworkAccessManager, reads the
// answer as its request asks (a file body straight to disk as it arrives),
// watches the time without progress and the whole time, the body's size and
// every redirect, and hands over one HttpResponse.
// Used by HttpClient, on the thread of the manager; not a public interface.

#include "platform/foundation/file_writer.h"
#include "platform/net/http_request.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform::net {

class HttpTransfer : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const HttpResponse&)>;

    // `url` is the whole address (with the query of a GET); `body` the POST body.
    HttpTransfer(QNetworkAccessManager* manager, const HttpRequest& request, const QUrl& url, const HeaderList& headers,
                 Done done, QObject* parent = nullptr);
    ~HttpTransfer() override;

    void setDone(Done done) { m_done = std::move(done); }
    void start();
    // Stops the request without calling `done`; a file being written is dropped.
    void cancel();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTimeout(bool total);
    void onRedirected(const QUrl& target);
    void progressed(qint64 bytes);
    bool truncated() const;
    void fail(qint64 code, const QString& description);
    void tooLarge();
    void finish(HttpResponse response);
    // The file body's writer, opened on first use.
    FileWriter& file();
    void fileFailed(const Error& reason);

    QNetworkAccessManager* m_manager;
    HttpRequest m_request;
    QUrl m_url;
    QNetworkRequest m_networkRequest;
    Done m_done;
    // Guarded: at the end of the synchronous thread its manager, and with it the reply,
    // may go before this transfer does.
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<FileWriter> m_file;
    QTimer m_idle;
    QTimer m_total;
    QByteArray m_buffer;
    qint64 m_received = 0;
    qint64 m_limit = -1;  // the largest body taken; -1: no limit
    qint64 m_sinceProgress = 0;  // bytes moved since the time-out last restarted
    qint64 m_uploaded = 0;
    bool m_timedOut = false;
    bool m_totalTimedOut = false;
    bool m_enoughOfFailure = false;  // a failed answer's kept part is read: no more is
    bool m_ended = false;
    Error m_localError;  // a failure of ours (the file), ahead of the reply's own
};

}  // namespace platform::net
