#pragma once
// The public store's pages for one product in one store front: the lookup record,
// the product page (following the store's redirects), a customer-reviews page and
// a page of the review feed. Every request is synchronous (an import step's queue,
// never the main thread) and reads the product on its context's queue. A failure
// (transport, 403, no body, undecodable text) is logged and gives no answer; the
// callers take that as a store without data for the product. The addresses are
// made on the store's base address the requests are given (the RemoteConfig's
// publicStoreUrl). A product whose identifier the store could not know
// (product_identifier::isSendable) is never asked about: its requests answer
// nothing without a request.

#include "common/services/public_store/product_page.h"
#include "common/services/public_store/review_page.h"
#include "common/services/public_store/search_result.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class StoreFront;
class TVKProduct;

class StoreFrontRequests {
public:
    using ProductPtr = std::shared_ptr<TVKProduct>;
    // The most redirects a product page follows.
    static constexpr int kMaxRedirects = 10;

    explicit StoreFrontRequests(QUrl storeBase) : m_storeBase(std::move(storeBase)) {}

    // Whether the store can be asked about the product; when not, one log line names
    // it and its identifier, cut. A step asks once per product and run, so such a
    // product is told once, not once per store front.
    static bool isAskable(const ProductPtr& product);

    // A plain fetch without identity headers, decoded to text; null on failure.
    // *failed: the fetch itself failed (transport, an error status, a 403, no body),
    // not the decoding.
    static QString makeRequest(const StoreFront& storeFront, const QUrl& url, std::chrono::seconds timeout,
                               const QString& operationType, bool* failed = nullptr);

    std::optional<SearchResult> searchResultForProduct(const StoreFront& storeFront, const ProductPtr& product) const;

    // The page at the address (the product's own page when none is given).
    QString productPageContentsForProduct(const StoreFront& storeFront, const ProductPtr& product,
                                          const QUrl& url = QUrl()) const;
    // The product page, its redirects followed (http and https only) at most
    // kMaxRedirects times; the last page fetched, or null when a fetch failed.
    std::shared_ptr<ProductPage> productPageForProduct(const StoreFront& storeFront, const ProductPtr& product) const;

    QString reviewPageContentsForProduct(const StoreFront& storeFront, const ProductPtr& product, quint64 page,
                                         bool* wasForbidden, bool* failed = nullptr) const;
    QString reviewPageRSSContentsForProduct(const StoreFront& storeFront, const ProductPtr& product, quint64 page,
                                            bool* wasForbidden, bool* failed = nullptr) const;
    // The parsed page of either kind, wasForbidden and fetchFailed set from the fetch.
    std::shared_ptr<ReviewPage> reviewPageForProduct(const StoreFront& storeFront, const ProductPtr& product, quint64 page,
                                                     bool useRSS) const;

private:
    QUrl m_storeBase;
};
