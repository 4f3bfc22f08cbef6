// iAd figures of the maker's service.
#include "common/services/tarvek/tarvek_service.h"

#include "common/services/tarvek/json_stream_reader.h"

#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/outside_text.h"
#include "common/services/remote/product_identifier.h"
#include "platform/foundation/dispatch_queue.h"

using namespace platform::net;

// Goes through the envelope, so a failure leaves a notice on the account. The downloads in
// downloadIAds bypass getOrPost and only log theirs.
void TarvekService::listIAdProducts(const AccountPtr& account, TarvekServiceResponseBlock block) {
    getPath(QStringLiteral("reports/list_iad_products"), {}, account, std::move(block));
}

// The request comes back without credentials; downloadIAds adds them before sending.
HttpRequest TarvekService::requestForIAds(const IAdProduct& product) {
    QVariantMap parameters{{QStringLiteral("apple_id"), product.appleId}, {QStringLiteral("account_uuid"), product.accountUuid}};
    // 0 is how a product that never had iAds was stored: ask for everything.
    if (product.lastIAdDownloadDate && *product.lastIAdDownloadDate != 0)
        parameters.insert(QStringLiteral("last_iad_download_date"), *product.lastIAdDownloadDate);
    HttpRequest request = HttpRequest::get(QStringLiteral("reports/download_iads"), parameters);
    // Read entry by entry by the caller: an answer of a million tiny entries held as
    // one JSON document takes a hundred times its size.
    request.answerKind = AnswerKind::Bytes;
    request.timeout = std::chrono::seconds(120);
    // This request is not built by getOrPost, so the flag has to be set here.
    request.confidential = true;
    return request;
}

// Filters the products, builds one request for each that is left and sends them as one batch.
// Failed answers are skipped, not held open: if the second of three fails, the list has two
// entries, so an index in it does not identify a product.
void TarvekService::downloadIAds(const QList<IAdProduct>& asked, const AccountPtr& account, BatchProgress progress,
                                 IAdsFinished finished) {
    QList<IAdProduct> products;
    outside_text::LeftOut leftOut(QStringLiteral("iAds: the products to ask for"));
    for (const IAdProduct& product : asked) {
        if (product_identifier::isSendable(product.appleId)) products << product;
        else leftOut.add(QStringLiteral("not a product identifier: %1").arg(outside_text::cut(product.appleId, 40)));
    }
    if (products.isEmpty()) {
        // Queued rather than called directly, so that finished does not run inside this call. The
        // progress block is not called on this path.
        platform::DispatchQueue::main().async([finished = std::move(finished)] {
            if (finished) finished({});
        });
        return;
    }
    // Read once, before the batch starts, so every request carries the same login and the answer
    // block below never touches the account. Without an account the optional stays empty.
    std::optional<BasicCredentials> credentials;
    if (account) credentials = BasicCredentials{account->email(), account->tarvekPassword()};
    QList<HttpRequest> requests;
    for (const auto& product : products) {
        HttpRequest request = requestForIAds(product);
        request.credentials = credentials;
        requests << request;
    }
    startBatch(requests, std::move(progress), [finished = std::move(finished)](const QList<HttpResponse>& responses) {
        QList<QByteArray> results;
        for (const HttpResponse& response : responses) {
            QString problem;
            // The requests ask for plain bytes, so whether a body is JSON is checked here. The
            // body is passed on as it arrived.
            if (response.ok() && JsonStreamReader::isOneValue(response.body, &problem)) {
                results << response.body;
            } else if (response.ok() || response.error.code() == kHttpBadAnswer) {
                // Two cases meet here: a body that failed the check above, explained by problem,
                // and an answer the client itself refused, explained by its error.
                qWarning("Error while parsing the response from the server: %s",
                         qPrintable(response.ok() ? problem : response.error.debugString()));
            } else {
                qWarning("Request error when attempting to download iAds. error: %s", qPrintable(response.error.debugString()));
            }
        }
        if (finished) finished(results);
    });
}
