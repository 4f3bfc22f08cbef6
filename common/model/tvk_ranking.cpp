// The behaviour of the ranking rows: TVKRanking, TVKAppRanking and its day and hour
// rows, and the competitors' day and hour rows (one source for the hierarchy).

#include "common/model/tvk_ranking.h"

#include "common/framework/utilities/errors/kx_exception.h"
#include "common/model/tvk_app_ranking.h"
#include "common/model/tvk_app_ranking_day.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_competitive_ranking_day.h"
#include "common/model/tvk_competitive_ranking_hour.h"
#include "common/model/tvk_product.h"
#include "common/catalogue/product_category.h"
#include "common/catalogue/store_front.h"

#include <QHash>

namespace {

// These texts are both the values handed out as chart kinds and the keys of the id table below, so
// a changed spelling changes lookups and series identities together.
const QString kFree = QStringLiteral("Free");
const QString kPaid = QStringLiteral("Paid");
const QString kTopGrossing = QStringLiteral("Top Grossing");

// How a log line shows a value the row lacks.
const QString kAbsent = QStringLiteral("(null)");

// Only a null text becomes the marker; an empty but non-null text is shown as empty.
QString textOrAbsent(const QString& text) { return text.isNull() ? kAbsent : text; }
// The number 0 is a value and prints as "0"; only an absent number becomes the marker.
QString numberOrAbsent(std::optional<qint64> number) { return number ? QString::number(*number) : kAbsent; }

}  // namespace

// --- TVKRanking ---

const QStringList& TVKRanking::appRankingSaleTypes() {
    static const QStringList types{kFree, kPaid, kTopGrossing};
    return types;
}

// Both lookups match the exact spelling. An unknown platform yields an empty inner table and an
// unknown kind a null text, so neither needs a check: "iPad" with "Paid" gives "47", while "iBook"
// with "Top Grossing" gives a null text.
QString TVKRanking::popIdForSaleType(const QString& saleType, const QString& appType) {
    // Platform, then chart kind. The Mac charts use the iPhone ids.
    static const QHash<QString, QHash<QString, QString>> ids = [] {
        const QHash<QString, QString> phone{
            {kFree, QStringLiteral("27")}, {kPaid, QStringLiteral("30")}, {kTopGrossing, QStringLiteral("38")}};
        return QHash<QString, QHash<QString, QString>>{
            {QStringLiteral("Mac"), phone},
            {QStringLiteral("iPhone"), phone},
            {QStringLiteral("iPad"),
             {{kFree, QStringLiteral("44")}, {kPaid, QStringLiteral("47")}, {kTopGrossing, QStringLiteral("46")}}},
            {QStringLiteral("iBook"),
             {{kFree, QStringLiteral("42")},
              {kPaid, QStringLiteral("43")},
              {QStringLiteral("NYT Non-Fiction"), QStringLiteral("48")},
              {QStringLiteral("NYT Fiction"), QStringLiteral("49")}}},
        };
    }();
    return ids.value(appType).value(saleType);
}

// The platform word may stand anywhere in the list type, in any letter case. Text that names none
// of the three, the empty text included, counts as iPhone.
QString TVKRanking::appTypeForListType(const QString& listType) {
    // In this order: a list type naming both the Mac and the iPad is a Mac chart.
    const QString lower = listType.toLower();
    if (lower.contains(QStringLiteral("mac"))) return QStringLiteral("Mac");
    if (lower.contains(QStringLiteral("ipad"))) return QStringLiteral("iPad");
    if (lower.contains(QStringLiteral("ebook"))) return QStringLiteral("iBook");
    return QStringLiteral("iPhone");
}

// Unlike the platform, the kind is read only from the beginning of the text: "paidIpad" is Paid,
// but a text with "paid" further in falls through to Top Grossing. The two NYT kinds of the id
// table are not produced here.
QString TVKRanking::saleTypeForListType(const QString& listType) {
    const QString lower = listType.toLower();
    if (lower.startsWith(QStringLiteral("paid"))) return kPaid;
    if (lower.startsWith(QStringLiteral("free"))) return kFree;
    return kTopGrossing;
}

QString TVKRanking::rankingIdFor(const QString& productUri, const QString& categoryName, const QString& appType,
                                 const QString& saleType, std::optional<qint64> countryIdentifier) {
    // One arg call fills all five places in a single pass, so a percent sign in a category name is
    // not taken for a place marker. With no product, category "Games", "iPad", "Free" and country
    // 7 the result is "(null) - Games – iPad – Free – 7". Changing a separator or the order
    // changes the identity of each series.
    return QStringLiteral("%1 - %2 \u2013 %3 \u2013 %4 \u2013 %5")
        .arg(textOrAbsent(productUri), textOrAbsent(categoryName), textOrAbsent(appType), textOrAbsent(saleType),
             numberOrAbsent(countryIdentifier));
}

// The country is tested before it is dereferenced; a row without one has no store front, and the
// name and country code built on this then come out as null texts.
const StoreFront* TVKRanking::storeFront() const {
    const auto country = countryIdentifier();
    return country ? StoreFront::storeFrontForCountryIdentifier(*country) : nullptr;
}

QString TVKRanking::storeFrontName() const {
    const StoreFront* front = storeFront();
    return front ? front->name() : QString();
}

QString TVKRanking::storeFrontCountryCode() const {
    const StoreFront* front = storeFront();
    return front ? front->countryCode() : QString();
}

// A category is looked up by genre and platform together, so the same genre id may answer
// differently for another appType. A row with a null or empty genre skips the lookup.
const ProductCategory* TVKRanking::productCategory() const {
    const QString genre = genreId();
    if (genre.isEmpty()) return nullptr;
    return ProductCategory::categoryForId(genre, appType());
}

// The null text for an unknown category matters to rankingId, which writes it as "(null)"; an
// empty text would leave a blank there instead.
QString TVKRanking::categoryName() const {
    const ProductCategory* category = productCategory();
    return category ? category->name() : QString();
}

// The title depends on genre, platform and chart kind; the dependency list in
// keyPathsForValuesAffectingKey has to name the same three.
QString TVKRanking::displayName() const {
    const ProductCategory* category = productCategory();
    return category ? category->displayNameForAppType(appType(), saleType()) : QString();
}

// rankingId calls this through virtual dispatch, so a subclass without its own productId throws
// from rankingId as well.
platform::store::ObjectId TVKRanking::productId() const {
    throw KXException(QStringLiteral("TVKRanking::productId"), QStringLiteral("Product id must be implemented by subclasses"));
}

// A null object id is turned into a null text without asking it for a URI, and so appears as
// "(null)" in the identity.
QString TVKRanking::rankingId() const {
    const platform::store::ObjectId product = productId();
    return rankingIdFor(product.isNull() ? QString() : product.uriRepresentation(), categoryName(), appType(), saleType(),
                        countryIdentifier());
}

// Names the stored values each derived key is computed from, so that a change of one counts as a
// change of the derived value. When a getter above starts to read another stored value, that value
// belongs in its list here. Other keys go on to the base class.
QStringList TVKRanking::keyPathsForValuesAffectingKey(const QString& key) const {
    if (key == QLatin1String("displayName"))
        return {QStringLiteral("genreId"), QStringLiteral("saleType"), QStringLiteral("appType")};
    if (key == QLatin1String("storeFront") || key == QLatin1String("storeFrontName") ||
        key == QLatin1String("storeFrontCountryCode"))
        return {QStringLiteral("countryIdentifier")};
    if (key == QLatin1String("categoryName")) return {QStringLiteral("genreId"), QStringLiteral("appType")};
    return TVKRankingBase::keyPathsForValuesAffectingKey(key);
}

// --- TVKAppRanking ---

QString TVKAppRanking::productName() const {
    // The product's shown name: the name the user gave it, else the store's.
    const auto ranked = product();
    if (!ranked) return QString();
    // The test is for empty rather than null, so a shown name that is blank gives way to the
    // store's name too.
    const QString shown = ranked->displayName();
    return shown.isEmpty() ? ranked->name() : shown;
}

// A row whose product relation is not set answers a null id, which rankingId accepts.
platform::store::ObjectId TVKAppRanking::productId() const {
    const auto ranked = product();
    return ranked ? ranked->objectId() : platform::store::ObjectId();
}

// Genre and platform are listed for rankingId because the category name inside it is derived from
// them. The key is handled at this level, where the product relation that supplies the id is
// known.
QStringList TVKAppRanking::keyPathsForValuesAffectingKey(const QString& key) const {
    if (key == QLatin1String("rankingId"))
        return {QStringLiteral("product"), QStringLiteral("genreId"), QStringLiteral("saleType"), QStringLiteral("appType"),
                QStringLiteral("countryIdentifier")};
    if (key == QLatin1String("productName")) return {QStringLiteral("product")};
    return TVKAppRankingBase::keyPathsForValuesAffectingKey(key);
}

// --- Day and hour rows ---

QString TVKAppRankingDay::description() const {
    // All ten texts go in through one arg call, so text inside a product name is not expanded
    // again. "%10" is read as place ten, not as "%1" followed by a 0; the order of the arguments
    // must follow the numbers.
    return QStringLiteral(
               "AppRanking -> productName: %1 appType: %2 genreId: %3 categoryName: %4 saleType: %5 "
               "storeFront: %6 max rank: %7 median rank: %8 min rank: %9 objectDescription: %10")
        .arg(textOrAbsent(productName()), textOrAbsent(appType()), textOrAbsent(genreId()), textOrAbsent(categoryName()),
             textOrAbsent(saleType()), textOrAbsent(storeFrontName()), numberOrAbsent(maxRank()), numberOrAbsent(medianRank()),
             numberOrAbsent(minRank()), TVKAppRankingDayBase::description());
}

// An hour row carries a single rank where a day row has a highest, median and lowest one, hence
// eight places instead of ten.
QString TVKAppRankingHour::description() const {
    return QStringLiteral(
               "AppRanking -> productName: %1 appType: %2 genreId: %3 categoryName: %4 saleType: %5 "
               "storeFront: %6 rank: %7 objectDescription: %8")
        .arg(textOrAbsent(productName()), textOrAbsent(appType()), textOrAbsent(genreId()), textOrAbsent(categoryName()),
             textOrAbsent(saleType()), textOrAbsent(storeFrontName()), numberOrAbsent(rank()),
             TVKAppRankingHourBase::description());
}

// The competitor's id takes the place of the product's in the inherited rankingId; without a
// competitor it is a null id.
platform::store::ObjectId TVKCompetitiveRankingDay::productId() const {
    const auto competitor = competitiveProduct();
    return competitor ? competitor->objectId() : platform::store::ObjectId();
}

// Same rule as for the day row, so day and hour rows of one competitor and chart share one
// rankingId.
platform::store::ObjectId TVKCompetitiveRankingHour::productId() const {
    const auto competitor = competitiveProduct();
    return competitor ? competitor->objectId() : platform::store::ObjectId();
}
