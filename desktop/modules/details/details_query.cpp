/*
 * Builds one predicate over the given products and uses it twice, to sum their cached totals and
 * to count their reviews.
 */
#include "desktop/modules/details/details_query.h"

#include "desktop/modules/common/product_totals_sum.h"

#include "common/model/tvk_product.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/store/predicate.h"

TVKDetailsTotals tvk_detailsTotals(const ManagedObjectContextPtr& context, const QList<std::shared_ptr<TVKProduct>>& products) {
    TVKDetailsTotals totals;
    if (!context || products.isEmpty()) return totals;
    QVariantList objects;
    for (const auto& product : products) objects.append(platform::objectVariant(product));
    if (const auto predicate = platform::store::Predicate::parse(QStringLiteral("product IN %@"), {QVariant(objects)})) {
        const TVKProductTotalsSum sum = tvk_sumProductTotals(context, *predicate);
        // A sum or count that comes back without a value is taken as zero, and if the predicate
        // cannot be parsed the figures keep their initial values, so callers get no sign of a
        // failure.
        totals.revenue = sum.revenue.value_or(platform::Decimal());
        totals.units = sum.units.value_or(0);
        // One count for the whole group: reading each product's reviews would ask the
        // store once per product.
        totals.reviewCount = qint64(tvk_countInContext(QStringLiteral("TVKReview"), context, *predicate).value_or(0));
    }
    return totals;
}
