#pragma once
// Decimal values as the store keeps them: platform::Decimal in memory, exact
// canonical text in the file (Decimal::toString: plain digits, an optional "-", an
// optional fraction without trailing zeros, no exponent, never "-0"; "NaN" for
// not-a-number). Equal values have equal texts, so SQL equality on the stored text
// is value equality.

#include "platform/foundation/decimal.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace platform::store {

// Canonical text of a decimal number text; nullopt when it is not one. Accepts
// "[+-]digits[.digits][e[+-]digits]" and "NaN".
std::optional<QString> canonicalDecimalText(QStringView text);

// Exact comparison of two decimal texts: <0, 0, >0; nullopt when either is NaN.
std::optional<int> compareDecimalTexts(QStringView a, QStringView b);

// Exact sum of two decimal texts (NaN when either is NaN).
QString addDecimalTexts(QStringView a, QStringView b);

// The canonical text of the value (Decimal::toString) written as ASCII into `out`
// without making a QString; its length. `out` holds kDecimalTextCapacity chars.
constexpr int kDecimalTextCapacity = 200;
int writeDecimalText(const Decimal& value, char* out);

QString decimalTextFromInteger(qint64 value);
QString decimalTextFromDouble(double value);

}  // namespace platform::store
