/*
 * Runs two store aggregates over the same predicate, one decimal and one integer, and fills each
 * figure on its own, so one can be present while the other is none.
 */
#include "desktop/modules/common/product_totals_sum.h"

#include "platform/foundation/variant_number.h"
#include "platform/store/predicate.h"

TVKProductTotalsSum tvk_sumProductTotals(const ManagedObjectContextPtr& context, const platform::store::Predicate& totals,
                                         const QString& revenueKey, const QString& unitsKey) {
    TVKProductTotalsSum sum;
    if (!context) return sum;
    const QString entity = QStringLiteral("TVKProductTotals");
    const QString function = QStringLiteral("sum:");
    if (const auto revenue =
            tvk_aggregate(entity, function, context, revenueKey, platform::store::AttributeType::Decimal, totals))
        sum.revenue = platform::decimalOfNumber(*revenue);
    const auto units = tvk_aggregate(entity, function, context, unitsKey, platform::store::AttributeType::Integer, totals);
    // An invalid variant would become 0 in toLongLong(); the check keeps "nothing summed" apart
    // from a real sum of 0.
    if (units && units->isValid()) sum.units = units->toLongLong();
    return sum;
}
