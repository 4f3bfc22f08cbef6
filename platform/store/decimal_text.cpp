#include "platform/store/decimal_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace platform::store {

namespace {

const QString kNaN = QStringLiteral("NaN");
constexpr int kMaxExponent = 1000;

// value = (negative ? -1 : 1) * digits * 10^exponent; digits has no leading zeros and
// is empty for zero.
struct Parts {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

std::optional<Parts> parse(QStringView text) {
    Parts p;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'-' || text[i] == u'+')) p.negative = text[i++] == u'-';
    std::string digits;
    int fractionDigits = 0;
    bool sawDigit = false, sawPoint = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            sawDigit = true;
            digits.push_back(char(c.unicode()));
            if (sawPoint) ++fractionDigits;
        } else if (c == u'.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) return std::nullopt;
    long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) negExp = text[i++] == u'-';
        if (i >= n) return std::nullopt;
        for (; i < n; ++i) {
            if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
            exponent = exponent * 10 + (text[i].unicode() - u'0');
            if (exponent > kMaxExponent) return std::nullopt;
        }
        if (negExp) exponent = -exponent;
    }
    if (i != n) return std::nullopt;
    exponent -= fractionDigits;
    size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return Parts{};  // zero, sign dropped
    digits.erase(0, lead);
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (exponent > kMaxExponent || exponent < -kMaxExponent - 64) return std::nullopt;
    p.digits = std::move(digits);
    p.exponent = int(exponent);
    return p;
}

QString format(const Parts& p) {
    if (p.digits.empty()) return QStringLiteral("0");
    std::string out;
    if (p.negative) out.push_back('-');
    if (p.exponent >= 0) {
        out += p.digits;
        out.append(size_t(p.exponent), '0');
    } else {
        const int fraction = -p.exponent;
        const int len = int(p.digits.size());
        if (len > fraction) {
            out += p.digits.substr(0, size_t(len - fraction));
            out.push_back('.');
            out += p.digits.substr(size_t(len - fraction));
        } else {
            out += "0.";
            out.append(size_t(fraction - len), '0');
            out += p.digits;
        }
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// Compares magnitudes of two digit strings of equal exponent alignment.
int compareMagnitude(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Both digit strings scaled to the smaller exponent.
void align(const Parts& a, const Parts& b, std::string& da, std::string& db, int& exponent) {
    exponent = std::min(a.exponent, b.exponent);
    da = a.digits;
    db = b.digits;
    if (!da.empty()) da.append(size_t(a.exponent - exponent), '0');
    if (!db.empty()) db.append(size_t(b.exponent - exponent), '0');
}

std::string addDigits(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int s = carry;
        if (i < a.size()) s += a[a.size() - 1 - i] - '0';
        if (i < b.size()) s += b[b.size() - 1 - i] - '0';
        r.push_back(char('0' + s % 10));
        carry = s / 10;
    }
    return {r.rbegin(), r.rend()};
}

// a - b for magnitudes with a >= b.
std::string subtractDigits(const std::string& a, const std::string& b) {
    std::string r;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int s = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = s < 0;
        if (s < 0) s += 10;
        r.push_back(char('0' + s));
    }
    while (r.size() > 1 && r.back() == '0') r.pop_back();
    return {r.rbegin(), r.rend()};
}

Parts normalized(bool negative, std::string digits, int exponent) {
    size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return Parts{};
    digits.erase(0, lead);
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    return Parts{negative, std::move(digits), exponent};
}

}  // namespace

std::optional<QString> canonicalDecimalText(QStringView text) {
    if (text.compare(u"NaN", Qt::CaseInsensitive) == 0) return kNaN;
    const auto p = parse(text);
    if (!p) return std::nullopt;
    return format(*p);
}

std::optional<int> compareDecimalTexts(QStringView a, QStringView b) {
    const auto pa = parse(a), pb = parse(b);
    if (!pa || !pb) return std::nullopt;
    const int signA = pa->digits.empty() ? 0 : (pa->negative ? -1 : 1);
    const int signB = pb->digits.empty() ? 0 : (pb->negative ? -1 : 1);
    if (signA != signB) return signA < signB ? -1 : 1;
    if (signA == 0) return 0;
    std::string da, db;
    int exponent = 0;
    align(*pa, *pb, da, db, exponent);
    const int m = compareMagnitude(da, db);
    return signA > 0 ? m : -m;
}

QString addDecimalTexts(QStringView a, QStringView b) {
    const auto pa = parse(a), pb = parse(b);
    if (!pa || !pb) return kNaN;
    if (pa->digits.empty()) return format(*pb);
    if (pb->digits.empty()) return format(*pa);
    std::string da, db;
    int exponent = 0;
    align(*pa, *pb, da, db, exponent);
    if (pa->negative == pb->negative) return format(normalized(pa->negative, addDigits(da, db), exponent));
    const int m = compareMagnitude(da, db);
    if (m == 0) return QStringLiteral("0");
    if (m > 0) return format(normalized(pa->negative, subtractDigits(da, db), exponent));
    return format(normalized(pb->negative, subtractDigits(db, da), exponent));
}

QString decimalTextFromInteger(qint64 value) { return QString::number(value); }

QString decimalTextFromDouble(double value) {
    if (!std::isfinite(value)) return kNaN;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return canonicalDecimalText(QLatin1StringView(buffer, r.ptr - buffer).toString()).value_or(kNaN);
}

DecimalValue DecimalValue::fromString(QStringView text) {
    return DecimalValue(canonicalDecimalText(text).value_or(kNaN));
}

DecimalValue DecimalValue::fromInteger(qint64 value) { return DecimalValue(decimalTextFromInteger(value)); }
DecimalValue DecimalValue::fromDouble(double value) { return DecimalValue(decimalTextFromDouble(value)); }
DecimalValue DecimalValue::notANumber() { return DecimalValue(kNaN); }
bool DecimalValue::isNaN() const { return m_text == kNaN; }
double DecimalValue::toDouble() const { return isNaN() ? std::nan("") : m_text.toDouble(); }

}  // namespace platform::store
