#pragma once
// Whether a value holds a number, and of which kind: the one answer the store,
// the user defaults, the analytics and the kit all read, so a value that is a
// number to one of them is a number to all of them.
//
// Every integer type of any width counts (the character types char, signed and
// unsigned char, char16_t and char32_t included, as their code), floats and
// doubles, the Decimal, and booleans as a kind of their own. QChar, texts
// holding digits and the null placeholder are not numbers.
//
// decimalOfNumber is the one way a value becomes a decimal, by the same test.

#include "platform/foundation/decimal.h"

#include <QVariant>

#include <optional>

namespace platform {

enum class NumberKind { None, Boolean, Integer, Floating, Decimal };

NumberKind numberKind(const QVariant& value);

// Any kind of number, a boolean included.
inline bool isNumber(const QVariant& value) { return numberKind(value) != NumberKind::None; }
// An integer type of any width; a boolean is not one.
inline bool isInteger(const QVariant& value) { return numberKind(value) == NumberKind::Integer; }
// An integer type without a sign (read it with toULongLong, never toLongLong).
bool isUnsignedInteger(const QVariant& value);

// A number as an exact decimal: an integer of any width exactly, a boolean as 0
// or 1, a float or double through its shortest text (so 12.34 is exactly 12.34),
// a decimal as it is. A floating NaN or infinity gives the NaN decimal, so what
// is not a number never turns into one. A value that is no number (missing, the
// null placeholder, any text) gives nullopt; whether that counts as 0 is the
// caller's choice.
std::optional<Decimal> decimalOfNumber(const QVariant& value);

}  // namespace platform
