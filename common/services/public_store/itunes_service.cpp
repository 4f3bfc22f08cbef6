/*
 * Looks one product up in the public store and shapes that lookup for a competitor's refresh. An
 * identifier is checked before a request is built, and the JSON answer is then reduced to a
 * SearchResult. For a competitor the result goes on to a worker, which fetches the icon, and from
 * there to the main queue. A failed lookup is passed along as nullopt, while an answer without
 * results is a SearchResult over an empty map.
 */
#include "common/services/public_store/itunes_service.h"

#include "common/services/public_store/public_store.h"
#include "common/services/remote/outside_text.h"
#include "common/services/remote/product_identifier.h"
#include "platform/foundation/dispatch_queue.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace platform::net;

TVKITunesService::TVKITunesService(const QUrl& baseUrl, QObject* parent) : HttpClient(baseUrl, parent) {
    setDefaultHeader("Accept", "application/json");
}

void TVKITunesService::requestProductInfoForAppleIdentifier(const QString& appleIdentifier, const QString& countryCode,
                                                            std::function<void(const std::optional<SearchResult>&)> callback) {
    if (!product_identifier::isSendable(appleIdentifier)) {
        qWarning("No lookup for %s: not a product identifier of the store", qPrintable(outside_text::cut(appleIdentifier, 40)));
        // Answered through the queue and not by a direct call, so the callback does not run inside
        // the caller's own statement.
        platform::DispatchQueue::main().async([callback = std::move(callback)] { callback(std::nullopt); });
        return;
    }
    HttpRequest request = HttpRequest::get(QStringLiteral("lookup"),
                                           {{QStringLiteral("id"), appleIdentifier}, {QStringLiteral("country"), countryCode}});
    start(request, [appleIdentifier, countryCode, callback = std::move(callback)](const HttpResponse& response) {
        if (!response.ok()) {
            qWarning("Failed to retreive data for %s in country %s", qPrintable(appleIdentifier),
                     qPrintable(outside_text::cut(countryCode, 40)));
            callback(std::nullopt);
            return;
        }
        // Qt's conversions give empty values for a missing key or another type, so a body of a
        // different shape ends as no result, not as a failure.
        const QJsonArray results = response.json.toObject().value(QStringLiteral("results")).toArray();
        callback(SearchResult(results.isEmpty() ? QVariantMap() : results.first().toObject().toVariantMap()));
    });
}

TVKCompetitiveProduct::ProductInfoLookup TVKITunesService::competitorLookup(const std::shared_ptr<TVKITunesService>& client) {
    if (!client) return nullptr;
    // The returned function shares ownership of the client, which therefore lives as long as the
    // lookup is kept.
    return [client](const QString& appleIdentifier, const QString& countryCode,
                    std::function<void(std::optional<TVKCompetitiveProductInfo>)> done) {
        client->requestProductInfoForAppleIdentifier(
            appleIdentifier, countryCode, [done](const std::optional<SearchResult>& result) {
                if (!result) {
                    done(std::nullopt);
                    return;
                }
                // The artwork is a synchronous fetch: made on a worker, answered on the main queue.
                const SearchResult found = *result;
                // Both captures are copies, because the worker may run after the callback and its
                // argument are gone.
                platform::DispatchQueue::global().async([found, done] {
                    TVKCompetitiveProductInfo info;
                    info.name = found.name();
                    // When the picture fails, iconData is an empty array and the name is still
                    // delivered.
                    if (!found.iconUrlString().isEmpty()) info.iconData = public_store::fetchImageData(found.iconUrlString());
                    platform::DispatchQueue::main().async([info, done] { done(info); });
                });
            });
    };
}
