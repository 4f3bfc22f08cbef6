#pragma once
// How the public store's addresses are made on its base address (the
// RemoteConfig's publicStoreUrl): the addresses of a product's lookup record,
// product page, customer-reviews page and review feed, and the one synchronous
// fetch of artwork and other whole addresses.
//
// Identifiers and country codes go into an address percent-encoded, as one path
// segment or one query value: an identifier holding "&", "#", "/" or ".." names
// the same product page it would without them, never another path or parameter.
// A country code that is a dot segment ("." or "..") gives no address (an
// invalid one, which is not fetched). Only http and https addresses are fetched.

#include "platform/net/http_request.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace public_store {

// An http or https address with a host.
bool isFetchableAddress(const QUrl& url);

// "/lookup?country=<code>&id=<id>" (the code as given).
QUrl lookupUrl(const QUrl& base, const QString& countryCode, const QString& appleIdentifier);
// "/<code lower-cased>/<app|book>/id<id>".
QUrl productPageUrl(const QUrl& base, const QString& countryCode, bool isBook, const QString& appleIdentifier);
// "/WebObjects/MZStore.woa/wa/customerReviews?s=<code>&id=<id>&displayable-kind=<25|11>&page=<n>&sort=4".
QUrl reviewsPageUrl(const QUrl& base, const QString& storeFrontCode, const QString& appleIdentifier, bool isBook,
                    quint64 page);
// "/<code>/rss/customerreviews/[page=<n>/]id=<id>/sortBy=mostRecent/xml", the page
// part only from page 2 on.
QUrl reviewFeedUrl(const QUrl& base, const QString& countryCode, const QString& appleIdentifier, quint64 page);

// A GET of a whole address, answered as bytes, synchronously (never on the main
// thread). An address that is not http or https is refused without a request.
platform::net::HttpResponse fetch(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                  const platform::net::HeaderList& headers = {});
// The bytes at an artwork address: empty when it cannot be fetched (logged).
QByteArray fetchImageData(const QString& urlString);

}  // namespace public_store
