#pragma once
// Decimal values as the store keeps them: exact canonical text. Plain digits, an
// optional "-", an optional fraction without trailing zeros, no exponent, never "-0";
// "NaN" for not-a-number. Equal values have equal texts, so SQL equality on the
// stored text is value equality.
//
// DecimalValue stands in for platform::Decimal until that class lands; it offers the
// same fromString/toString/isNaN, so switching is the one alias marked below plus
// the text helpers, which then become Decimal arithmetic.

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform::store {

class DecimalValue {
public:
    DecimalValue() : m_text(QStringLiteral("0")) {}
    // Text that is no decimal number gives NaN.
    static DecimalValue fromString(QStringView text);
    static DecimalValue fromInteger(qint64 value);
    // The shortest text that reads back as the same double.
    static DecimalValue fromDouble(double value);
    static DecimalValue notANumber();

    QString toString() const { return m_text; }
    bool isNaN() const;
    double toDouble() const;

    friend bool operator==(const DecimalValue& a, const DecimalValue& b) { return a.m_text == b.m_text; }

private:
    explicit DecimalValue(QString canonical) : m_text(std::move(canonical)) {}
    QString m_text;
};

// Canonical text of a decimal number text; nullopt when it is not one. Accepts
// "[+-]digits[.digits][e[+-]digits]" (exponents up to +-1000) and "NaN".
std::optional<QString> canonicalDecimalText(QStringView text);

// Exact comparison of two canonical texts: <0, 0, >0; nullopt when either is NaN.
std::optional<int> compareDecimalTexts(QStringView a, QStringView b);

// Exact sum of two canonical texts (NaN when either is NaN).
QString addDecimalTexts(QStringView a, QStringView b);

QString decimalTextFromInteger(qint64 value);
QString decimalTextFromDouble(double value);

}  // namespace platform::store

Q_DECLARE_METATYPE(platform::store::DecimalValue)
