/*
 * Reads values out of a lookup result's key/value map and copies them into model objects. The
 * readers go through one text conversion that keeps a missing value (null string) apart from a
 * present one. Both update methods set their text fields first and fetch the artwork last, so a
 * missing or failed picture costs only the icon.
 */
#include "common/services/public_store/search_result.h"

#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "common/services/public_store/public_store.h"

namespace {

// A missing or null value gives a null string, not merely an empty one; iconUrlString() and
// updateCompetitiveProduct() test isNull() and rely on this.
QString textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    return value.toString();
}

}  // namespace

QString SearchResult::name() const { return textOf(m_resultData.value(QStringLiteral("trackName"))); }

QStringList SearchResult::genres() const {
    QStringList result;
    const QVariant value = m_resultData.value(QStringLiteral("genreIds"));
    if (value.isNull()) return result;
    for (const QVariant& genre : value.toList()) {
        const QString text = textOf(genre);
        if (!text.isEmpty()) result.append(text);
    }
    return result;
}

QString SearchResult::iconUrlString() const {
    // Largest picture first. A key that is present with empty text still ends the search, and the
    // callers then skip the download.
    for (const char* key : {"artworkUrl512", "artworkUrl100", "artworkUrl60"}) {
        const QString url = textOf(m_resultData.value(QLatin1String(key)));
        if (!url.isNull()) return url;
    }
    return QString();
}

void SearchResult::updateProduct(const std::shared_ptr<TVKProduct>& product) const {
    if (!product) return;
    const QStringList genreIds = genres();
    if (!genreIds.isEmpty()) product->setGenres(genreIds.join(QLatin1Char(',')));
    const QString icon = iconUrlString();
    if (icon.isEmpty()) return;
    const QByteArray data = public_store::fetchImageData(icon);
    // An empty download leaves the icon the product already has.
    if (!data.isEmpty()) product->setIconData(data);
}

void SearchResult::updateCompetitiveProduct(const std::shared_ptr<TVKCompetitiveProduct>& product) const {
    if (!product) return;
    const QString productName = name();
    if (!productName.isNull()) product->setName(productName);
    const QString icon = iconUrlString();
    if (icon.isEmpty()) return;
    const QByteArray data = public_store::fetchImageData(icon);
    if (!data.isEmpty()) product->setIconData(data);
}
