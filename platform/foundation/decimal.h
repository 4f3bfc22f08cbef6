#pragma once
// An exact base-10 number: sign, coefficient of up to 38 significant digits and
// a power-of-ten exponent from -128 to 127. Every amount of money and every rate
// is one of these. Arithmetic is exact as long as a result fits in 38 digits and
// is rounded only beyond them, by the rounding mode the caller picks; there is
// never a double in between.
//
// Values:
// - A default-made Decimal is zero.
// - notANumber() is the "not a number" value: what a text that holds no number
//   reads as, what a division by zero or an exponent overflow gives. It
//   propagates through arithmetic. A result too small for the exponent range is
//   rounded at 10^-128 (and so may become zero) instead.
// - Equality and ordering are by numeric value (1.50 == 1.5, hashes alike).
//   NaN equals NaN and orders before every number, so decimals sort and serve
//   as keys; test isNaN() where "unordered" is meant.
// - Zero has no sign: -0 is 0.
//
// The object fits in 24 bytes with 8-byte alignment so QVariant keeps it inline.

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

enum class RoundingMode {
    Bankers,  // half to even
    Plain,  // half away from zero
};

class Decimal {
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    constexpr Decimal() noexcept = default;  // zero

    static Decimal notANumber() noexcept;
    static Decimal fromInt64(std::int64_t value) noexcept;
    // coefficient * 10^exponent, rounded to 38 digits by `mode` when wider.
    static Decimal fromParts(bool negative, unsigned __int128 coefficient, int exponent,
                             RoundingMode mode = RoundingMode::Bankers) noexcept;
    // Through the shortest text that reads back as the same double, so 0.1
    // becomes exactly 0.1. Infinities and NaN give NaN.
    static Decimal fromDouble(double value) noexcept;
    // Strict: [+-] digits [. digits] [(e|E) [+-] digits], at least one digit
    // before or after the point, nothing around it (no white space). Anything
    // else is NaN. More than 38 significant digits are rounded half to even.
    static Decimal fromString(QStringView text) noexcept;
    static Decimal fromString(std::string_view text) noexcept;

    bool isNaN() const noexcept { return m_nan; }
    bool isZero() const noexcept { return !m_nan && m_lo == 0 && m_hi == 0; }
    bool isNegative() const noexcept { return m_negative; }  // false for zero and NaN
    unsigned __int128 coefficient() const noexcept { return (static_cast<unsigned __int128>(m_hi) << 64) | m_lo; }
    int exponent() const noexcept { return m_exponent; }

    Decimal plus(const Decimal& other, RoundingMode mode = RoundingMode::Bankers) const noexcept;
    Decimal minus(const Decimal& other, RoundingMode mode = RoundingMode::Bankers) const noexcept;
    Decimal times(const Decimal& other, RoundingMode mode = RoundingMode::Bankers) const noexcept;
    // Division by zero gives NaN.
    Decimal dividedBy(const Decimal& other, RoundingMode mode = RoundingMode::Bankers) const noexcept;

    // Rounded to `scale` digits after the point (a negative scale rounds to
    // tens, hundreds...). A value with no more digits than that is unchanged.
    Decimal roundedToScale(int scale, RoundingMode mode = RoundingMode::Bankers) const noexcept;
    Decimal multipliedByPowerOf10(int power, RoundingMode mode = RoundingMode::Bankers) const noexcept;
    Decimal negated() const noexcept;
    Decimal abs() const noexcept;

    // Truncated toward zero; saturates at the int64 range; NaN gives 0.
    std::int64_t toInt64() const noexcept;
    // The nearest double; NaN gives a quiet NaN.
    double toDouble() const noexcept;
    // Plain text with "." and no exponent, trailing zeros after the point left
    // out: "-12.5", "0.001", "1200", "0", "NaN". fromString reads it back.
    QString toString() const;

    // -1, 0 or 1 by numeric value; NaN == NaN, NaN < every number.
    int compare(const Decimal& other) const noexcept;

    friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return a.compare(b) == 0; }
    friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
        const int c = a.compare(b);
        return c < 0 ? std::weak_ordering::less : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    }

    // The plain operators round half to even.
    friend Decimal operator+(const Decimal& a, const Decimal& b) noexcept { return a.plus(b); }
    friend Decimal operator-(const Decimal& a, const Decimal& b) noexcept { return a.minus(b); }
    friend Decimal operator*(const Decimal& a, const Decimal& b) noexcept { return a.times(b); }
    friend Decimal operator/(const Decimal& a, const Decimal& b) noexcept { return a.dividedBy(b); }
    Decimal operator-() const noexcept { return negated(); }
    Decimal& operator+=(const Decimal& b) noexcept { return *this = plus(b); }
    Decimal& operator-=(const Decimal& b) noexcept { return *this = minus(b); }
    Decimal& operator*=(const Decimal& b) noexcept { return *this = times(b); }
    Decimal& operator/=(const Decimal& b) noexcept { return *this = dividedBy(b); }

    // Sum of a range of decimals from zero, each addition rounded by `mode`.
    template <typename Range>
    static Decimal sum(const Range& values, RoundingMode mode = RoundingMode::Bankers) noexcept {
        Decimal total;
        for (const Decimal& value : values) total = total.plus(value, mode);
        return total;
    }

    // A hash equal for numerically equal values.
    size_t hashValue(size_t seed = 0) const noexcept;

private:
    std::uint64_t m_lo = 0;
    std::uint64_t m_hi = 0;
    std::int16_t m_exponent = 0;
    bool m_negative = false;
    bool m_nan = false;

    friend struct DecimalAccess;
};

inline size_t qHash(const Decimal& d, size_t seed = 0) noexcept { return d.hashValue(seed); }

}  // namespace platform

Q_DECLARE_METATYPE(platform::Decimal)

template <>
struct std::hash<platform::Decimal> {
    size_t operator()(const platform::Decimal& d) const noexcept { return d.hashValue(); }
};
