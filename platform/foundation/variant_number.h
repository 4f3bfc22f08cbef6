#pragma once
// Whether a value holds a number, and of which kind: the one answer the store,
// the user defaults, the analytics and the kit all read, so a value that is a
// number to one of them is a number to all of them.
//
// Every integer type of any width counts (the character types char, signed and
// unsigned char, char16_t and char32_t included, as their code), floats and
// doubles, the Decimal, and booleans as a kind of their own. QChar, texts
// holding digits and the null placeholder are not numbers.

#include <QVariant>

namespace platform {

enum class NumberKind { None, Boolean, Integer, Floating, Decimal };

NumberKind numberKind(const QVariant& value);

// Any kind of number, a boolean included.
inline bool isNumber(const QVariant& value) { return numberKind(value) != NumberKind::None; }
// An integer type of any width; a boolean is not one.
inline bool isInteger(const QVariant& value) { return numberKind(value) == NumberKind::Integer; }

}  // namespace platform
