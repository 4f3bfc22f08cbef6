#pragma once
// The client of the maker's ranking server, which collects the store's chart
// positions of products: when it last updated, preparing the rankings of a product
// since a date (one request id per prepared result), polling prepared requests and
// downloading their results.
//
// - GET requests with their parameters in the query, JSON answers, no
//   authentication and no common parameters. The application's one client is
//   made from its RemoteConfig (remote_services.h): plain http by default.
// - Failures never leave a notice on the service account: they are logged and come
//   back through the blocks (a failure flag, a missing result, an empty list). One
//   failed request of a batch does not stop the others.
// - Every block runs once, on the main thread. Products are read by the caller on
//   their context's queue (scheduleEntryFor) before anything is sent.

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/net/http_client.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TVKCompetitiveProduct;
class TVKProduct;

// The step's record of one request of the server.
class TVKRankingRequest {
public:
    explicit TVKRankingRequest(qint64 requestId) : m_requestId(requestId) {}
    qint64 requestId() const { return m_requestId; }
    bool finishedOnServer() const { return m_finishedOnServer; }
    void setFinishedOnServer(bool value) { m_finishedOnServer = value; }
    bool succeeded() const { return m_succeeded; }
    void setSucceeded(bool value) { m_succeeded = value; }
    bool failed() const { return m_failed; }
    void setFailed(bool value) { m_failed = value; }
    bool finishedOnClient() const { return m_finishedOnClient; }
    void setFinishedOnClient(bool value) { m_finishedOnClient = value; }
    // Prepared by the server and not yet downloaded here.
    bool needsDownload() const { return m_succeeded && !m_finishedOnClient; }

private:
    qint64 m_requestId;
    bool m_finishedOnServer = false;
    bool m_succeeded = false;
    bool m_failed = false;
    bool m_finishedOnClient = false;
};

class TVKRankingService : public platform::net::HttpClient {
    Q_OBJECT

public:
    using RequestPtr = std::shared_ptr<TVKRankingRequest>;
    using Progress = std::function<void(int finished, int total)>;

    // What the server is asked for about one product or competitor.
    struct RankedProduct {
        QString appleIdentifier;  // as the server knows it (a press product's stand-in)
        platform::Date lastUpdateDate;  // no date: everything the server has
    };

    explicit TVKRankingService(const QUrl& baseUrl, QObject* parent = nullptr);

    // Read on the product's context queue.
    static RankedProduct scheduleEntryFor(const std::shared_ptr<TVKProduct>& product);
    static RankedProduct scheduleEntryFor(const std::shared_ptr<TVKCompetitiveProduct>& product);

    // GET "rankings/last_update_date": (the date, false); (no date, false) for an
    // answer without one; (no date, true) for a failure or an "error" answer, with the
    // transport's error (null for an answer the server gave).
    void getLastDateRankingsWereUpdated(
        std::function<void(const platform::Date& date, bool failed, const platform::Error& error)> completion);
    // One "rankings/request_rankings" per product with an identifier, as one batch
    // (an identifier that is no product_identifier::isSendable is never sent: the
    // products left out are told in one log line);
    // the request ids the server handed out, in order (possibly none), and how many
    // requests failed (transport, not JSON, or the server's "errors").
    void scheduleRankingDownloadsForProducts(const QList<RankedProduct>& products, Progress progress,
                                             std::function<void(const QList<qint64>& requestIds, int failures)> finished);
    // GET "rankings/check_ranking_requests": (true, the whole answer) when it says
    // "success" true; any other answer, one without "success" included, is
    // (false, its "errors"); a failed request is (false, nothing, the error).
    void checkBackgroundRankingRequests(
        const QList<RequestPtr>& requests,
        std::function<void(bool success, const QJsonValue& result, const platform::Error& error)> block);
    // One "rankings/download_request_result" per request, as one batch; the results
    // whose "success" is true, in order, and how many downloads failed (transport,
    // unreadable, or a result without "success").
    void downloadRankingDataForRequests(const QList<RequestPtr>& requests, Progress progress,
                                        std::function<void(const QList<QJsonObject>& results, int failures)> finished);

    static void serverError(const QJsonValue& errors);
    static void serverErrors(const QJsonValue& errors);
    static void requestError(const platform::Error& error);
};
