/*
 * Shows a missing or zero amount as a dash and passes other amounts to the shared currency
 * formatter; decimal text is parsed first and then follows the decimal overload.
 */
#include "shelf/common/framework/utilities/formatting/revenue_value_transformer.h"

#include "common/framework/utilities/formatting/formatters.h"

namespace {
const QString kNoAmount = QStringLiteral("-");
}

QString RevenueValueTransformer::transformedValue(std::optional<double> value) {
    // Negative zero also equals 0.0 and gives the dash; 0.001 does not and is formatted.
    if (!value || *value == 0.0) return kNoAmount;
    return Formatters::sharedCurrencyFormatter().stringFromDouble(*value);
}

QString RevenueValueTransformer::transformedValue(const QString& decimalText) {
    return transformedValue(platform::Decimal::fromString(QStringView(decimalText).trimmed()));
}

QString RevenueValueTransformer::transformedValue(const platform::Decimal& value) {
    if (value.isNaN() || value.isZero()) return kNoAmount;
    const QString text = Formatters::sharedCurrencyFormatter().stringFromDecimal(value);
    return text.isNull() ? kNoAmount : text;
}
