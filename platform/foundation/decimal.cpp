/*
 * Decimal floating-point arithmetic over an integer coefficient of up to 38 digits and a
 * power-of-ten exponent. Operations work on the coefficients, going through 256-bit integers where
 * a result may outgrow 128 bits, and then hand the raw result to a shared finishing step that
 * rounds it, brings its exponent into range and builds the value. Results already known to be
 * exact and in range skip that step. Text and doubles come in through one parser, which leaves its
 * rounding to the same step. An undefined or too large result becomes a not-a-number value, which
 * arithmetic passes on, while a too small one becomes zero.
 */
#include "platform/foundation/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

using u128 = unsigned __int128;
using std::int64_t;
using std::uint64_t;

namespace {

// ---------------------------------------------------------------------------
// Powers of ten and digit counts.

constexpr uint64_t kTen19 = 10000000000000000000ull;

// The table ends at 10^38 because 10^39 no longer fits in 128 bits.
struct Pow10Table128 {
    u128 p[39]{};
    constexpr Pow10Table128() {
        p[0] = 1;
        for (int i = 1; i < 39; ++i) p[i] = p[i - 1] * 10;
    }
};
constexpr Pow10Table128 kPow10{};

// There is no bounds check, so callers compare their exponent with the limit before they index.
inline u128 pow10(int n) { return kPow10.p[n]; }  // 0 <= n <= 38

inline int bitLength(u128 v) {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi) return 128 - __builtin_clzll(hi);
    const uint64_t lo = static_cast<uint64_t>(v);
    return lo ? 64 - __builtin_clzll(lo) : 0;
}

// Number of decimal digits; 0 for 0.
inline int digits128(u128 v) {
    if (v == 0) return 0;
    // For 999 and 1000 alike the bit length is 10 and 10 * 1233 >> 12 is 3. The comparison with
    // 10^3 then settles it: 3 digits for 999, 4 for 1000. At 128 bits the estimate is 38, still
    // the last entry of the table.
    const int t = (bitLength(v) * 1233) >> 12;  // about log10(2^bits), never above the true count
    return t + (v >= kPow10.p[t] ? 1 : 0);
}

// A 256-bit unsigned integer in four 64-bit limbs, least significant first;
// wide enough for the product of two 38-digit coefficients (below 10^77).
struct U256 {
    uint64_t w[4]{};

    static constexpr U256 from(u128 v) {
        U256 r;
        r.w[0] = static_cast<uint64_t>(v);
        r.w[1] = static_cast<uint64_t>(v >> 64);
        return r;
    }
    constexpr bool fits128() const { return w[2] == 0 && w[3] == 0; }
    constexpr u128 low128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
    constexpr bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
};

// Answers -1, 0 or 1; the first differing limb from the top decides.
constexpr int compare(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    }
    return 0;
}

// A carry out of the top limb is lost, so the sum must stay below 2^256. The largest operands here
// have 77 digits or fewer, which leaves room.
constexpr U256 add(const U256& a, const U256& b) {
    U256 r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 t = static_cast<u128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<uint64_t>(t);
        carry = t >> 64;
    }
    return r;
}

// a - b, a >= b.
constexpr U256 subtract(const U256& a, const U256& b) {
    U256 r;
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t x = a.w[i], y = b.w[i];
        const uint64_t d = x - y - borrow;
        // Equal limbs borrow again when a borrow came in, because x - y - 1 then wraps around.
        borrow = (x < y || (x == y && borrow)) ? 1 : 0;
        r.w[i] = d;
    }
    return r;
}

// Schoolbook multiplication from four 64 by 64 bit products. The full 256-bit product is kept, so
// no pair of operands can overflow it.
constexpr U256 multiply(u128 a, u128 b) {
    const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0;
    const u128 p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0;
    const u128 p11 = static_cast<u128>(a1) * b1;
    // Three terms below 2^64 each, so the sum cannot overflow 128 bits; what exceeds 64 bits goes
    // into the high half.
    const u128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    const u128 high = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    U256 r;
    r.w[0] = static_cast<uint64_t>(p00);
    r.w[1] = static_cast<uint64_t>(mid);
    r.w[2] = static_cast<uint64_t>(high);
    r.w[3] = static_cast<uint64_t>(high >> 64);
    return r;
}

// a * m, truncated to 256 bits (callers know it fits).
constexpr U256 multiplySmall(const U256& a, uint64_t m) {
    U256 r;
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 t = static_cast<u128>(a.w[i]) * m + carry;
        r.w[i] = static_cast<uint64_t>(t);
        carry = t >> 64;
    }
    return r;
}

// a /= d, answers the remainder.
inline uint64_t divideSmall(U256& a, uint64_t d) {
    u128 rem = 0;
    for (int i = 3; i >= 0; --i) {
        // The remainder is below d, so each partial quotient fits in one limb. d must not be zero.
        const u128 cur = (rem << 64) | a.w[i];
        const u128 q = cur / d;
        a.w[i] = static_cast<uint64_t>(q);
        rem = cur - q * d;
    }
    return static_cast<uint64_t>(rem);
}

inline int bitLength(const U256& a) {
    for (int i = 3; i >= 0; --i) {
        if (a.w[i]) return 64 * i + 64 - __builtin_clzll(a.w[i]);
    }
    return 0;
}

// a /= d for a divisor of more than 64 bits; answers whether there was a
// remainder. Long division in base 2^64 with a normalised two-limb divisor
// (each quotient limb estimated from the top limbs, corrected at most twice).
bool divideWide(U256& a, u128 d) {
    using i128 = __int128;
    constexpr u128 kBase = u128{1} << 64;
    // Shifts the divisor until its top bit is set, which is what keeps the limb estimates close.
    // The high half of d must be non-zero, since the count of leading zeros is undefined for zero.
    const int shift = __builtin_clzll(static_cast<uint64_t>(d >> 64));
    const u128 dn = d << shift;
    const uint64_t v[2] = {static_cast<uint64_t>(dn), static_cast<uint64_t>(dn >> 64)};
    uint64_t u[5];
    // The dividend gets a fifth limb for the bits shifted out at the top. A shift of zero is
    // handled apart because shifting a 64-bit value by 64 is undefined.
    u[4] = shift ? a.w[3] >> (64 - shift) : 0;
    for (int i = 3; i > 0; --i) u[i] = shift ? (a.w[i] << shift) | (a.w[i - 1] >> (64 - shift)) : a.w[i];
    u[0] = a.w[0] << shift;

    U256 q;
    // Three quotient limbs are enough: the dividend is below 2^256 and the divisor at least 2^64,
    // so the quotient stays below 2^192 and the top limb of q remains zero.
    for (int j = 2; j >= 0; --j) {
        const u128 top = (static_cast<u128>(u[j + 2]) << 64) | u[j + 1];
        u128 qhat = top / v[1];
        u128 rhat = top - qhat * v[1];
        // The order of the tests matters: the product with v[0] is sure to fit in 128 bits once
        // qhat is below 2^64. Likewise the loop must end when rhat reaches 2^64, or shifting it
        // left would lose bits.
        while (qhat >= kBase || qhat * v[0] > ((rhat << 64) | u[j])) {
            --qhat;
            rhat += v[1];
            if (rhat >= kBase) break;
        }
        // u[j..j+2] -= qhat * v
        i128 borrow = 0;
        for (int i = 0; i < 2; ++i) {
            const u128 p = qhat * v[i];
            const i128 t = static_cast<i128>(u[i + j]) - borrow - static_cast<i128>(static_cast<uint64_t>(p));
            u[i + j] = static_cast<uint64_t>(t);
            // t may be negative, and its arithmetic shift then gives -1, which adds one to the
            // borrow for the next limb.
            borrow = static_cast<i128>(p >> 64) - (t >> 64);
        }
        const i128 t = static_cast<i128>(u[j + 2]) - borrow;
        u[j + 2] = static_cast<uint64_t>(t);
        if (t < 0) {  // one too many (the textbook step; a two-limb check leaves it rare)
            --qhat;
            u128 carry = 0;
            for (int i = 0; i < 2; ++i) {
                const u128 sum = static_cast<u128>(u[i + j]) + v[i] + carry;
                u[i + j] = static_cast<uint64_t>(sum);
                carry = sum >> 64;
            }
            u[j + 2] += static_cast<uint64_t>(carry);
        }
        q.w[j] = static_cast<uint64_t>(qhat);
    }
    a = q;
    // What is left in u is the remainder, still shifted left. The shift does not change whether it
    // is zero, so there is no need to undo it.
    return (u[0] | u[1]) != 0;
}

// 10^77 is the largest power of ten below 2^256, hence 78 entries.
struct Pow10Table256 {
    U256 p[78]{};
    constexpr Pow10Table256() {
        p[0] = U256::from(1);
        for (int i = 1; i < 78; ++i) p[i] = multiplySmall(p[i - 1], 10);
    }
};
constexpr Pow10Table256 kPow10Wide{};

inline int digits256(const U256& a) {
    if (a.fits128()) return digits128(a.low128());
    const int t = (bitLength(a) * 1233) >> 12;  // at most 77
    return t + (compare(a, kPow10Wide.p[t]) >= 0 ? 1 : 0);
}

// a * 10^n, for results known to fit.
inline U256 scaleUp(const U256& a, int n) {
    // Works in steps of 10^19, the largest power of ten a 64-bit factor can hold. For n = 42 that
    // is two such steps and then 10^4.
    U256 r = a;
    while (n >= 19) {
        r = multiplySmall(r, kTen19);
        n -= 19;
    }
    if (n > 0) r = multiplySmall(r, static_cast<uint64_t>(pow10(n)));
    return r;
}

// a /= 10^n, answers whether anything non-zero was dropped.
inline bool scaleDown(U256& a, int n) {
    // Collects the remainders of all steps, so a non-zero digit dropped early still counts. With n
    // = 0 nothing changes and the answer is false.
    bool dropped = false;
    while (n >= 19) {
        dropped |= divideSmall(a, kTen19) != 0;
        n -= 19;
    }
    if (n > 0) dropped |= divideSmall(a, static_cast<uint64_t>(pow10(n))) != 0;
    return dropped;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building values.

struct DecimalAccess {
    // Stores the parts unchecked: the coefficient must have at most 38 digits and the exponent
    // must be in range. A zero coefficient ignores sign and exponent, so zero has a single form
    // and is not negative.
    static Decimal make(bool negative, u128 coefficient, int exponent) noexcept {
        Decimal d;
        if (coefficient == 0) return d;
        d.m_lo = static_cast<uint64_t>(coefficient);
        d.m_hi = static_cast<uint64_t>(coefficient >> 64);
        d.m_exponent = static_cast<std::int16_t>(exponent);
        d.m_negative = negative;
        return d;
    }

    // The value (coefficient + f) * 10^exponent, where f is 0 when !sticky and
    // lies strictly between 0 and 1 otherwise, brought to at most 38 digits and
    // into the exponent range. A sticky caller always hands at least 39 digits,
    // so the sticky part sits below the rounding digit.
    static Decimal finish(bool negative, U256 coefficient, int64_t exponent, RoundingMode mode, bool sticky = false) noexcept {
        if (coefficient.isZero()) return Decimal();
        const int n = digits256(coefficient);
        // Drops the digits beyond 38, or more if the exponent would still lie below the minimum.
        // Taking both needs together means the value is rounded once, not twice.
        int64_t drop = std::max<int64_t>(0, n - Decimal::kMaxDigits);
        if (exponent + drop < Decimal::kMinExponent) drop = Decimal::kMinExponent - exponent;
        if (drop > n) return Decimal();  // below half of the last place kept
        if (drop > 0) {
            // Removes all but the last of the digits to drop, so that the next division yields the
            // first dropped digit alone and sticky tells whether anything lies below it.
            sticky |= scaleDown(coefficient, static_cast<int>(drop) - 1);
            const uint64_t guard = divideSmall(coefficient, 10);
            bool up;
            if (guard != 5) {
                up = guard > 5;
            } else if (sticky) {
                up = true;
            } else {
                // An exact tie: Plain goes away from zero, otherwise the last digit is made even.
                // Dropping one digit from 125 gives 13 with Plain and 12 without; 135 gives 14
                // either way.
                up = mode == RoundingMode::Plain || (coefficient.w[0] & 1) != 0;
            }
            if (up) coefficient = add(coefficient, U256::from(1));
            exponent += drop;
        }
        u128 c = coefficient.low128();
        // Rounding up 38 nines gives 10^38, which has 39 digits. It is rewritten as 10^37 with the
        // next exponent, the same value.
        if (c == pow10(Decimal::kMaxDigits)) {
            c = pow10(Decimal::kMaxDigits - 1);
            ++exponent;
        }
        // Reached when every digit was dropped and the rounding did not go up.
        if (c == 0) return Decimal();
        // Too large an exponent may still fit by spending spare digits.
        while (exponent > Decimal::kMaxExponent && c < pow10(Decimal::kMaxDigits - 1)) {
            // Multiplying by ten while lowering the exponent keeps the value: 5 with an exponent
            // two above the maximum becomes 500 at the maximum.
            c *= 10;
            --exponent;
        }
        if (exponent > Decimal::kMaxExponent) return Decimal::notANumber();
        return make(negative, c, static_cast<int>(exponent));
    }

    // a + b where the signs to use are given (minus flips b's).
    static Decimal addSigned(const Decimal& a, bool negA, const Decimal& b, bool negB, RoundingMode mode) noexcept {
        if (a.m_nan || b.m_nan) return Decimal::notANumber();
        // A zero operand returns the other one unrounded, negated only if the caller asked for the
        // opposite sign. This also guarantees non-zero coefficients for the alignment below.
        if (b.isZero()) return negA == a.m_negative ? a : a.negated();
        if (a.isZero()) return negB == b.m_negative ? b : b.negated();

        // hi has the larger exponent.
        const bool aHigh = a.m_exponent >= b.m_exponent;
        const Decimal& hi = aHigh ? a : b;
        const Decimal& lo = aHigh ? b : a;
        const bool negHi = aHigh ? negA : negB;
        const bool negLo = aHigh ? negB : negA;
        const int d = hi.m_exponent - lo.m_exponent;
        const u128 ch = hi.coefficient();
        const u128 cl = lo.coefficient();

        // Fast path: both fit well below 10^38 once aligned.
        if (d <= 37 && ch < pow10(37 - d) && cl < pow10(37)) {
            // Both aligned terms are below 10^37, so their sum stays under 10^38 and needs no
            // rounding. For 1.5 + 0.25, 15 becomes 150 and the result is 175 with exponent -2.
            // Equal terms of opposite sign reach make with 0 and give plain zero.
            const u128 sh = ch * pow10(d);
            if (negHi == negLo) return make(negHi, sh + cl, lo.m_exponent);
            if (sh >= cl) return make(negHi, sh - cl, lo.m_exponent);
            return make(negLo, cl - sh, lo.m_exponent);
        }

        // Now the sum may need more than 38 digits, so it is formed in 256 bits and rounded by
        // finish.
        U256 big, small;
        int64_t exponent;
        const int dh = digits128(ch);
        if (d <= 38 || dh + d <= 76) {
            // Exact alignment; at most 76 digits.
            big = d <= 38 ? multiply(ch, pow10(d)) : scaleUp(U256::from(ch), d);
            small = U256::from(cl);
            exponent = lo.m_exponent;
        } else {
            // lo lies entirely below the digits that can survive. Scale hi to
            // 42 digits; lo's digits from that scale's second place up are kept
            // and everything further down becomes one last digit, 1 when any of
            // it was non-zero. The result keeps at least 41 digits, so rounding
            // drops at least three and the stand-in digit cannot carry the
            // value across a rounding boundary or onto one.
            const int s = 42 - dh;
            // Here dh + d is at least 77, so shift comes to at least 36 and no more than two
            // digits of lo are kept.
            big = scaleUp(U256::from(ch), s);
            exponent = static_cast<int64_t>(hi.m_exponent) - s;
            const int shift = d - s + 1;  // lo's digits below 10^(exponent + 1)
            U256 kept = U256::from(cl);
            // Stays true when lo is shifted out completely, because lo is known to be non-zero.
            bool dropped = true;
            if (shift > Decimal::kMaxDigits) kept = U256{};
            else dropped = scaleDown(kept, shift);
            // With a one-digit hi and d = 80, hi is scaled by 10^41, shift is 40 and lo is reduced
            // to the single digit 1.
            small = add(multiplySmall(kept, 10), U256::from(dropped ? 1 : 0));
        }

        if (negHi == negLo) return finish(negHi, add(big, small), exponent, mode);
        // With opposite signs the smaller magnitude is taken from the larger, as subtract
        // requires, and the result takes the sign of the larger.
        const int c = compare(big, small);
        if (c == 0) return Decimal();
        if (c > 0) return finish(negHi, subtract(big, small), exponent, mode);
        return finish(negLo, subtract(small, big), exponent, mode);
    }

    // Reads an optional sign, digits with an optional point, and an optional exponent. The whole
    // text must be used up; anything else, including an empty text or white space, gives
    // not-a-number. "5." and ".5" are both accepted. "12.50e3" is read as 1250 with exponent -2 +
    // 3 = 1, that is 12500.
    template <typename Ch>
    static Decimal parse(const Ch* s, std::size_t n) noexcept {
        auto isDigit = [](Ch c) { return c >= Ch('0') && c <= Ch('9'); };
        std::size_t i = 0;
        bool negative = false;
        if (i < n && (s[i] == Ch('+') || s[i] == Ch('-'))) {
            negative = s[i] == Ch('-');
            ++i;
        }
        u128 coefficient = 0;
        int significant = 0;
        int64_t exponent = 0;
        int guard = -1;  // first digit past the 38th significant one
        bool sticky = false;
        bool anyDigit = false;
        // The first digit that finds no room becomes the guard; of later ones it only matters
        // whether one is non-zero.
        auto dropDigit = [&](int digit) {
            if (guard < 0) guard = digit;
            else if (digit) sticky = true;
        };
        for (; i < n && isDigit(s[i]); ++i) {
            anyDigit = true;
            const int digit = int(s[i] - Ch('0'));
            // Leading zeros must not use up any of the 38 places.
            if (significant == 0 && digit == 0) continue;
            if (significant < Decimal::kMaxDigits) {
                coefficient = coefficient * 10 + digit;
                ++significant;
            } else {
                dropDigit(digit);
                // A dropped digit before the point still counts as a place, so the exponent rises;
                // one dropped after the point leaves it alone.
                ++exponent;
            }
        }
        if (i < n && s[i] == Ch('.')) {
            for (++i; i < n && isDigit(s[i]); ++i) {
                anyDigit = true;
                const int digit = int(s[i] - Ch('0'));
                if (significant == 0 && digit == 0) {
                    // Zeros between the point and the first non-zero digit only move the exponent:
                    // "0.005" becomes 5 with exponent -3.
                    --exponent;
                } else if (significant < Decimal::kMaxDigits) {
                    coefficient = coefficient * 10 + digit;
                    ++significant;
                    --exponent;
                } else {
                    dropDigit(digit);
                }
            }
        }
        if (!anyDigit) return Decimal::notANumber();
        if (i < n && (s[i] == Ch('e') || s[i] == Ch('E'))) {
            ++i;
            bool negativeExponent = false;
            if (i < n && (s[i] == Ch('+') || s[i] == Ch('-'))) {
                negativeExponent = s[i] == Ch('-');
                ++i;
            }
            // An exponent letter must be followed by at least one digit, so "1e" and "1e+" are
            // refused.
            if (i >= n || !isDigit(s[i])) return Decimal::notANumber();
            int64_t e = 0;
            for (; i < n && isDigit(s[i]); ++i) {
                // The cap keeps a long run of exponent digits from overflowing. It is so far out
                // of range that finish still answers zero or not-a-number.
                e = std::min<int64_t>(e * 10 + int(s[i] - Ch('0')), int64_t{1} << 40);
            }
            exponent += negativeExponent ? -e : e;
        }
        if (i != n) return Decimal::notANumber();
        if (guard < 0) return finish(negative, U256::from(coefficient), exponent, RoundingMode::Bankers);
        // Hand the guard digit on so that all rounding happens once, in finish.
        const U256 wide = add(multiply(coefficient, 10), U256::from(static_cast<u128>(guard)));
        // The guard digit makes the coefficient 39 digits long, which the sticky flag requires in
        // finish, and it lowers the exponent by one.
        return finish(negative, wide, exponent - 1, RoundingMode::Bankers, sticky);
    }

    // Both values must be non-zero. Digit count plus exponent gives the place of the leading
    // digit, which decides when it differs. For 150 with exponent -1 against 2 with exponent 1
    // both come to 2, so 2 is scaled to 200 and 15.0 is the smaller.
    static int compareMagnitude(const Decimal& a, const Decimal& b) noexcept {
        const u128 ca = a.coefficient(), cb = b.coefficient();
        const int da = digits128(ca), db = digits128(cb);
        const int adjA = da + a.m_exponent, adjB = db + b.m_exponent;
        if (adjA != adjB) return adjA < adjB ? -1 : 1;
        // Same leading place: align the one with fewer digits (it still fits).
        u128 x = ca, y = cb;
        if (a.m_exponent > b.m_exponent) x *= pow10(a.m_exponent - b.m_exponent);
        else if (b.m_exponent > a.m_exponent) y *= pow10(b.m_exponent - a.m_exponent);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
};

Decimal Decimal::notANumber() noexcept {
    Decimal d;
    d.m_nan = true;
    return d;
}

Decimal Decimal::fromInt64(int64_t value) noexcept {
    const bool negative = value < 0;
    // Through unsigned so that the smallest int64 has a magnitude too.
    const uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    return DecimalAccess::make(negative, magnitude, 0);
}

// A 128-bit coefficient can have 39 digits, so it goes through finish, which may round it. An
// exponent above the range can give not-a-number, one below it a rounded value or zero.
Decimal Decimal::fromParts(bool negative, u128 coefficient, int exponent, RoundingMode mode) noexcept {
    return DecimalAccess::finish(negative, U256::from(coefficient), exponent, mode);
}

Decimal Decimal::fromDouble(double value) noexcept {
    if (!std::isfinite(value)) return notANumber();
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 becomes exactly 0.1 and not its long binary expansion.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return notANumber();
    return DecimalAccess::parse(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

Decimal Decimal::fromString(QStringView text) noexcept {
    return DecimalAccess::parse(text.utf16(), static_cast<std::size_t>(text.size()));
}

Decimal Decimal::fromString(std::string_view text) noexcept { return DecimalAccess::parse(text.data(), text.size()); }

// ---------------------------------------------------------------------------
// Arithmetic.

Decimal Decimal::plus(const Decimal& other, RoundingMode mode) const noexcept {
    return DecimalAccess::addSigned(*this, m_negative, other, other.m_negative, mode);
}

Decimal Decimal::minus(const Decimal& other, RoundingMode mode) const noexcept {
    // Subtracts by adding with the sign of other flipped; a zero keeps its unsigned form.
    return DecimalAccess::addSigned(*this, m_negative, other, !other.m_negative && !other.isZero(), mode);
}

Decimal Decimal::times(const Decimal& other, RoundingMode mode) const noexcept {
    if (m_nan || other.m_nan) return notANumber();
    if (isZero() || other.isZero()) return Decimal();
    const bool negative = m_negative != other.m_negative;
    const int64_t exponent = static_cast<int64_t>(m_exponent) + other.m_exponent;
    if ((m_hi | other.m_hi) == 0) {
        // Two 64-bit factors cannot overflow 128 bits. If the product also has at most 38 digits
        // and the exponent is in range, it is exact and needs no rounding.
        const u128 product = static_cast<u128>(m_lo) * other.m_lo;
        if (product < pow10(kMaxDigits) && exponent >= kMinExponent && exponent <= kMaxExponent) {
            return DecimalAccess::make(negative, product, static_cast<int>(exponent));
        }
    }
    return DecimalAccess::finish(negative, multiply(coefficient(), other.coefficient()), exponent, mode);
}

Decimal Decimal::dividedBy(const Decimal& other, RoundingMode mode) const noexcept {
    // The divisor is tested before the dividend, so 0 / 0 is not-a-number as well.
    if (m_nan || other.m_nan || other.isZero()) return notANumber();
    if (isZero()) return Decimal();
    const bool negative = m_negative != other.m_negative;
    u128 divisor = other.coefficient();
    int64_t divisorExponent = other.m_exponent;
    if ((divisor >> 64) != 0) {
        // Trailing zeros only make the divisor wider; a narrow one divides fast.
        while (divisor % 10 == 0) {
            divisor /= 10;
            ++divisorExponent;
        }
    }
    const u128 dividend = coefficient();
    // Scale the dividend so that the quotient has 39 or 40 digits: one more
    // than is kept, the remainder standing for everything further down.
    const int p = digits128(divisor) - digits128(dividend) + kMaxDigits + 1;  // 2 .. 76
    // For 1 / 3, p is 39: 10^39 / 3 gives 39 threes and a remainder, and finish drops one digit.
    // The scaled dividend has at most 77 digits and fits in 256 bits.
    U256 n = scaleUp(U256::from(dividend), p);
    bool sticky;
    if ((divisor >> 64) == 0) sticky = divideSmall(n, static_cast<uint64_t>(divisor)) != 0;
    else sticky = divideWide(n, divisor);
    const int64_t exponent = static_cast<int64_t>(m_exponent) - divisorExponent - p;
    // Exact quotients keep their padding: 1 / 4 comes out as 25 followed by 36 zeros with exponent
    // -38. Code that looks at the coefficient itself must allow for such zeros.
    return DecimalAccess::finish(negative, n, exponent, mode, sticky);
}

Decimal Decimal::roundedToScale(int scale, RoundingMode mode) const noexcept {
    if (m_nan || isZero()) return *this;
    // The scale counts digits after the point; a negative one rounds to tens, hundreds and so on.
    // Widening before the negation keeps the smallest int from overflowing.
    const int64_t target = -static_cast<int64_t>(scale);
    // A value with no more decimals than asked for is returned as it is, not padded with zeros.
    if (m_exponent >= target) return *this;
    const int64_t drop = target - m_exponent;
    const u128 c = coefficient();
    const int n = digits128(c);
    if (drop > n) return Decimal();
    U256 q = U256::from(c);
    const bool sticky = scaleDown(q, static_cast<int>(drop) - 1);
    // Same rounding rule as in finish, here at a chosen place: 2.345 to scale 2 leaves 234 and
    // guard 5, giving 2.35 with Plain and 2.34 otherwise. finish then has no digits left to drop,
    // so there is no second rounding.
    const uint64_t guard = divideSmall(q, 10);
    u128 r = q.low128();
    bool up;
    if (guard != 5) up = guard > 5;
    else if (sticky) up = true;
    else up = mode == RoundingMode::Plain || (r & 1) != 0;
    if (up) ++r;
    // One more digit than before at most (9.99 -> 10.0), still within 38.
    return DecimalAccess::finish(m_negative, U256::from(r), target, mode);
}

Decimal Decimal::multipliedByPowerOf10(int power, RoundingMode mode) const noexcept {
    if (m_nan || isZero()) return *this;
    // Only the exponent moves, so the digits stay exact unless the new exponent leaves the range.
    return DecimalAccess::finish(m_negative, U256::from(coefficient()), static_cast<int64_t>(m_exponent) + power, mode);
}

Decimal Decimal::negated() const noexcept {
    Decimal d = *this;
    // Zero is left alone so that no negative zero arises.
    if (!m_nan && !isZero()) d.m_negative = !m_negative;
    return d;
}

Decimal Decimal::abs() const noexcept {
    Decimal d = *this;
    d.m_negative = false;
    return d;
}

// ---------------------------------------------------------------------------
// Conversions.

int64_t Decimal::toInt64() const noexcept {
    if (m_nan || isZero()) return 0;
    constexpr u128 kMaxPositive = static_cast<u128>(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further, to 2^63. Results beyond the limit are clamped to it,
    // and not-a-number gives 0.
    const u128 limit = m_negative ? kMaxPositive + 1 : kMaxPositive;
    u128 c = coefficient();
    if (m_exponent >= 0) {
        // Comparing with the limit divided by the power avoids a product that could overflow.
        // Above exponent 19 any non-zero coefficient is already too large.
        if (m_exponent > 19 || c > limit / pow10(m_exponent)) {
            c = limit;
        } else {
            c *= pow10(m_exponent);
        }
    } else {
        // Integer division cuts towards zero, so -2.9 gives -2. With more than 38 decimals the
        // value is below one, and the power would lie outside the table.
        c = -m_exponent > kMaxDigits ? 0 : c / pow10(-m_exponent);
    }
    c = std::min(c, limit);
    const uint64_t magnitude = static_cast<uint64_t>(c);
    // Negating in unsigned arithmetic also covers a magnitude of 2^63, which has no positive
    // int64.
    return m_negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

double Decimal::toDouble() const noexcept {
    if (m_nan) return std::numeric_limits<double>::quiet_NaN();
    if (isZero()) return 0.0;
    const u128 c = coefficient();
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Exact operands and one correctly rounded operation give the nearest double.
    if (c < (u128{1} << 53) && m_exponent >= -22 && m_exponent <= 22) {
        // Integers below 2^53 and powers of ten up to 10^22 are exact as doubles, so the one
        // operation is the only rounding.
        const double v = static_cast<double>(static_cast<uint64_t>(c));
        const double r = m_exponent >= 0 ? v * kExact[m_exponent] : v / kExact[-m_exponent];
        return m_negative ? -r : r;
    }
    // Other values are written as digits and an exponent and read back by from_chars, which rounds
    // once to the nearest double.
    char buffer[64];
    char* p = buffer;
    const uint64_t high = static_cast<uint64_t>(c / kTen19);
    const uint64_t low = static_cast<uint64_t>(c % kTen19);
    if (high) {
        p = std::to_chars(p, buffer + sizeof buffer, high).ptr;
        char chunk[20];
        char* end = std::to_chars(chunk, chunk + sizeof chunk, low).ptr;
        const std::ptrdiff_t len = end - chunk;
        // The low part stands for 19 places, so its leading zeros must be written: high 5 and low
        // 7 give 5, eighteen zeros and 7.
        for (std::ptrdiff_t k = len; k < 19; ++k) *p++ = '0';
        for (std::ptrdiff_t k = 0; k < len; ++k) *p++ = chunk[k];
    } else {
        p = std::to_chars(p, buffer + sizeof buffer, low).ptr;
    }
    *p++ = 'e';
    p = std::to_chars(p, buffer + sizeof buffer, static_cast<int>(m_exponent)).ptr;
    double r = 0.0;
    std::from_chars(buffer, p, r);
    return m_negative ? -r : r;
}

QString Decimal::toString() const {
    if (m_nan) return QStringLiteral("NaN");
    if (isZero()) return QStringLiteral("0");
    char digitText[40];
    int len;
    {
        const u128 c = coefficient();
        const uint64_t high = static_cast<uint64_t>(c / kTen19);
        const uint64_t low = static_cast<uint64_t>(c % kTen19);
        char* p = digitText;
        if (high) {
            p = std::to_chars(p, digitText + sizeof digitText, high).ptr;
            char chunk[20];
            char* end = std::to_chars(chunk, chunk + sizeof chunk, low).ptr;
            const std::ptrdiff_t n = end - chunk;
            for (std::ptrdiff_t k = n; k < 19; ++k) *p++ = '0';
            for (std::ptrdiff_t k = 0; k < n; ++k) *p++ = chunk[k];
        } else {
            p = std::to_chars(p, digitText + sizeof digitText, low).ptr;
        }
        len = static_cast<int>(p - digitText);
    }
    int exponent = m_exponent;
    // Trims zeros after the point only, so 1.500 becomes 1.5 while 100 stays whole. The first
    // digit is non-zero, so len cannot reach 0.
    while (exponent < 0 && digitText[len - 1] == '0') {
        --len;
        ++exponent;
    }

    // At most a sign, 38 digits and 127 zeros, or "0." and 127 zeros before the digits.
    char out[200];
    int o = 0;
    if (m_negative) out[o++] = '-';
    if (exponent >= 0) {
        for (int k = 0; k < len; ++k) out[o++] = digitText[k];
        for (int k = 0; k < exponent; ++k) out[o++] = '0';
    } else {
        // 1234 with exponent -2 has point 2 and prints 12.34. 5 with exponent -3 has point -2,
        // which puts two zeros after "0." and prints 0.005.
        const int point = len + exponent;  // digits before the point
        if (point > 0) {
            for (int k = 0; k < point; ++k) out[o++] = digitText[k];
            out[o++] = '.';
            for (int k = point; k < len; ++k) out[o++] = digitText[k];
        } else {
            out[o++] = '0';
            out[o++] = '.';
            for (int k = 0; k < -point; ++k) out[o++] = '0';
            for (int k = 0; k < len; ++k) out[o++] = digitText[k];
        }
    }
    return QString::fromLatin1(out, o);
}

// ---------------------------------------------------------------------------
// Comparison and hashing.

int Decimal::compare(const Decimal& other) const noexcept {
    // Not-a-number equals itself and sorts below every number, which gives a total order.
    if (m_nan || other.m_nan) {
        if (m_nan && other.m_nan) return 0;
        return m_nan ? -1 : 1;
    }
    const int sa = isZero() ? 0 : (m_negative ? -1 : 1);
    const int sb = other.isZero() ? 0 : (other.m_negative ? -1 : 1);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    const int magnitude = DecimalAccess::compareMagnitude(*this, other);
    // Among negative values the larger magnitude is the smaller number.
    return sa > 0 ? magnitude : -magnitude;
}

size_t Decimal::hashValue(size_t seed) const noexcept {
    if (m_nan) return ::qHash(0x4e614eu, seed);
    if (isZero()) return ::qHash(0u, seed);
    // Hash the form without trailing zeros, which numerically equal values share.
    u128 c = coefficient();
    // 1.50 and 1.5 both reduce to 15 with exponent -1, so they hash alike, as compare calls them
    // equal. Zero has returned already; the loops below would not end on it.
    int exponent = m_exponent;
    if ((c >> 64) == 0) {
        uint64_t small = static_cast<uint64_t>(c);
        while (small % 10 == 0) {
            small /= 10;
            ++exponent;
        }
        c = small;
    } else {
        while (c % 10 == 0) {
            c /= 10;
            ++exponent;
        }
    }
    return qHashMulti(seed, static_cast<uint64_t>(c), static_cast<uint64_t>(c >> 64), exponent, m_negative);
}

}  // namespace platform
