#pragma once
// The asynchronous client of the public store's lookup service, on the store's
// base address (the application's one is RemoteServices::lookup). A competitor's
// name and icon are refreshed through it (competitorLookup).
// Callbacks run once, on the main thread.

#include "common/model/tvk_competitive_product.h"
#include "common/services/public_store/search_result.h"

#include "platform/net/http_client.h"

#include <functional>
#include <memory>
#include <optional>

class TVKITunesService : public platform::net::HttpClient {
    Q_OBJECT

public:
    explicit TVKITunesService(const QUrl& baseUrl, QObject* parent = nullptr);

    // GET "lookup" with "id" and "country". The first result, or a result without
    // data when there is none; nothing when the request failed (logged), or, without
    // a request, when the identifier is none the store could know
    // (product_identifier::isSendable; logged once, cut).
    void requestProductInfoForAppleIdentifier(const QString& appleIdentifier, const QString& countryCode,
                                              std::function<void(const std::optional<SearchResult>&)> callback);

    // The lookup a competitor's refresh is given (updateProductInfoFromITunes), on
    // the client. The icon is fetched on a worker, never on the main thread.
    static TVKCompetitiveProduct::ProductInfoLookup competitorLookup(const std::shared_ptr<TVKITunesService>& client);
};
