#pragma once
// The asynchronous client of the public store's lookup service, on the store's
// base address (the application's one is RemoteServices::lookup). The data model
// refreshes a competitor's name and icon through it (installCompetitorLookup).
// Callbacks run once, on the main thread.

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
    // data when there is none; nothing when the request failed (logged).
    void requestProductInfoForAppleIdentifier(const QString& appleIdentifier, const QString& countryCode,
                                              std::function<void(const std::optional<SearchResult>&)> callback);

    // Puts the lookup in place for the competitors' refresh (once per process is
    // enough; again is harmless). The icon is fetched on a worker, never on the
    // main thread.
    static void installCompetitorLookup(const std::shared_ptr<TVKITunesService>& lookup);
};
