#pragma once
// Writes and reads numbers as text, over ICU's DecimalFormat, with number
// patterns (Unicode number patterns: "#,##0.00").
//
// The grouping and decimal separators are those of the formatter's locale: the
// user's locale (ICU's default locale) unless a locale identifier is given.
// Rounding is half to even. Decimal numbers travel as plain decimal text
// ("-12345678901234567890.125") and are written and read exactly, never through
// a double.
//
// Patterns: the positive format is the pattern of non-negative numbers; the
// negative format, when set, is given whole ("-#,##0.00") and only its prefix and
// suffix count. With no negative format, negative numbers are the positive
// pattern behind a minus sign. Without a positive format the locale's own
// decimal (or, in currency style, currency) pattern applies. Setting a format
// resets the fraction digits to the pattern's; set them afterwards.
//
// Reading is strict: the whole text must be a number of the pattern, else none.
//
// A formatter is not meant to be changed while another thread uses it.

#include "platform/foundation/decimal.h"

#include <QString>

#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DecimalFormat;
U_NAMESPACE_END

namespace platform {

class NumberFormatter {
public:
    enum class Style { Decimal, Currency };

    explicit NumberFormatter(Style style = Style::Decimal, const QString& localeIdentifier = QString());
    NumberFormatter(const NumberFormatter& other);
    NumberFormatter& operator=(const NumberFormatter& other);
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;
    ~NumberFormatter();

    Style style() const { return m_style; }
    const QString& localeIdentifier() const { return m_localeIdentifier; }

    void setPositiveFormat(const QString& pattern);
    const QString& positiveFormat() const { return m_positiveFormat; }
    void setNegativeFormat(const QString& pattern);
    const QString& negativeFormat() const { return m_negativeFormat; }

    void setMinimumFractionDigits(int digits);
    int minimumFractionDigits() const;
    void setMaximumFractionDigits(int digits);
    int maximumFractionDigits() const;

    QString stringFromDouble(double value) const;
    QString stringFromInt64(qint64 value) const;
    // The number of a plain decimal text (optional sign, digits, optional point and
    // fraction, optional exponent), written exactly; a null text when the text is
    // not such a number.
    QString stringFromDecimalText(const QString& decimalText) const;
    // A decimal written exactly; a null text for not-a-number.
    QString stringFromDecimal(const Decimal& value) const;

    // The number the whole text holds, as plain decimal text without exponent or
    // trailing fraction zeros ("1234.5", "-0.25", "0"); a null text when the text
    // does not match.
    QString decimalTextFromString(const QString& text) const;
    // The same as a double; none when the text does not match.
    std::optional<double> doubleFromString(const QString& text) const;

private:
    void rebuild();

    Style m_style;
    QString m_localeIdentifier;
    QString m_positiveFormat;
    QString m_negativeFormat;
    std::optional<int> m_minimumFractionDigits;
    std::optional<int> m_maximumFractionDigits;
    std::unique_ptr<icu::DecimalFormat> m_format;
};

// Plain decimal text ("1234.5") of ICU's decimal text ("1.2345E+3"); a null text
// for anything else (not-a-number, infinity, malformed).
QString plainDecimalText(const QString& icuDecimalText);

}  // namespace platform
