/*
 * Serves the demonstration products from fixed data in place of the public store. Two tables are
 * made at first use and kept for the run: the store identifiers of the build setting, mapped in
 * both directions, and the canned reviews, keyed by product name. The identifier and genre lookups
 * return their argument when a table has no entry, so ordinary values pass through unchanged. The
 * update methods write genres, pictures, reviews and breakdowns into the products and their
 * contexts, and leave saving to the caller.
 */
#include "common/services/public_store/press_kit.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/public_store.h"
#include "common/catalogue/country_code_map.h"
#include "platform/foundation/bundle.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

#ifndef TARVEK_PRESS_ACCOUNT
#error "The press settings are set by the build"
#endif

namespace {

// The demonstration's reviews are filed under the United States store, whatever
// number the country table gives it.
qint64 pressCountryIdentifier() {
    // 840 is answered only when the table has no entry for "US". Reviews and breakdowns both take
    // their country from here, so they agree either way.
    const TVKCountry* country = CountryCodeMap::sharedCountryCodeMap().countryForCode(QStringLiteral("US"));
    return country ? country->identifier() : 840;
}

// Both directions are filled from the same pairs, so for distinct store identifiers one map undoes
// the other.
struct IdentifierMaps {
    QHash<QString, QString> toStore;
    QHash<QString, QString> toPress;
};

const IdentifierMaps& identifierMaps() {
    static const IdentifierMaps maps = [] {
        IdentifierMaps made;
        // Empty parts are dropped before counting, so "111,,222" makes 222 the second identifier,
        // "PRESS002". Identifiers after the third are ignored.
        const QStringList storeIds = QStringLiteral(TARVEK_PRESS_STORE_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < storeIds.size() && i < 3; ++i) {
            // The number is padded with zeros to three digits: i = 0 gives "PRESS001".
            // isPressProduct relies on this prefix.
            const QString press = QStringLiteral("PRESS%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            made.toStore.insert(press, storeIds[i].trimmed());
            made.toPress.insert(storeIds[i].trimmed(), press);
        }
        return made;
    }();
    return maps;
}

// The file is read once, at the first lookup. If it cannot be opened, the table stays empty for
// the rest of the run and the warning is logged once.
const QHash<QString, QList<PressKit::CannedReview>>& cannedReviews() {
    static const QHash<QString, QList<PressKit::CannedReview>> reviews = [] {
        QHash<QString, QList<PressKit::CannedReview>> made;
        QFile file(platform::pathInResources(QStringLiteral("press/PressReviews.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Press kit: the canned reviews cannot be read");
            return made;
        }
        // Text that is no JSON object gives an empty object here, and so no reviews.
        const QJsonObject products = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = products.begin(); it != products.end(); ++it)
            for (const QJsonValue& entry : it.value().toArray()) {
                const QJsonObject review = entry.toObject();
                // The index operator makes the list at a product's first review, and appending
                // keeps the order of the file. A "stars" value that is no whole number reads as 0.
                made[it.key()].append(
                    {review.value(QStringLiteral("title")).toString(), review.value(QStringLiteral("reviewer")).toString(),
                     qint64(review.value(QStringLiteral("stars")).toInt()), review.value(QStringLiteral("text")).toString()});
            }
        return made;
    }();
    return reviews;
}

}  // namespace

QString PressKit::pressAccountEmail() { return QStringLiteral(TARVEK_PRESS_ACCOUNT); }

// The e-mail is compared exactly, letter case included. A null account is not the press account.
bool PressKit::isPressAccount(const std::shared_ptr<TVKTarvekAccount>& account) {
    return account && account->email() == pressAccountEmail();
}

// Only the prefix is tested, case-sensitively, so a product counts as a press one even when its
// number has no entry in the identifier maps.
bool PressKit::isPressProduct(const ProductPtr& product) {
    return product && product->appleIdentifier().startsWith(QStringLiteral("PRESS"));
}

QString PressKit::appleIdentifierForPressProduct(const ProductPtr& product) {
    if (!product) return QString();
    const QString own = product->appleIdentifier();
    // A press identifier without a configured partner also comes back as it is: with two store
    // identifiers set, "PRESS003" stays "PRESS003".
    return identifierMaps().toStore.value(own, own);
}

QString PressKit::pressAppleIdentifierForRegularAppleIdentifier(const QString& appleIdentifier) {
    return identifierMaps().toPress.value(appleIdentifier, appleIdentifier);
}

// The table is applied once and not repeatedly: "7012" becomes "7015", and a genre that is not
// listed is returned unchanged.
QString PressKit::translateGenre(const QString& genreId) {
    static const QHash<QString, QString> genres{{QStringLiteral("7012"), QStringLiteral("7015")},
                                                {QStringLiteral("7003"), QStringLiteral("7017")},
                                                {QStringLiteral("6005"), QStringLiteral("6002")},
                                                {QStringLiteral("12013"), QStringLiteral("12011")}};
    return genres.value(genreId, genreId);
}

QString PressKit::iconURLStringForProductNamed(const QString& name) const {
    // A default QUrl is not valid, so a kit without a folder answers a null string, which makes
    // updateDataForProduct stop before any download.
    if (!m_iconBaseUrl.isValid()) return QString();
    QString file = name;
    file.replace(QLatin1Char(' '), QLatin1Char('+'));
    QString base = m_iconBaseUrl.toString();
    // The slash is added only when missing. A folder ending in "/press" and the name "My App" give
    // "/press/My+App.png".
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    // The name is one path segment; "+" stays as the folder names its files.
    return base + QString::fromLatin1(QUrl::toPercentEncoding(file, "+")) + QStringLiteral(".png");
}

QList<PressKit::CannedReview> PressKit::cannedReviewsForProductNamed(const QString& name) { return cannedReviews().value(name); }

// The genres are set before the picture is tried, so they change even when there is no folder or
// the download fails. The fetch blocks the calling thread, which is the one the product's context
// belongs to.
void PressKit::updateDataForProduct(const ProductPtr& product) const {
    if (!product) return;
    product->setGenres(pressGenres());
    const QString address = iconURLStringForProductNamed(product->name());
    if (address.isEmpty()) return;
    const QByteArray data = public_store::fetchImageData(address);
    if (!data.isEmpty()) product->setIconData(data);
}

void PressKit::updateIconsAndGenresForProducts(const QList<ProductPtr>& products) const {
    for (const ProductPtr& product : products) updateDataForProduct(product);
}

void PressKit::updateReviewsForProducts(const QList<ProductPtr>& products) const {
    for (const ProductPtr& product : products) {
        if (!product || !product->context()) continue;
        // Inserting takes a shared pointer to the context; holding it here also keeps the context
        // alive while the rows are made.
        const ManagedObjectContextPtr context = product->context()->shared_from_this();
        const QList<CannedReview> canned = cannedReviewsForProductNamed(product->name());
        std::array<qint64, 5> counts{};
        double sum = 0;
        // Taken once per product, so all its reviews carry the same moment.
        const platform::Date now = platform::Date::now();
        for (const CannedReview& entry : canned) {
            auto review = tvk_insertIntoContext<TVKReview>(context);
            if (!review) continue;
            // A copy, because replace changes the string in place and the entry belongs to a
            // constant list.
            QString title = entry.title;
            review->setProduct(product);
            review->setTitle(title.replace(QStringLiteral("%@"), product->name()));
            review->setReviewer(entry.reviewer);
            review->setStarRating(entry.stars);
            review->setText(entry.text);
            review->setCountryIdentifier(pressCountryIdentifier());
            review->setVersion(QStringLiteral("1.0"));
            review->setDateString(QStringLiteral("Jan 1st, 2013"));
            review->setDate(now);
            review->setDateDownloaded(now);
            review->setUserReviewId(QStringLiteral("1"));
            review->setUserProfileId(QStringLiteral("1"));
            review->setUserDSID(QStringLiteral("1"));
            review->setRead(false);
            // Guards the array, which has slots for one to five stars only: five stars go to index
            // 4, and a 0 from unreadable input is not counted at any level.
            if (entry.stars >= 1 && entry.stars <= 5) ++counts[size_t(entry.stars - 1)];
            sum += double(entry.stars);
        }
        // Without canned reviews there is no average, which also avoids dividing by zero. Reviews
        // of 5, 4 and 3 stars give 12 / 3 = 4.
        const std::optional<double> average =
            canned.isEmpty() ? std::nullopt : std::optional<double>(sum / double(canned.size()));
        // Both breakdown types receive the same figures, as the canned reviews are not split by
        // version.
        for (qint64 type : {0, 1}) {
            auto breakdown = tvk_insertIntoContext<TVKRatingsBreakdown>(context);
            if (!breakdown) continue;
            breakdown->setRatingsType(type);
            breakdown->setCountryIdentifier(pressCountryIdentifier());
            breakdown->setProduct(product);
            breakdown->setAverageRating(average);
            breakdown->setNumberOfRatings(qint64(canned.size()));
            // A star level that no review has is stored as no value, not as 0.
            const auto count = [&](int stars) {
                const qint64 n = counts[size_t(stars - 1)];
                return n > 0 ? std::optional<qint64>(n) : std::nullopt;
            };
            breakdown->setOneStarRatings(count(1));
            breakdown->setTwoStarRatings(count(2));
            breakdown->setThreeStarRatings(count(3));
            breakdown->setFourStarRatings(count(4));
            breakdown->setFiveStarRatings(count(5));
        }
        product->setStarRating(average);
    }
}
