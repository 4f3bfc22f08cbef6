/*
 * Builds an address under the store's base from a product and a store front, fetches it, decodes
 * the bytes to text and, in the methods that return more than text, hands that text to a parser.
 * There are two fetch paths: makeRequest serves the lookup and the review feed, while
 * ITunesVersion's dataFromUrl serves product pages and HTML review pages. Failure travels upward
 * as a null QString, so the callers here test isNull and not isEmpty. Nothing is remembered
 * between calls apart from the base address.
 */
#include "common/download_import/steps_store/store_front_requests.h"

#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/model/tvk_product.h"
#include "common/services/public_store/itunes_version.h"
#include "common/services/public_store/public_store.h"
#include "common/services/remote/outside_text.h"
#include "common/services/remote/product_identifier.h"
#include "common/catalogue/store_front.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace platform::net;

QString StoreFrontRequests::makeRequest(const StoreFront& storeFront, const QUrl& url, std::chrono::seconds timeout,
                                        const QString& operationType, bool* failed) {
    const HttpResponse response = public_store::fetch(url, timeout);
    // Written before the first early return, so the error exits below need not set it. A body that
    // arrives but cannot be decoded gives null text with *failed false.
    if (failed) *failed = !response.ok() || response.body.isEmpty();
    const QString address = url.toString();
    // Tested ahead of the general error branch so that a refusal gets its own log line.
    if (response.statusCode == 403) {
        qWarning("403 forbidden encountered while accessing url: %s store: %s for %s.", qPrintable(address),
                 qPrintable(storeFront.name()), qPrintable(operationType));
        return QString();
    }
    if (!response.ok()) {
        qWarning("error downloading data for %s from url: %s, store: %s error: %s", qPrintable(operationType),
                 qPrintable(address), qPrintable(storeFront.name()), qPrintable(response.error.debugString()));
        return QString();
    }
    // Turned away before decoding so that the log tells an answer without data from one that
    // cannot be decoded.
    if (response.body.isEmpty()) {
        qWarning("error downloading data for %s from url: %s store: %s. Request returned no data.", qPrintable(operationType),
                 qPrintable(address), qPrintable(storeFront.name()));
        return QString();
    }
    platform::Error error;
    const QString text = EncodingHandler::stringWithData(response.body, &error);
    if (text.isNull()) {
        qWarning("Error while decoding request result for %s store: %s error: %s", qPrintable(operationType),
                 qPrintable(storeFront.name()), qPrintable(error.debugString()));
        return QString();
    }
    return text;
}

namespace {

// The silent form of the check, which the request methods use. The null test must come first,
// because the identifier is read through the pointer.
bool hasStoreIdentifier(const StoreFrontRequests::ProductPtr& product) {
    return product && product_identifier::isSendable(product->appleIdentifier());
}

}  // namespace

bool StoreFrontRequests::isAskable(const ProductPtr& product) {
    if (!product) return false;
    if (hasStoreIdentifier(product)) return true;
    // This logs on every call, which is why the request methods do not go through isAskable: a
    // product tried in 100 store fronts would give 100 lines.
    qWarning("The product %s has no identifier the public store knows (%s); it is not looked up there",
             qPrintable(outside_text::cut(product->name(), 100)), qPrintable(outside_text::cut(product->appleIdentifier(), 40)));
    return false;
}

std::optional<SearchResult> StoreFrontRequests::searchResultForProduct(const StoreFront& storeFront,
                                                                       const ProductPtr& product) const {
    if (!hasStoreIdentifier(product)) return std::nullopt;
    QString text =
        makeRequest(storeFront, public_store::lookupUrl(m_storeBase, storeFront.countryCode(), product->appleIdentifier()),
                    std::chrono::seconds(10), QStringLiteral("Product Search"));
    if (text.isNull()) return std::nullopt;
    // JSON gives raw line feeds no meaning between tokens and forbids them inside strings, so
    // dropping them loses nothing. An escaped one is a backslash and an n, and stays.
    text.remove(QLatin1Char('\n'));
    const std::optional<QJsonValue> answer = parseJsonText(text.toUtf8());
    if (!answer) return std::nullopt;
    // Qt's conversions give an empty object or array for a value of another type or a missing key,
    // so an answer of the wrong shape ends in the isEmpty test below. That test must precede
    // first(), which needs a non-empty array.
    const QJsonArray results = answer->toObject().value(QStringLiteral("results")).toArray();
    if (results.isEmpty() || !results.first().isObject()) return std::nullopt;
    return SearchResult::searchResultWithDictionary(results.first().toObject().toVariantMap());
}

QString StoreFrontRequests::productPageContentsForProduct(const StoreFront& storeFront, const ProductPtr& product,
                                                          const QUrl& url) const {
    if (!hasStoreIdentifier(product)) return QString();
    // The identifier check above holds even when an address is passed in, as productPageForProduct
    // does for each redirect.
    const QUrl address = url.isEmpty() ? public_store::productPageUrl(m_storeBase, storeFront.countryCode(), product->isIBook(),
                                                                      product->appleIdentifier())
                                       : url;
    // Only the Mac app test picks the identity; a book differs in its address, not in the identity
    // it is asked with.
    const ITunesVersion& identity = product->isMacApp() ? ITunesVersion::macAppStoreVersionOne() : ITunesVersion::versionTen();
    // The null pointer stands where the review request passes wasForbidden, so a refusal is not
    // told apart here from other missing data.
    const QByteArray data = identity.dataFromUrl(address, storeFront, QStringLiteral("product"), nullptr);
    if (data.isNull()) return QString();
    platform::Error error;
    const QString text = EncodingHandler::stringWithData(data, &error);
    if (text.isNull())
        qWarning("Error while decoding product page for product: %s store: %s error: %s", qPrintable(product->name()),
                 qPrintable(storeFront.name()), qPrintable(error.debugString()));
    return text;
}

std::shared_ptr<ProductPage> StoreFrontRequests::productPageForProduct(const StoreFront& storeFront,
                                                                       const ProductPtr& product) const {
    QString contents = productPageContentsForProduct(storeFront, product);
    if (contents.isNull()) return nullptr;
    auto page = ProductPage::pageForProduct(product, &storeFront, contents);
    // Must stay the same address that productPageContentsForProduct builds for an empty url,
    // because the first relative redirect is resolved against it.
    QUrl current =
        public_store::productPageUrl(m_storeBase, storeFront.countryCode(), product->isIBook(), product->appleIdentifier());
    // One first fetch and up to 10 more make 11 at most. If the last page is still a redirect, it
    // is returned as it is, with isRedirect() true.
    for (int redirects = 0; page->isRedirect() && redirects < kMaxRedirects; ++redirects) {
        // A relative target takes the rest from the current address: from path /a/b, "c" leads to
        // /a/c. The check below needs this resolved form, since a relative target has no scheme of
        // its own.
        const QUrl next = current.resolved(QUrl(page->redirectUrlString()));
        // A redirect may not send the request to a file or another scheme.
        if (!public_store::isFetchableAddress(next)) {
            qWarning("Product page for %s redirects to an address that is not fetched: %s", qPrintable(product->name()),
                     qPrintable(page->redirectUrlString()));
            return nullptr;
        }
        contents = productPageContentsForProduct(storeFront, product, next);
        if (contents.isNull()) return nullptr;
        page = ProductPage::pageForProduct(product, &storeFront, contents);
        // Moves on with each hop, so the next relative target is resolved against the page that
        // named it.
        current = next;
    }
    return page;
}

QString StoreFrontRequests::reviewPageContentsForProduct(const StoreFront& storeFront, const ProductPtr& product, quint64 page,
                                                         bool* wasForbidden, bool* failed) const {
    // Both flags are cleared before the identifier check, so a product that is not asked about
    // yields null text with neither a refusal nor a failure reported.
    if (wasForbidden) *wasForbidden = false;
    if (failed) *failed = false;
    if (!hasStoreIdentifier(product)) return QString();
    // This address takes the store front's code(), where the lookup, product page and feed
    // addresses take countryCode().
    const QUrl url =
        public_store::reviewsPageUrl(m_storeBase, storeFront.code(), product->appleIdentifier(), product->isIBook(), page);
    const QByteArray data =
        ITunesVersion::versionTen().dataFromUrl(url, storeFront, QStringLiteral("review"), wasForbidden, failed);
    if (data.isNull()) return QString();
    platform::Error error;
    const QString text = EncodingHandler::stringWithData(data, &error);
    if (text.isNull())
        qWarning("Error while decoding review page for product: %s store: %s pageNumber: %llu error: %s",
                 qPrintable(product->name()), qPrintable(storeFront.name()), static_cast<unsigned long long>(page),
                 qPrintable(error.debugString()));
    return text;
}

QString StoreFrontRequests::reviewPageRSSContentsForProduct(const StoreFront& storeFront, const ProductPtr& product, quint64 page,
                                                            bool* wasForbidden, bool* failed) const {
    // The feed reports no refusal here: a 403 is logged by the fetch and gives no text.
    if (wasForbidden) *wasForbidden = false;
    // Cleared here because makeRequest, which sets it otherwise, is not reached for a product
    // without a usable identifier.
    if (failed) *failed = false;
    if (!hasStoreIdentifier(product)) return QString();
    return makeRequest(storeFront,
                       public_store::reviewFeedUrl(m_storeBase, storeFront.countryCode(), product->appleIdentifier(), page),
                       std::chrono::seconds(60), QStringLiteral("Review Page Request"), failed);
}

std::shared_ptr<ReviewPage> StoreFrontRequests::reviewPageForProduct(const StoreFront& storeFront, const ProductPtr& product,
                                                                     quint64 page, bool useRSS) const {
    bool forbidden = false;
    bool failed = false;
    const QString contents = useRSS ? reviewPageRSSContentsForProduct(storeFront, product, page, &forbidden, &failed)
                                    : reviewPageContentsForProduct(storeFront, product, page, &forbidden, &failed);
    // Called even when the contents are null, because the two flags reach the caller on the page
    // object. This relies on getting a page back for null text as well.
    auto reviewPage = ReviewPage::reviewPageWithContents(contents, product, &storeFront, page, useRSS);
    reviewPage->setWasForbidden(forbidden);
    reviewPage->setFetchFailed(failed);
    return reviewPage;
}
