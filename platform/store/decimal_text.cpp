/*
 * Converts decimal texts, integers and doubles to the stored text form by way of Decimal, and
 * compares or adds such texts exactly. writeDecimalText builds its text straight from the
 * coefficient and exponent in the caller's buffer.
 */
#include "platform/store/decimal_text.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace platform::store {

std::optional<QString> canonicalDecimalText(QStringView text) {
    // Has to come first: an unreadable text also parses to NaN, so after this line isNaN() means
    // the text was no number.
    if (text.compare(u"NaN", Qt::CaseInsensitive) == 0) return QStringLiteral("NaN");
    const Decimal d = Decimal::fromString(text);
    if (d.isNaN()) return std::nullopt;
    return d.toString();
}

std::optional<int> compareDecimalTexts(QStringView a, QStringView b) {
    const Decimal x = Decimal::fromString(a), y = Decimal::fromString(b);
    if (x.isNaN() || y.isNaN()) return std::nullopt;
    return x.compare(y);
}

QString addDecimalTexts(QStringView a, QStringView b) { return Decimal::fromString(a).plus(Decimal::fromString(b)).toString(); }

int writeDecimalText(const Decimal& value, char* out) {
    auto put = [&](const char* text) {
        const int n = int(std::strlen(text));
        std::memcpy(out, text, size_t(n));
        return n;
    };
    if (value.isNaN()) return put("NaN");
    if (value.isZero()) return put("0");
    // The digits of the coefficient; the 128-bit division only for one that needs it.
    char digits[40];
    int len = 0;
    const unsigned __int128 c = value.coefficient();
    constexpr quint64 kTen19 = 10000000000000000000ull;
    if (c <= std::numeric_limits<quint64>::max()) {
        len = int(std::to_chars(digits, digits + sizeof digits, quint64(c)).ptr - digits);
    } else {
        // Splits off the low nineteen digits. They need their leading zeros back: 2 * 10^19 + 5
        // gives high 2 and low 5, so eighteen zeros go between them.
        const quint64 high = quint64(c / kTen19), low = quint64(c % kTen19);
        char* p = std::to_chars(digits, digits + sizeof digits, high).ptr;
        char chunk[20];
        const int n = int(std::to_chars(chunk, chunk + sizeof chunk, low).ptr - chunk);
        for (int k = n; k < 19; ++k) *p++ = '0';
        for (int k = 0; k < n; ++k) *p++ = chunk[k];
        len = int(p - digits);
    }
    int exponent = value.exponent();
    // Coefficient 1500 with exponent -2 becomes 15 with exponent 0. Zero has already returned, so
    // a nonzero digit ends the loop.
    while (exponent < 0 && digits[len - 1] == '0') {
        --len;
        ++exponent;
    }
    int o = 0;
    if (value.isNegative()) out[o++] = '-';
    if (exponent >= 0) {
        for (int k = 0; k < len; ++k) out[o++] = digits[k];
        for (int k = 0; k < exponent; ++k) out[o++] = '0';
        return o;
    }
    // 12345 with exponent -2 has point 3 and gives 123.45; 5 with exponent -3 has point -2 and
    // gives 0.005. No terminating null is written, so callers need the returned length.
    const int point = len + exponent;  // digits before the point
    if (point > 0) {
        for (int k = 0; k < point; ++k) out[o++] = digits[k];
        out[o++] = '.';
        for (int k = point; k < len; ++k) out[o++] = digits[k];
    } else {
        out[o++] = '0';
        out[o++] = '.';
        for (int k = 0; k < -point; ++k) out[o++] = '0';
        for (int k = 0; k < len; ++k) out[o++] = digits[k];
    }
    return o;
}

QString decimalTextFromInteger(qint64 value) { return QString::number(value); }

QString decimalTextFromDouble(double value) { return Decimal::fromDouble(value).toString(); }

}  // namespace platform::store
