/*
 * Reads a downloaded page for the address of its artwork and can then load that picture into a
 * product. The constructor does all the reading: it looks for a redirect answer first, and only a
 * page that is none goes through the HTML parser. A page therefore ends with a redirect, with an
 * artwork address, or with neither, and this does not change afterwards.
 */
#include "common/services/public_store/product_page.h"

#include "common/model/tvk_product.h"
#include "common/services/public_store/public_store.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/xml_document.h"

namespace {

// The text after `key` up to the next "</string>", from `from`; null when absent.
QString valueAfter(const QString& text, const QString& key, qsizetype from, qsizetype* end = nullptr) {
    // A key without a closing tag after it counts as absent too. The end position is written only
    // on success, and points at the closing tag so that a further search can go on from there.
    const qsizetype at = text.indexOf(key, from);
    if (at < 0) return QString();
    const qsizetype start = at + key.size();
    const qsizetype stop = text.indexOf(QStringLiteral("</string>"), start);
    if (stop < 0) return QString();
    if (end) *end = stop;
    return text.mid(start, stop - start);
}

}  // namespace

ProductPage::ProductPage(std::shared_ptr<TVKProduct> product, const StoreFront* storeFront, const QString& contents)
    : m_product(std::move(product)), m_storeFront(storeFront), m_contents(contents) {
    if (m_contents.isEmpty()) return;
    readRedirect();
    if (!m_isRedirect) parsePageContents();
}

void ProductPage::readRedirect() {
    qsizetype end = 0;
    const QString kind = valueAfter(m_contents, QStringLiteral("kind</key><string>"), 0, &end);
    if (kind != QLatin1String("Goto")) return;
    // The search starts where the kind ended, so an address standing before the kind is not taken.
    // When none follows, the page is still a redirect, with a null address.
    const QString url = valueAfter(m_contents, QStringLiteral("url</key><string>"), end);
    m_isRedirect = true;
    m_redirectUrl = url;
}

void ProductPage::parsePageContents() {
    platform::Error error;
    const auto document = platform::XmlDocument::parseHtml(m_contents, &error);
    if (!document) {
        logImageError();
        return;
    }
    static const QString base = QStringLiteral("//div[contains(@class, 'product')]//img[@class='artwork']/@");
    // The first attribute with a usable value wins, so the plain "src" counts only when neither
    // swap attribute has one.
    for (const char* attribute : {"src-swap-high-dpi", "src-swap", "src"}) {
        const auto nodes = document->nodesForXPath(base + QLatin1String(attribute), {}, &error);
        // No list at all means that the query itself failed, which ends the search. An empty list
        // only moves on to the next attribute.
        if (!nodes) {
            qWarning("Error parsing product page for storeFront: %s product: %s appleIdentifier: %s error: %s",
                     m_storeFront ? qPrintable(m_storeFront->name()) : "(null)",
                     m_product ? qPrintable(m_product->nameToDisplay()) : "(null)",
                     m_product ? qPrintable(m_product->appleIdentifier()) : "(null)", qPrintable(error.debugString()));
            logImageError();
            return;
        }
        if (nodes->isEmpty()) continue;
        const QString text = nodes->first().stringValue();
        if (text.isEmpty()) continue;
        // The store's placeholder is no artwork.
        if (qstrcmp(attribute, "src") == 0 && text.endsWith(QLatin1String("images/p.png"))) continue;
        m_iconUrl = text;
        return;
    }
    logImageError();
}

void ProductPage::logImageError() const {
    if (!m_product) {
        qWarning("Counldn't find image in product page for a nil product.");
        return;
    }
    qWarning("Couldn't find image in product page for storeFront: %s product: %s appleIdentifier: %s",
             m_storeFront ? qPrintable(m_storeFront->name()) : "(null)", qPrintable(m_product->nameToDisplay()),
             qPrintable(m_product->appleIdentifier()));
}

// The product to change is passed in; the one given to the constructor serves only the log. A
// redirect has no artwork address, so nothing is fetched for it. The download blocks the calling
// thread, and the old icon stays when no bytes come back.
void ProductPage::updateProduct(const std::shared_ptr<TVKProduct>& product) const {
    if (!product || m_iconUrl.isEmpty()) return;
    const QByteArray data = public_store::fetchImageData(m_iconUrl);
    if (!data.isEmpty()) product->setIconData(data);
}
