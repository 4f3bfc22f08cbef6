#include "desktop/modules/details/details_query.h"

#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/store/predicate.h"

TVKDetailsTotals tvk_detailsTotals(const ManagedObjectContextPtr& context, const QList<std::shared_ptr<TVKProduct>>& products) {
    TVKDetailsTotals totals;
    if (!context || products.isEmpty()) return totals;
    QVariantList objects;
    for (const auto& product : products) objects.append(platform::objectVariant(product));
    if (const auto predicate = platform::store::Predicate::parse(QStringLiteral("product IN %@"), {QVariant(objects)})) {
        const auto revenue =
            tvk_aggregate(QStringLiteral("TVKProductTotals"), QStringLiteral("sum:"), context,
                          QStringLiteral("totalRevenueWithIAds"), platform::store::AttributeType::Decimal, *predicate);
        if (revenue && revenue->isValid())
            totals.revenue = revenue->metaType() == QMetaType::fromType<platform::Decimal>()
                                 ? revenue->value<platform::Decimal>()
                                 : platform::Decimal::fromString(revenue->toString());
        const auto units = tvk_aggregate(QStringLiteral("TVKProductTotals"), QStringLiteral("sum:"), context,
                                         QStringLiteral("totalUnits"), platform::store::AttributeType::Integer, *predicate);
        if (units && units->isValid()) totals.units = units->toLongLong();
    }
    for (const auto& product : products) totals.reviewCount += product->reviews().size();
    return totals;
}
