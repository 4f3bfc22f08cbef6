#pragma once
// Writes an amount of money for display: "-" when there is no amount or it is
// exactly 0, otherwise the amount by the calling thread's shared currency
// formatter ("1,234.50", "-2.00"). One way only.
//
// An amount is a double (std::nullopt: no amount) or plain decimal text as the
// store keeps decimals (null or empty text: no amount), written exactly.

#include "platform/foundation/decimal.h"

#include <QString>

#include <optional>

class RevenueValueTransformer {
public:
    static bool allowsReverseTransformation() { return false; }

    static QString transformedValue(std::optional<double> value);
    // Decimal text that is not a number counts as no amount.
    static QString transformedValue(const QString& decimalText);
    // Not-a-number counts as no amount.
    static QString transformedValue(const platform::Decimal& value);
};
