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
QUrl reviewsPageUrl(const QUrl& base, const QString& storeFrontCode, const QString& appleIdentifier, bool isBook, quint64 page);
// "/<code>/rss/customerreviews/[page=<n>/]id=<id>/sortBy=mostRecent/xml", the page
// part only from page 2 on.
QUrl reviewFeedUrl(const QUrl& base, const QString& countryCode, const QString& appleIdentifier, quint64 page);

// A GET of a whole address, answered as bytes, synchronously (never on the main
// thread). An address that is not http or https is refused without a request.
platform::net::HttpResponse fetch(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                  const platform::net::HeaderList& headers = {});
// The largest icon taken, in bytes and in pixels a side: a hostile icon can
// neither fill the memory as it arrives nor when it is decoded.
inline constexpr qint64 kLargestIconBytes = 4 * 1024 * 1024;
inline constexpr int kLargestIconSide = 2048;
// YES when the data decodes as a picture within those bounds; else NO and why.
bool isUsableIcon(const QByteArray& data, QString* problem = nullptr);
// The bytes at an artwork address: empty (and a log line) when they cannot be
// fetched or are no usable icon.
QByteArray fetchImageData(const QString& urlString);

}  // namespace public_store
