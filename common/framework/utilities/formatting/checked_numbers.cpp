/*
 * Turns loosely typed values into 64-bit integers and dates, testing the range before the
 * conversion, because casting a double that does not fit an integer type is undefined in C++. The
 * JSON integer overload turns its value into a variant and leaves the decision to the variant
 * overload; the JSON date overload hands its double to the seconds overload.
 */
#include "common/framework/utilities/formatting/checked_numbers.h"

#include <cmath>
#include <limits>

namespace {

// 2^63: the first double above the int64 range (int64's maximum itself is no double).
constexpr double kInt64Bound = 9223372036854775808.0;

// 0001-01-01 and 9999-12-31 23:59:59 UTC in seconds since 1970.
constexpr double kFirstSeconds = -62135596800.0;
// Both ends are accepted, but a fraction past this one, such as 253402300799.5, is refused.
constexpr double kLastSeconds = 253402300799.0;

}  // namespace

std::optional<qint64> kxf_checkedInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return value.toLongLong();
        case QMetaType::ULongLong:
            // Tested while still unsigned: 2^63 would turn negative once converted.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
            return value.toLongLong();
        case QMetaType::Double: {
            const double d = value.toDouble();
            // The bounds differ because -2^63 is itself an int64 while 2^63 is not. 2.5 fails the
            // floor test, 1e30 passes it and fails the upper bound.
            if (!std::isfinite(d) || d != std::floor(d) || d < -kInt64Bound || d >= kInt64Bound) return std::nullopt;
            return qint64(d);
        }
        case QMetaType::QString: {
            bool ok = false;
            // Stricter than the double case: the text "2.0" gives nothing, though the double 2.0
            // gives 2.
            const qint64 n = value.toString().trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(n) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<qint64> kxf_checkedInteger(const QJsonValue& value) {
    if (!value.isDouble() && !value.isString()) return std::nullopt;
    // A JSON integer arrives as a 64-bit integer variant, any other number as a double.
    return kxf_checkedInteger(value.toVariant());
}

std::optional<platform::Date> kxf_checkedDateFromUnixSeconds(double seconds) {
    // NaN compares false with both bounds, so only the finite test stops it.
    if (!std::isfinite(seconds) || seconds < kFirstSeconds || seconds > kLastSeconds) return std::nullopt;
    return platform::Date::fromUnixSeconds(seconds);
}

std::optional<platform::Date> kxf_checkedDateFromUnixSeconds(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    return kxf_checkedDateFromUnixSeconds(value.toDouble());
}
