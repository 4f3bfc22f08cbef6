/*
 * Adds lists of numbers into one decimal. For variants the first element picks a decimal or a
 * double total, and a helper brings every element to that type; the typed overloads need no such
 * choice.
 */
#include "common/money/decimal_sum.h"

#include "platform/foundation/variant_number.h"

using platform::Decimal;

namespace {

using platform::NumberKind;

bool isDecimal(const QVariant& value) { return platform::numberKind(value) == NumberKind::Decimal; }

// Booleans add as 0 and 1; what is no number adds nothing.
double doubleValue(const QVariant& value) {
    if (isDecimal(value)) return value.value<Decimal>().toDouble();
    return platform::isNumber(value) ? value.toDouble() : 0.0;
}

Decimal decimalValue(const QVariant& value) { return platform::decimalOfNumber(value).value_or(Decimal()); }

}  // namespace

Decimal tvk_sum(const QVariantList& numbers) {
    // Only the first element is tested: an invalid value followed by 5 sums to 0.
    if (numbers.isEmpty() || !platform::isNumber(numbers.first())) return Decimal();
    if (isDecimal(numbers.first())) {
        Decimal total;
        for (const QVariant& value : numbers) total = total.plus(decimalValue(value), platform::RoundingMode::Bankers);
        return total;
    }
    double total = 0.0;
    // Binary rounding stays in this total: doubles 0.1 and 0.2 add to slightly more than 0.3
    // before the conversion to decimal.
    for (const QVariant& value : numbers) total += doubleValue(value);
    return Decimal::fromDouble(total);
}

Decimal tvk_sum(const QList<std::optional<Decimal>>& numbers) {
    Decimal total;
    for (const auto& value : numbers)
        if (value) total = total.plus(*value, platform::RoundingMode::Bankers);
    return total;
}

Decimal tvk_sum(const QList<Decimal>& numbers) { return Decimal::sum(numbers); }
