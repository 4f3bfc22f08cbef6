/*
 * Decides from a QVariant's type alone, not its content, whether it is a number and of which kind,
 * and turns numbers into decimals. numberKind() is the gate: decimalOfNumber() switches on its
 * answer and then picks a conversion that suits the type, with separate paths for unsigned
 * integers and floats.
 */
#include "platform/foundation/variant_number.h"

#include <charconv>
#include <cmath>

namespace platform {

NumberKind numberKind(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return NumberKind::Boolean;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Char16:
        case QMetaType::Char32:
            return NumberKind::Integer;
        case QMetaType::Double:
        case QMetaType::Float:
            return NumberKind::Floating;
        default:
            break;
    }
    // Decimal has no built-in type id to use as a case label, so it is recognized by its meta
    // type; an invalid value ends up here too and gives None.
    return value.metaType() == QMetaType::fromType<Decimal>() ? NumberKind::Decimal : NumberKind::None;
}

bool isUnsignedInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::Char16:
        case QMetaType::Char32:
            return true;
        default:
            return false;
    }
}

namespace {

// QVariant converts neither char16_t nor char32_t with toULongLong (it answers 0).
quint64 unsignedValueOf(const QVariant& value) {
    if (value.typeId() == QMetaType::Char16) return value.value<char16_t>();
    if (value.typeId() == QMetaType::Char32) return value.value<char32_t>();
    return value.toULongLong();
}

// A float's own shortest text: through a double, 0.1f would read 0.100000001490116.
Decimal decimalOfShortestFloat(float value) {
    // std::to_chars would write infinities and not-a-number as words, so these leave early.
    if (!std::isfinite(value)) return Decimal::notANumber();
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return Decimal::notANumber();
    // to_chars adds no terminating zero, so the length comes from result.ptr: 0.1f fills three
    // characters, 0.1.
    return Decimal::fromString(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

std::optional<Decimal> decimalOfNumber(const QVariant& value) {
    switch (numberKind(value)) {
        case NumberKind::Boolean:
            return Decimal::fromInt64(value.toBool() ? 1 : 0);
        case NumberKind::Integer:
            // A signed 64-bit integer stops at 9223372036854775807, so 18446744073709551615 must
            // take the unsigned path to keep its value.
            if (isUnsignedInteger(value)) return Decimal::fromParts(false, unsignedValueOf(value), 0);
            return Decimal::fromInt64(value.toLongLong());
        case NumberKind::Floating:
            if (value.typeId() == QMetaType::Float) return decimalOfShortestFloat(value.toFloat());
            return Decimal::fromDouble(value.toDouble());
        case NumberKind::Decimal:
            return value.value<Decimal>();
        case NumberKind::None:
            break;
    }
    return std::nullopt;
}

}  // namespace platform
