#pragma once
// The TVKRanking entity class: one position of a product in one store chart (country,
// category, platform, chart kind) at one hour or on one day. Its stored values are read
// and set through the generated TVKRankingBase; the chart vocabulary and the derived
// names of a row are here.

#include "common/model/entities/tvk_ranking_base.h"

#include "platform/store/object_id.h"

#include <QStringList>

#include <optional>

class ProductCategory;
class StoreFront;

class TVKRanking : public TVKRankingBase {
public:
    // "Free", "Paid", "Top Grossing".
    static const QStringList& appRankingSaleTypes();
    // The store's chart list id of a chart kind on a platform ("27" for free iPhone
    // apps); a null text for a combination without a chart.
    static QString popIdForSaleType(const QString& saleType, const QString& appType);
    // The platform ("Mac", "iPad", "iBook", else "iPhone") and the chart kind ("Paid",
    // "Free", else "Top Grossing") of a list type of the ranking server.
    static QString appTypeForListType(const QString& listType);
    static QString saleTypeForListType(const QString& listType);

    // The series identity "<product uri> - <category> – <platform> – <kind> – <country>"
    // (the first separator a hyphen, the others en dashes). An absent value is written
    // "(null)"; the analytics' ranking summaries build their identity with this same
    // function so that rows and summaries of one series match.
    static QString rankingIdFor(const QString& productUri, const QString& categoryName, const QString& appType,
                                const QString& saleType, std::optional<qint64> countryIdentifier);

    // Derived from the stored values; none (null) for a country or category the
    // store catalogue does not know.
    const StoreFront* storeFront() const;
    QString storeFrontName() const;
    QString storeFrontCountryCode() const;
    const ProductCategory* productCategory() const;
    QString categoryName() const;
    // The chart's title ("Games – iPad – Free", "Top Paid – iPhone").
    QString displayName() const;

    // The ranked product's (or competitor's) object id. Every stored ranking entity
    // answers it; the abstract class itself throws KXException.
    virtual platform::store::ObjectId productId() const;
    QString rankingId() const;

protected:
    TVKRanking() = default;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;
};
