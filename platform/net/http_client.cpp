/*
 * Runs HTTP requests either asynchronously, reporting to a completion, or synchronously, blocking
 * the caller. An asynchronous request is prepared on the caller's thread and handed to the main
 * thread, where pump() moves it from the queue to the running list as places come free, launch()
 * starts it and finished() reports it and pumps again. A synchronous one skips the queue and runs
 * on a separate network thread while its caller waits on a semaphore. Both pass through
 * answeredHere() before a transfer is made. The queue and running list have no lock and rely on
 * main-thread use; the default headers and the width are guarded by m_settingsLock.
 */
#include "platform/net/http_client.h"

#include "platform/net/form_encoding.h"
#include "platform/net/http_transfer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <climits>

namespace platform::net {

// One asynchronous request from start() to its completion, shared by the queue or running list and
// by the callbacks under way. A callback that arrives late finds `cancelled` set and reports
// nothing. `transfer` stays null when the request is answered without the network, so it is tested
// before use.
struct HttpClient::Operation {
    HttpRequest request;
    QUrl url;
    HeaderList headers;
    Completion completion;
    HttpTransfer* transfer = nullptr;  // while running
    bool cancelled = false;
};

namespace {

// False when there is no application object, in which case work is posted instead of run in place.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Also turns away an address that is still relative because the base is empty: it has neither
// scheme nor host.
bool fetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

HttpResponse refusal(const QUrl& url, qint64 code, const QString& description) {
    HttpResponse response;
    response.url = url;
    response.error = Error(kHttpErrorDomain, code, {{Error::kLocalizedDescriptionKey, description}, {kUrlKey, url.toString()}});
    return response;
}

// The thread of the synchronous fetches, with its manager; stopped with the application.
class SynchronousHome : public QObject {
public:
    static SynchronousHome* shared() {
        // The initialiser runs once even if several threads arrive together. It runs on the first
        // caller's thread, so the object is moved to the new thread before that thread starts.
        static SynchronousHome* home = [] {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("net.synchronous"));
            auto* object = new SynchronousHome;
            object->moveToThread(thread);
            thread->start();
            qAddPostRoutine([] {
                SynchronousHome* home = shared();
                QThread* running = home->thread();
                // The object is deleted on its own thread, where its manager lives. The call
                // blocks so that the deletion is done before quit() ends the event loop that has
                // to deliver it; the thread pointer was fetched beforehand because `home` is gone
                // afterwards.
                QMetaObject::invokeMethod(
                    home, [home] { delete home; }, Qt::BlockingQueuedConnection);
                running->quit();
                running->wait();
                delete running;
            });
            return object;
        }();
        return home;
    }

    // To be called on the network thread: the manager is made on first use, belongs to the thread
    // that makes it, and must share its parent's thread.
    QNetworkAccessManager* manager() {
        if (!m_manager) m_manager = new QNetworkAccessManager(this);
        return m_manager;
    }

private:
    QNetworkAccessManager* m_manager = nullptr;
};

HttpResponse refusedAddress(const QUrl& url) {
    return refusal(url, kHttpRefusedAddress, QStringLiteral("Only http and https addresses are fetched."));
}

// The reserved ".invalid" domain never resolves: the placeholder addresses of a
// build without real ones fail at once instead of waiting on name lookups.
bool reservedInvalidHost(const QUrl& url) {
    // The leading dot keeps whole labels apart: "api.invalid" matches, "notinvalid" does not.
    const QString host = url.host().toLower();
    return host == u"invalid" || host.endsWith(QLatin1String(".invalid"));
}

HttpResponse unknownHost(const QUrl& url) {
    return refusal(url, kHttpConnectionFailed, QStringLiteral("Host %1 not found").arg(url.host()));
}

// Credentials and confidential bodies never cross the network in clear text.
bool clearTextRefused(const HttpRequest& request, const QUrl& url) {
    return (request.confidential || request.credentials) && url.scheme().toLower() == u"http" && !isLoopbackHost(url.host());
}

// The answer given without a request, if any.
std::optional<HttpResponse> answeredHere(const HttpRequest& request, const QUrl& url) {
    // The order decides which error is reported. A confidential http request to "api.invalid" is a
    // refused address, while a plain one to the same host is a failed connection.
    if (!fetchable(url)) return refusedAddress(url);
    if (clearTextRefused(request, url))
        return refusal(url, kHttpRefusedAddress,
                       QStringLiteral("This request goes over http only to a loopback host; use https."));
    if (reservedInvalidHost(url)) return unknownHost(url);
    return std::nullopt;
}

// What a synchronous caller waits on; shared, since a caller that gave up
// leaves the transfer to end on its own thread.
struct SynchronousWait {
    // Released after `result` is written and acquired before it is read, so `result` needs no lock
    // of its own.
    QSemaphore done;
    HttpResponse result;
    QPointer<HttpTransfer> transfer;  // on the network thread
};

}  // namespace

HttpClient::HttpClient(const QUrl& baseUrl, QObject* parent) : QObject(parent), m_baseUrl(baseUrl) {
    if (!m_baseUrl.isEmpty() && !m_baseUrl.path().endsWith(u'/')) m_baseUrl.setPath(m_baseUrl.path() + u'/');
    // Queued calls run on the thread the client belongs to, so one made elsewhere moves to the
    // main thread. Qt cannot move an object that has a parent, so such a client stays where it is.
    if (!parent && QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

HttpClient::~HttpClient() {
    for (const auto& operation : m_running) {
        // Marked before cancel(), so that a callback it may trigger returns at the top of
        // finished() and leaves the list being walked alone. No completion is called for requests
        // still queued or running.
        operation->cancelled = true;
        if (operation->transfer) {
            operation->transfer->cancel();
            delete operation->transfer;
        }
    }
}

void HttpClient::setDefaultHeader(const QByteArray& name, const QByteArray& value) {
    QMutexLocker lock(&m_settingsLock);
    // Merging replaces an earlier default of the same name, in whatever letter case, and puts the
    // new one last.
    m_defaultHeaders = mergedHeaders(m_defaultHeaders, {{name, value}});
}

HeaderList HttpClient::defaultHeaders() const {
    QMutexLocker lock(&m_settingsLock);
    return m_defaultHeaders;
}

void HttpClient::setMaxConcurrentRequests(int width) {
    {
        QMutexLocker lock(&m_settingsLock);
        // A width of 0 would leave the queue waiting for ever, so it becomes 1.
        m_width = std::max(1, width);
    }
    // A larger width lets queued requests start at once; a smaller one stops nothing already
    // running. The lock is released first because pump() may run right here and takes it again.
    onMainThread([this] { pump(); });
}

int HttpClient::maxConcurrentRequests() const {
    QMutexLocker lock(&m_settingsLock);
    return m_width;
}

// The request's own headers win, ignoring letter case: defaults "Accept: a" and "X: 1" with own
// "accept: b" give "X: 1" and "accept: b". Names repeated within `own` are all kept.
HeaderList HttpClient::mergedHeaders(const HeaderList& defaults, const HeaderList& own) {
    HeaderList merged;
    for (const auto& header : defaults) {
        const bool replaced = std::any_of(
            own.begin(), own.end(), [&](const auto& mine) { return mine.first.compare(header.first, Qt::CaseInsensitive) == 0; });
        if (!replaced) merged.append(header);
    }
    merged.append(own);
    return merged;
}

QUrl HttpClient::urlFor(const HttpRequest& request) const { return urlFor(request, m_baseUrl); }

QUrl HttpClient::urlFor(const HttpRequest& request, const QUrl& baseUrl) {
    QUrl url = baseUrl.resolved(QUrl(request.path));
    if (request.method == HttpMethod::Get) {
        const QByteArray query = formEncode(request.parameters);
        if (!query.isEmpty()) {
            const QString existing = url.query(QUrl::FullyEncoded);
            // Both parts are already percent-escaped, so they are joined as text and set in strict
            // mode. "list?page=2" with {sort: "a b"} gives "page=2&sort=a%20b".
            url.setQuery(existing.isEmpty() ? QString::fromLatin1(query) : existing + u'&' + QString::fromLatin1(query),
                         QUrl::StrictMode);
        }
    }
    return url;
}

// On the main thread the work is done before this returns; from elsewhere it is posted, and
// dropped if the client is destroyed first. The free function needs its full name because this
// member hides it.
void HttpClient::onMainThread(std::function<void()> work) {
    if (::platform::net::onMainThread()) work();
    else QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void HttpClient::start(const HttpRequest& request, Completion completion) {
    auto operation = std::make_shared<Operation>();
    operation->request = request;
    // Address and headers are settled here, on the caller's thread, so a default header changed
    // later does not reach a request already queued.
    operation->url = urlFor(request);
    operation->headers = mergedHeaders(defaultHeaders(), request.headers);
    operation->completion = std::move(completion);
    onMainThread([this, operation] { enqueue(operation); });
}

void HttpClient::startBatch(const QList<HttpRequest>& requests, Progress progress, BatchCompletion completion) {
    // With no responses to count, an empty batch would never reach its total, so its completion is
    // posted here. Progress is not called.
    if (requests.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [completion] {
                if (completion) completion({});
            },
            Qt::QueuedConnection);
        return;
    }
    struct Batch {
        QList<HttpResponse> responses;
        int finished = 0;
        Progress progress;
        BatchCompletion completion;
    };
    auto batch = std::make_shared<Batch>();
    // Sized up front so that a response goes to its request's index, whatever order they finish
    // in. The completions run one at a time on the client's thread, so the count needs no lock.
    batch->responses.resize(requests.size());
    batch->progress = std::move(progress);
    batch->completion = std::move(completion);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        start(requests[i], [batch, i](const HttpResponse& response) {
            batch->responses[i] = response;
            ++batch->finished;
            const auto total = static_cast<int>(batch->responses.size());
            if (batch->progress) batch->progress(batch->finished, total);
            if (batch->finished == total && batch->completion) batch->completion(batch->responses);
        });
    }
}

void HttpClient::cancelAll(std::optional<HttpMethod> method, const QString& path) {
    onMainThread([this, method, path] { cancelOnMainThread(method, path); });
}

void HttpClient::cancelOnMainThread(std::optional<HttpMethod> method, const QString& path) {
    const QString wantedPath = path.isNull() ? QString() : urlFor(HttpRequest::get(path)).path();
    const auto matches = [&](const std::shared_ptr<Operation>& operation) {
        if (method && operation->request.method != *method) return false;
        return wantedPath.isNull() || operation->url.path() == wantedPath;
    };
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (matches(*it)) {
            (*it)->cancelled = true;
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_running.begin(); it != m_running.end();) {
        const auto operation = *it;
        if (!matches(operation)) {
            ++it;
            continue;
        }
        // Set before cancel(): if that led to finished(), the running list would change under this
        // loop's iterator.
        operation->cancelled = true;
        if (operation->transfer) {
            operation->transfer->cancel();
            operation->transfer->deleteLater();
            operation->transfer = nullptr;
        }
        it = m_running.erase(it);
    }
    // The cancelled requests have freed places that waiting ones can take.
    pump();
}

void HttpClient::enqueue(std::shared_ptr<Operation> operation) {
    m_queue.push_back(std::move(operation));
    pump();
}

// Starts requests in order of arrival until the width is reached: with a width of 2 and five
// queued, two start and three wait for finished() or cancelAll() to pump again. An operation joins
// the running list before its launch, so it is counted and can be found from then on.
void HttpClient::pump() {
    const int width = maxConcurrentRequests();
    while (!m_queue.empty() && static_cast<int>(m_running.size()) < width) {
        auto operation = m_queue.front();
        m_queue.pop_front();
        m_running.push_back(operation);
        launch(operation);
    }
}

void HttpClient::launch(const std::shared_ptr<Operation>& operation) {
    if (const auto answer = answeredHere(operation->request, operation->url)) {
        // Answered from here, but never from inside start(): the queue is left first.
        const HttpResponse response = *answer;
        // Until the posted answer runs, the operation keeps its place in the running list, so
        // cancelAll() can still reach it; hence the test of `cancelled` when it does run.
        QMetaObject::invokeMethod(
            this,
            [this, operation, response] {
                if (!operation->cancelled) finished(operation, response);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_manager) m_manager = new QNetworkAccessManager(this);
    operation->transfer = new HttpTransfer(
        m_manager, operation->request, operation->url, operation->headers,
        [this, operation](const HttpResponse& response) { finished(operation, response); }, this);
    operation->transfer->start();
}

void HttpClient::finished(const std::shared_ptr<Operation>& operation, const HttpResponse& response) {
    if (operation->cancelled) return;
    if (operation->transfer) {
        // This call comes from the transfer's own callback, so the transfer is deleted later, once
        // that callback has returned.
        operation->transfer->deleteLater();
        operation->transfer = nullptr;
    }
    // The place has to be free before pumping: with a width of 1, pump() would otherwise still
    // count this request and start nothing.
    m_running.erase(std::remove(m_running.begin(), m_running.end(), operation), m_running.end());
    // Queued requests go out before the completion can add more behind them.
    pump();
    // Comes last, when the lists are settled, so the completion may itself call start() or
    // cancelAll().
    if (operation->completion) operation->completion(response);
}

HttpResponse HttpClient::fetchSynchronously(const HttpRequest& request) const {
    return fetchSynchronously(request, m_baseUrl, defaultHeaders());
}

HttpResponse HttpClient::fetchSynchronously(const HttpRequest& request, const QUrl& baseUrl, const HeaderList& defaultHeaders) {
    const QUrl url = urlFor(request, baseUrl);
    // Checked first, since waiting here would stop the application's event loop.
    if (::platform::net::onMainThread()) {
        qWarning("A synchronous fetch of %s was refused on the main thread", qPrintable(url.toString()));
        return refusal(url, kHttpMainThread, QStringLiteral("A synchronous fetch may not run on the main thread."));
    }
    if (const auto answer = answeredHere(request, url)) return *answer;

    // The request runs on a network thread of its own while the caller waits on
    // a semaphore. A nested event loop here would run the caller's queue's next
    // blocks in the middle of this one.
    auto wait = std::make_shared<SynchronousWait>();
    SynchronousHome* home = SynchronousHome::shared();
    const HeaderList headers = mergedHeaders(defaultHeaders, request.headers);
    QMetaObject::invokeMethod(home, [wait, home, request, url, headers] {
        auto* transfer = new HttpTransfer(home->manager(), request, url, headers, nullptr, home);
        // Set after construction because the callback needs the transfer's own pointer in order to
        // delete it. It also holds `wait`, which therefore outlives a caller that has given up.
        transfer->setDone([wait, transfer](const HttpResponse& response) {
            wait->result = response;
            transfer->deleteLater();
            wait->done.release();
        });
        wait->transfer = transfer;
        transfer->start();
    });
    // The transfer ends itself by its total limit; the wait has its own bound
    // all the same, with room for the network thread to be busy.
    const auto total = request.totalTimeLimit.value_or(defaultTotalTimeLimit());
    // A limit of 60000 ms gives a wait of 90000 ms. The sum is made in 64 bits and capped because
    // tryAcquire() takes an int: 30 days, 2592000000 ms, would not fit.
    const auto bound = std::min<qint64>(total.count() + 30000, INT_MAX);
    if (wait->done.tryAcquire(1, static_cast<int>(bound))) return wait->result;
    // The transfer is cancelled on the thread it lives on. It may have finished and been deleted
    // by then, in which case the QPointer is null and nothing is done.
    QMetaObject::invokeMethod(home, [wait] {
        if (wait->transfer) {
            wait->transfer->cancel();
            wait->transfer->deleteLater();
        }
    });
    qWarning("A synchronous fetch of %s was given up after %lld ms", qPrintable(url.toString()), static_cast<long long>(bound));
    return refusal(url, kHttpTimedOut, QStringLiteral("The request timed out."));
}

}  // namespace platform::net
