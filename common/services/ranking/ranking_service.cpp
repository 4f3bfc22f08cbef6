/*
 * Sends GET requests to the ranking server and turns its answers into dates, request ids, poll
 * results and result objects. The methods form a chain: schedule entries are built from products,
 * scheduling yields request ids, polling asks about requests carrying those ids, and downloading
 * fetches their results. The client keeps no progress of its own between the steps; the caller
 * holds the request records and sets their flags. Failures are logged here and reported through
 * the blocks.
 */
#include "common/services/ranking/ranking_service.h"

#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "common/services/public_store/press_kit.h"
#include "common/services/remote/outside_text.h"
#include "common/services/remote/product_identifier.h"
#include "platform/foundation/dispatch_queue.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

using namespace platform::net;

namespace {


// Used when there is nothing to send, so that the block still arrives through the main queue and
// not from inside the caller's own call.
void onMain(std::function<void()> work) { platform::DispatchQueue::main().async(std::move(work)); }

}  // namespace

TVKRankingService::TVKRankingService(const QUrl& baseUrl, QObject* parent) : HttpClient(baseUrl, parent) {
    // Set once for the client, so the single requests below need no header of their own.
    setDefaultHeader("Accept", "application/json");
}

// A press product is asked for under the identifier PressKit maps it to. A null product gives an
// entry with an empty identifier, which scheduleRankingDownloadsForProducts() skips without
// counting it as left out or failed.
TVKRankingService::RankedProduct TVKRankingService::scheduleEntryFor(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return {};
    const QString identifier =
        PressKit::isPressProduct(product) ? PressKit::appleIdentifierForPressProduct(product) : product->appleIdentifier();
    return {identifier, product->lastRankingServerUpdateDate()};
}

TVKRankingService::RankedProduct TVKRankingService::scheduleEntryFor(const std::shared_ptr<TVKCompetitiveProduct>& product) {
    if (!product) return {};
    return {product->appleIdentifier(), product->lastRankingServerUpdateDate()};
}

// The three log helpers are static, so the response handlers below can call them while capturing
// only the caller's block, not the client. The server's text is cut before it is logged because
// its length is not under our control.
void TVKRankingService::serverError(const QJsonValue& errors) {
    qWarning("Error returned from ranking server: %s", qPrintable(outside_text::cut(errors)));
}

void TVKRankingService::serverErrors(const QJsonValue& errors) {
    qWarning("Errors returned from ranking server: %s", qPrintable(outside_text::cut(errors)));
}

void TVKRankingService::requestError(const platform::Error& error) {
    qWarning("Request error when attempting to contact ranking server: %s", qPrintable(error.debugString()));
}

// Three outcomes must stay apart: a date, no date yet, and a failure. The block's error is filled
// only when the request itself failed; for an answer the server gave, the flag alone tells of the
// failure.
void TVKRankingService::getLastDateRankingsWereUpdated(
    std::function<void(const platform::Date& date, bool failed, const platform::Error& error)> completion) {
    start(HttpRequest::get(QStringLiteral("rankings/last_update_date")),
          [completion = std::move(completion)](const HttpResponse& response) {
              if (!response.ok()) {
                  requestError(response.error);
                  completion(platform::Date(), true, response.error);
                  return;
              }
              // An answer that is no JSON object becomes an empty object here, has neither key,
              // and so ends below as no date without a failure.
              const QJsonObject answer = response.json.toObject();
              if (answer.contains(QStringLiteral("error"))) {
                  serverError(answer.value(QStringLiteral("error")));
                  completion(platform::Date(), true, platform::Error());
                  return;
              }
              const QJsonValue date = answer.value(QStringLiteral("date"));
              // A date of 0 is no date: the server has nothing yet.
              if (!date.isDouble() || date.toDouble() == 0) {
                  completion(platform::Date(), false, platform::Error());
                  return;
              }
              // A number that cannot be turned into a date counts as a failure, unlike a missing,
              // zero or non-numeric date, which was already answered as no date.
              const auto updated = kxf_checkedDateFromUnixSeconds(date);
              if (!updated) {
                  qWarning("Unreadable last update date from the ranking server: %s", qPrintable(date.toVariant().toString()));
                  completion(platform::Date(), true, platform::Error());
                  return;
              }
              completion(*updated, false, platform::Error());
          });
}

void TVKRankingService::scheduleRankingDownloadsForProducts(
    const QList<RankedProduct>& products, Progress progress,
    std::function<void(const QList<qint64>& requestIds, int failures)> finished) {
    if (products.isEmpty()) {
        onMain([finished] { finished({}, 0); });
        return;
    }
    QList<HttpRequest> requests;
    // Its destructor writes the collected line when this method returns, so nothing has to be
    // logged after the loop.
    outside_text::LeftOut leftOut(QStringLiteral("Rankings: the products to ask for"));
    for (const RankedProduct& product : products) {
        // For the identifiers "", "12a" and "123" one request is sent: the empty one is passed
        // over silently, "12a" is noted in the log line, and "123" goes out.
        if (product.appleIdentifier.isEmpty()) continue;
        if (!product_identifier::isSendable(product.appleIdentifier)) {
            leftOut.add(QStringLiteral("not a product identifier: %1").arg(outside_text::cut(product.appleIdentifier, 40)));
            continue;
        }
        QVariantMap parameters{{QStringLiteral("apple_identifier"), product.appleIdentifier}};
        // A null date must leave the parameter out, since its absence is what asks for everything
        // the server has.
        if (!product.lastUpdateDate.isNull())
            parameters.insert(QStringLiteral("from_date"), product.lastUpdateDate.unixSeconds());
        requests.append(HttpRequest::get(QStringLiteral("rankings/request_rankings"), parameters));
    }
    // Failures count requests, not ids. Three responses, a transport failure, one with the ids 7
    // and 8, and one with "errors", give the ids 7, 8 and 2 failures. The ids are flattened into
    // one list, so they no longer tell which product they belong to.
    startBatch(requests, std::move(progress), [finished = std::move(finished)](const QList<HttpResponse>& responses) {
        QList<qint64> ids;
        int failures = 0;
        for (const HttpResponse& response : responses) {
            if (!response.ok()) {
                ++failures;
                // An unparsable answer proves the server was reached, so it gets its own wording
                // in the log; it counts as a failure all the same.
                if (response.error.code() == kHttpBadAnswer)
                    qWarning("Error while parsing the response from the ranking server: %s",
                             qPrintable(response.error.debugString()));
                else requestError(response.error);
                continue;
            }
            const QJsonObject answer = response.json.toObject();
            if (answer.contains(QStringLiteral("errors"))) {
                ++failures;
                serverErrors(answer.value(QStringLiteral("errors")));
                continue;
            }
            for (const QJsonValue& id : answer.value(QStringLiteral("request_ids")).toArray()) {
                // An id that is no number is dropped silently, and a number that is no usable
                // integer is dropped with a warning. Neither raises the failure count, and the
                // other ids of the same answer are kept.
                if (!id.isDouble()) continue;
                if (const auto number = kxf_checkedInteger(id)) ids.append(*number);
                else qWarning("Unreadable request id from the ranking server: %s", qPrintable(id.toVariant().toString()));
            }
        }
        finished(ids, failures);
    });
}

void TVKRankingService::checkBackgroundRankingRequests(
    const QList<RequestPtr>& requests,
    std::function<void(bool success, const QJsonValue& result, const platform::Error& error)> block) {
    // All ids travel in one request, so one answer covers the whole list. The entries must not be
    // null, and their flags are not changed here: the caller applies the answer to them.
    QVariantList ids;
    for (const RequestPtr& request : requests) ids.append(request->requestId());
    start(HttpRequest::get(QStringLiteral("rankings/check_ranking_requests"), {{QStringLiteral("request_ids"), ids}}),
          [block = std::move(block)](const HttpResponse& response) {
              if (!response.ok()) {
                  qWarning("Error contacting the maker's site to check the ranking requests: %s",
                           qPrintable(response.error.debugString()));
                  block(false, QJsonValue(), response.error);
                  return;
              }
              const QJsonObject answer = response.json.toObject();
              // Unlike the maker's web service, an answer without "success" is a failure.
              if (answer.value(QStringLiteral("success")).toBool()) {
                  block(true, response.json, platform::Error());
                  return;
              }
              // The null error tells the caller that the server answered and refused; "errors" is
              // an undefined value when the answer has none.
              block(false, answer.value(QStringLiteral("errors")), platform::Error());
          });
}

// The results hold successes only, so their positions do not match the requests: if the second of
// three downloads fails, the second result belongs to the third request. Results plus failures add
// up to the number of responses.
void TVKRankingService::downloadRankingDataForRequests(
    const QList<RequestPtr>& requests, Progress progress,
    std::function<void(const QList<QJsonObject>& results, int failures)> finished) {
    if (requests.isEmpty()) {
        onMain([finished] { finished({}, 0); });
        return;
    }
    QList<HttpRequest> batch;
    for (const RequestPtr& request : requests) {
        HttpRequest get = HttpRequest::get(QStringLiteral("rankings/download_request_result"),
                                           {{QStringLiteral("request_id"), request->requestId()}});
        // The body is taken as raw bytes and parsed in the handler below, which can then log the
        // parser's own message for a broken result.
        get.answerKind = AnswerKind::Bytes;
        batch.append(get);
    }
    startBatch(batch, std::move(progress), [finished = std::move(finished)](const QList<HttpResponse>& responses) {
        QList<QJsonObject> results;
        int failures = 0;
        for (const HttpResponse& response : responses) {
            if (!response.ok()) {
                ++failures;
                requestError(response.error);
                continue;
            }
            QString problem;
            const std::optional<QJsonValue> parsed = parseJsonText(response.body, &problem);
            // Valid JSON of another kind, such as an array, is refused too; the parser then has no
            // problem to report and the fixed text is logged in its place.
            if (!parsed || parsed->isNull() || !parsed->isObject()) {
                ++failures;
                qWarning("Error while parsing a response from the ranking server for rankings results: %s",
                         qPrintable(problem.isEmpty() ? QStringLiteral("not a result object") : problem));
                continue;
            }
            const QJsonObject result = parsed->toObject();
            if (result.value(QStringLiteral("success")).toBool()) {
                results.append(result);
                continue;
            }
            // Reached by a well-formed object without "success" true. It is counted even when it
            // brings no "errors" to log.
            ++failures;
            if (result.contains(QStringLiteral("errors"))) serverError(result.value(QStringLiteral("errors")));
        }
        finished(results, failures);
    });
}
