#pragma once
// Where the public store is and how its addresses are made: the base address
// (a setting of the build that a test or tool may replace), the addresses of a
// product's lookup record, product page, customer-reviews page and review feed,
// and the one synchronous fetch of artwork and other whole addresses.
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

// The base address the build was configured with.
QUrl builtInBaseUrl();
// The present base address (the replaced one when a test or tool set one).
QUrl baseUrl();
// Replaces the base address for the rest of the run; false for an address that
// is not http or https.
bool setBaseUrl(const QUrl& url);

// An http or https address with a host.
bool isFetchableAddress(const QUrl& url);

// "/lookup?country=<code>&id=<id>" (the code as given).
QUrl lookupUrl(const QString& countryCode, const QString& appleIdentifier);
// "/<code lower-cased>/<app|book>/id<id>".
QUrl productPageUrl(const QString& countryCode, bool isBook, const QString& appleIdentifier);
// "/WebObjects/MZStore.woa/wa/customerReviews?s=<code>&id=<id>&displayable-kind=<25|11>&page=<n>&sort=4".
QUrl reviewsPageUrl(const QString& storeFrontCode, const QString& appleIdentifier, bool isBook, quint64 page);
// "/<code>/rss/customerreviews/[page=<n>/]id=<id>/sortBy=mostRecent/xml", the page
// part only from page 2 on.
QUrl reviewFeedUrl(const QString& countryCode, const QString& appleIdentifier, quint64 page);

// A GET of a whole address, answered as bytes, synchronously (never on the main
// thread). An address that is not http or https is refused without a request.
platform::net::HttpResponse fetch(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                  const platform::net::HeaderList& headers = {});
// The bytes at an artwork address: empty when it cannot be fetched (logged).
QByteArray fetchImageData(const QString& urlString);

}  // namespace public_store
