#pragma once
// The HTTP client every service client of the system is made of: a base
// address, default headers, and a first-in first-out queue of requests of
// which at most `maxConcurrentRequests` are on the wire at once, over one
// QNetworkAccessManager.
//
// - Requests may be started and cancelled from any thread. The client lives on
//   the main thread and every completion, progress call and batch completion
//   runs there, once, never inside start().
// - Authorization is per request (HttpRequest::credentials); the client has no
//   account of its own, and a request without credentials carries no
//   Authorization header whatever else is in flight.
// - Nothing is cached or remembered between requests (no cache, cookies or
//   credentials). TLS errors fail the request; only http and https addresses
//   are fetched, any other is answered with kHttpRefusedAddress, as is a
//   confidential request (or one with credentials) over http to a host that is
//   not a loopback one. A redirect to another scheme, host or port fails with
//   kHttpRefusedRedirect; nothing is sent there.
// - cancelAll() ends queued and running requests; their completions, and the
//   completion of a batch any of them belonged to, are never called.
// - fetchSynchronously() is for worker threads: it blocks the calling thread
//   until the answer (outside the queue and its width), never much past the
//   request's total time limit, and refuses to run on the main thread, which
//   must never wait for the network.

#include "platform/net/http_request.h"

#include <QMutex>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace platform::net {

class HttpTransfer;

class HttpClient : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const HttpResponse&)>;
    // After each request of a batch ends: how many have ended, and how many there are.
    using Progress = std::function<void(int finished, int total)>;
    // The answers in the order of the batch's requests.
    using BatchCompletion = std::function<void(const QList<HttpResponse>&)>;

    static constexpr int kDefaultMaxConcurrentRequests = 4;

    // A path of a request is resolved against `baseUrl` as a folder ("https://x/api"
    // and "https://x/api/" both put "users" at "https://x/api/users"). May be made
    // on any thread; without a parent the client moves itself to the main thread.
    explicit HttpClient(const QUrl& baseUrl, QObject* parent = nullptr);
    ~HttpClient() override;

    QUrl baseUrl() const { return m_baseUrl; }
    // A header every request sends unless it names the same header itself.
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);
    HeaderList defaultHeaders() const;
    void setMaxConcurrentRequests(int width);
    int maxConcurrentRequests() const;

    void start(const HttpRequest& request, Completion completion);
    // An empty batch completes (on the main thread) with no answers.
    void startBatch(const QList<HttpRequest>& requests, Progress progress, BatchCompletion completion);
    // Ends every outstanding request, queued or running; with a method or a
    // path given, only the requests of that method and path.
    void cancelAll(std::optional<HttpMethod> method = std::nullopt, const QString& path = QString());

    HttpResponse fetchSynchronously(const HttpRequest& request) const;
    // The same for a whole address, without a client.
    static HttpResponse fetchSynchronously(const HttpRequest& request, const QUrl& baseUrl,
                                           const HeaderList& defaultHeaders = {});

    // The address a request goes to, with the query of a GET.
    QUrl urlFor(const HttpRequest& request) const;
    static QUrl urlFor(const HttpRequest& request, const QUrl& baseUrl);

    // Main thread only; for tests and diagnostics.
    int runningCount() const { return static_cast<int>(m_running.size()); }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }

private:
    struct Operation;

    void enqueue(std::shared_ptr<Operation> operation);
    void pump();
    void launch(const std::shared_ptr<Operation>& operation);
    void finished(const std::shared_ptr<Operation>& operation, const HttpResponse& response);
    void cancelOnMainThread(std::optional<HttpMethod> method, const QString& path);
    void onMainThread(std::function<void()> work);
    static HeaderList mergedHeaders(const HeaderList& defaults, const HeaderList& own);

    QUrl m_baseUrl;
    mutable QMutex m_settingsLock;
    HeaderList m_defaultHeaders;
    int m_width = kDefaultMaxConcurrentRequests;

    // Main thread only.
    QNetworkAccessManager* m_manager = nullptr;
    std::deque<std::shared_ptr<Operation>> m_queue;
    std::deque<std::shared_ptr<Operation>> m_running;
};

}  // namespace platform::net
