/*
 * Turns numbers into localized text and back through one ICU DecimalFormat, which rebuild() makes
 * from the style, the locale, the patterns and the explicit fraction digits. The pattern setters
 * rebuild it whole, while the fraction digit setters change it in place and keep the value for the
 * next rebuild. Exact values pass through ICU as decimal text: stringFromDecimalText checks the
 * syntax before formatting, and decimalTextFromString parses and lets plainDecimalText take out
 * the exponent. stringFromDecimal and doubleFromString are thin layers over these two.
 */
#include "platform/foundation/number_formatter.h"

#include "platform/foundation/date_formatter.h"  // icuLocaleForIdentifier
#include "platform/foundation/icu_text.h"

#include <QRegularExpression>

#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/numfmt.h>

#include <climits>

namespace platform {

namespace {

// Takes "12", "12.", ".5" and "-1.2E+3", but not a lone point, grouping separators or an empty
// text.
bool isPlainDecimalSyntax(const QString& text) {
    static const QRegularExpression syntax(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return syntax.match(text).hasMatch();
}

}  // namespace

// Moves the decimal point within the digit string, so no digit is lost to a double. "1.2345E+3"
// gives the digits "12345" with the point after 1 digit; the exponent 3 puts it after 4, which
// makes "1234.5".
QString plainDecimalText(const QString& icuText) {
    if (!isPlainDecimalSyntax(icuText)) return QString();
    QString text = icuText;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    qint64 exponent = 0;
    const qsizetype e = text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        bool ok = false;
        exponent = text.mid(e + 1).toLongLong(&ok);
        // The bound keeps a short text such as "1e999999999" from asking for a string of that many
        // zeros.
        if (!ok || exponent > 100000 || exponent < -100000) return QString();
        text.truncate(e);
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString digits = text;
    qint64 integerLength = text.size();
    if (point >= 0) {
        digits.remove(point, 1);
        integerLength = point;
    }
    integerLength += exponent;  // where the point stands in digits after the exponent

    QString integerPart;
    QString fraction;
    // The point falls before the first digit: "2.5E-3" has the digits "25" and a length of 1 - 3 =
    // -2, so two zeros go in front and the result is "0.0025".
    if (integerLength <= 0) {
        integerPart = QStringLiteral("0");
        fraction = QString(-integerLength, QLatin1Char('0')) + digits;
    } else if (integerLength >= digits.size()) {
        // The point falls at or after the last digit: "12E+2" has a length of 4 for two digits, so
        // two zeros follow and the result is "1200".
        integerPart = digits + QString(integerLength - digits.size(), QLatin1Char('0'));
    } else {
        integerPart = digits.left(integerLength);
        fraction = digits.mid(integerLength);
    }
    while (integerPart.size() > 1 && integerPart.front() == QLatin1Char('0')) integerPart.remove(0, 1);
    if (integerPart.isEmpty()) integerPart = QStringLiteral("0");
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0')) fraction.chop(1);

    QString result = integerPart;
    if (!fraction.isEmpty()) result += QLatin1Char('.') + fraction;
    // Zero loses its sign: "-0.00" comes out as "0".
    if (negative && result != QLatin1String("0")) result.prepend(QLatin1Char('-'));
    return result;
}

NumberFormatter::NumberFormatter(Style style, const QString& localeIdentifier)
    : m_style(style), m_localeIdentifier(localeIdentifier) {
    rebuild();
}

// The ICU object is cloned, so a copy can be changed without touching its source. A moved-from
// source has no format, hence the null check.
NumberFormatter::NumberFormatter(const NumberFormatter& other)
    : m_style(other.m_style),
      m_localeIdentifier(other.m_localeIdentifier),
      m_positiveFormat(other.m_positiveFormat),
      m_negativeFormat(other.m_negativeFormat),
      m_minimumFractionDigits(other.m_minimumFractionDigits),
      m_maximumFractionDigits(other.m_maximumFractionDigits),
      m_format(other.m_format ? other.m_format->clone() : nullptr) {}

NumberFormatter& NumberFormatter::operator=(const NumberFormatter& other) {
    // The copy is finished before it is moved in, so an exception while copying leaves this object
    // as it was.
    if (this != &other) *this = NumberFormatter(other);
    return *this;
}

NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setPositiveFormat(const QString& pattern) {
    m_positiveFormat = pattern;
    // Digits set earlier would override those of the new pattern in rebuild().
    m_minimumFractionDigits.reset();
    m_maximumFractionDigits.reset();
    rebuild();
}

void NumberFormatter::setNegativeFormat(const QString& pattern) {
    m_negativeFormat = pattern;
    m_minimumFractionDigits.reset();
    m_maximumFractionDigits.reset();
    rebuild();
}

void NumberFormatter::setMinimumFractionDigits(int digits) {
    // A negative count becomes 0. The value is kept as well as applied, because rebuild() makes a
    // fresh format that knows nothing of it.
    m_minimumFractionDigits = std::max(0, digits);
    if (m_format) m_format->setMinimumFractionDigits(*m_minimumFractionDigits);
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    m_maximumFractionDigits = std::max(0, digits);
    if (m_format) m_format->setMaximumFractionDigits(*m_maximumFractionDigits);
}

int NumberFormatter::minimumFractionDigits() const { return m_format ? m_format->getMinimumFractionDigits() : 0; }

int NumberFormatter::maximumFractionDigits() const { return m_format ? m_format->getMaximumFractionDigits() : 0; }

void NumberFormatter::rebuild() {
    const icu::Locale locale = icuLocaleForIdentifier(m_localeIdentifier);
    // With a positive format set, the currency style starts from the decimal instance too, and the
    // pattern then decides the look.
    const bool localeCurrencyPattern = m_style == Style::Currency && m_positiveFormat.isEmpty();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> made(
        icu::NumberFormat::createInstance(locale, localeCurrencyPattern ? UNUM_CURRENCY : UNUM_DECIMAL, status));
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(made.get());
    // When ICU fails or gives another class, a default DecimalFormat stands in, so m_format is set
    // from here on.
    if (U_FAILURE(status) || !decimal) {
        status = U_ZERO_ERROR;
        m_format = std::make_unique<icu::DecimalFormat>(status);
    } else {
        made.release();
        m_format.reset(decimal);
    }
    if (!m_positiveFormat.isEmpty()) {
        QString pattern = m_positiveFormat;
        // ICU takes both parts in one pattern: "#,##0.00" and "-#,##0.00" become
        // "#,##0.00;-#,##0.00".
        if (!m_negativeFormat.isEmpty()) pattern += QLatin1Char(';') + m_negativeFormat;
        UErrorCode patternStatus = U_ZERO_ERROR;
        m_format->applyPattern(toIcuString(pattern), patternStatus);
        if (U_FAILURE(patternStatus)) {
            // A malformed negative part should not cost the positive one.
            patternStatus = U_ZERO_ERROR;
            m_format->applyPattern(toIcuString(m_positiveFormat), patternStatus);
        }
    }
    m_format->setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
    m_format->setLenient(false);
    m_format->setAttribute(UNUM_PARSE_ALL_INPUT, UNUM_YES, status);
    // These come after applyPattern, which sets the fraction digits to the pattern's own.
    if (m_minimumFractionDigits) m_format->setMinimumFractionDigits(*m_minimumFractionDigits);
    if (m_maximumFractionDigits) m_format->setMaximumFractionDigits(*m_maximumFractionDigits);
}

QString NumberFormatter::stringFromDouble(double value) const {
    icu::UnicodeString out;
    m_format->format(value, out);
    return fromIcuString(out);
}

QString NumberFormatter::stringFromInt64(qint64 value) const {
    icu::UnicodeString out;
    m_format->format(int64_t(value), out);
    return fromIcuString(out);
}

QString NumberFormatter::stringFromDecimalText(const QString& decimalText) const {
    if (!isPlainDecimalSyntax(decimalText)) return QString();
    const QByteArray bytes = decimalText.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Formattable number(icu::StringPiece(bytes.constData(), int32_t(bytes.size())), status);
    if (U_FAILURE(status)) return QString();
    icu::UnicodeString out;
    icu::FieldPosition position;
    m_format->format(number, out, position, status);
    if (U_FAILURE(status)) return QString();
    return fromIcuString(out);
}

QString NumberFormatter::decimalTextFromString(const QString& text) const {
    if (text.isEmpty()) return QString();
    const icu::UnicodeString u = toIcuString(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    m_format->parse(u, result, position);
    // A parse that stops early, as on "12abc", is a failure: the position must reach the end of
    // the text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return QString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece = result.getDecimalNumber(status);
    if (U_FAILURE(status)) return QString();
    return plainDecimalText(QString::fromLatin1(piece.data(), piece.size()));
}

std::optional<double> NumberFormatter::doubleFromString(const QString& text) const {
    const QString decimal = decimalTextFromString(text);
    if (decimal.isNull()) return std::nullopt;
    bool ok = false;
    const double value = decimal.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace platform

namespace platform {

QString NumberFormatter::stringFromDecimal(const Decimal& value) const {
    if (value.isNaN()) return QString();
    return stringFromDecimalText(value.toString());
}

}  // namespace platform
