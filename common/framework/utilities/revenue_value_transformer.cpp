/*
 * Turns an optional number or a decimal text into currency text through the shared formatter, with
 * a dash for a missing, unparsable or zero amount.
 */
#include "common/framework/utilities/revenue_value_transformer.h"

#include "common/framework/utilities/formatters.h"

namespace {
const QString kNoAmount = QStringLiteral("-");
}

QString RevenueValueTransformer::transformedValue(std::optional<double> value) {
    if (!value || *value == 0.0) return kNoAmount;
    return Formatters::sharedCurrencyFormatter().stringFromDouble(*value);
}

QString RevenueValueTransformer::transformedValue(const QString& decimalText) {
    bool ok = false;
    // The double serves only the checks; the formatter is handed the original text.
    const double value = decimalText.toDouble(&ok);
    if (!ok || value == 0.0) return kNoAmount;
    const QString text = Formatters::sharedCurrencyFormatter().stringFromDecimalText(decimalText);
    return text.isNull() ? kNoAmount : text;
}
