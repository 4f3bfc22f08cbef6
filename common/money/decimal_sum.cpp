#include "common/money/decimal_sum.h"

using platform::Decimal;

namespace {

bool isDecimal(const QVariant& value) { return value.metaType() == QMetaType::fromType<Decimal>(); }

bool isIntegral(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

Decimal decimalValue(const QVariant& value) {
    if (isDecimal(value)) return value.value<Decimal>();
    if (value.metaType().id() == QMetaType::ULongLong) {
        const qulonglong n = value.toULongLong();
        return Decimal::fromParts(false, n, 0);
    }
    if (isIntegral(value)) return Decimal::fromInt64(value.toLongLong());
    if (isFloating(value)) return Decimal::fromDouble(value.toDouble());
    return Decimal();
}

double doubleValue(const QVariant& value) {
    if (isDecimal(value)) return value.value<Decimal>().toDouble();
    if (isIntegral(value) || isFloating(value)) return value.toDouble();
    return 0.0;
}

}  // namespace

bool tvk_isNumber(const QVariant& value) { return isDecimal(value) || isIntegral(value) || isFloating(value); }

Decimal tvk_sum(const QVariantList& numbers) {
    if (numbers.isEmpty() || !tvk_isNumber(numbers.first())) return Decimal();
    if (isDecimal(numbers.first())) {
        Decimal total;
        for (const QVariant& value : numbers) total = total.plus(decimalValue(value), platform::RoundingMode::Bankers);
        return total;
    }
    double total = 0.0;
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
