#pragma once
// A value usable as a dictionary key or set member: QVariant has no hash, and
// its own equality is not the one collections need (Qt's finds the text "1"
// equal to the number 1). VariantKey wraps a QVariant and hashes and compares
// it by valuesEqual() / compareValues() (key_value_coding.h):
//   - numbers by numeric value whatever their type: 1, 1.0, 1u and true are one
//     key; not-a-number is one key (equal to itself, unlike IEEE);
//   - texts by UTF-16 code units; dates by instant; objects by identity;
//   - the null placeholder is one key of its own; the missing value (invalid
//     QVariant) is another, distinct from the null placeholder. The collection
//     operations never store the missing value as a key: they group it under the
//     null placeholder or leave the entry out, as each one says.
//   - other types (QByteArray, QUrl, lists...) equal when of the same type and
//     equal by Qt's equality.
// Unsigned integers above the signed 64-bit range are keyed by their double
// value. Decimals key by value: a whole decimal in the signed 64-bit range is
// the same key as that integer; other decimals equal only decimals of the same
// value (0.5 as a decimal and 0.5 as a double are two keys), and order among
// all numbers by value.
//
// The wrapped QVariant is the one given (value()): a key made from 1.0 gives
// back the double 1.0.

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"

#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <concepts>
#include <type_traits>

namespace platform {

class VariantKey {
public:
    VariantKey() = default;  // the missing value
    VariantKey(const QVariant& value);  // NOLINT: implicit by design, like the values it keys
    VariantKey(const QString& text) : VariantKey(QVariant(text)) {}
    VariantKey(const char* text) : VariantKey(QVariant(QString::fromUtf8(text))) {}
    template <class N>
    requires std::is_arithmetic_v<N> VariantKey(N number) : VariantKey(QVariant::fromValue(number)) {}
    VariantKey(const Date& date) : VariantKey(QVariant::fromValue(date)) {}
    VariantKey(const Decimal& number) : VariantKey(QVariant::fromValue(number)) {}
    template <class T>
    requires std::derived_from<T, KeyValueCoding> VariantKey(const std::shared_ptr<T>& object)
        : VariantKey(objectVariant(object)) {}

    // The null placeholder as a key.
    static VariantKey null() { return VariantKey(nullValue()); }

    const QVariant& value() const { return m_value; }
    bool isMissing() const { return m_kind == Kind::Missing; }
    bool isNullPlaceholder() const { return m_kind == Kind::Null; }

    // compareValues() of the two keys' values.
    static int compare(const VariantKey& a, const VariantKey& b);

    friend bool operator==(const VariantKey& a, const VariantKey& b) { return equal(a, b); }
    friend bool operator<(const VariantKey& a, const VariantKey& b) { return compare(a, b) < 0; }
    friend size_t qHash(const VariantKey& key, size_t seed = 0) { return key.hash(seed); }

private:
    // In order of compareValues()'s ranking.
    enum class Kind : quint8 { Missing, Null, Integer, Real, Decimal, Text, Date, Object, Other };
    static int rank(Kind kind);
    static bool equal(const VariantKey& a, const VariantKey& b);
    size_t hash(size_t seed) const;

    QVariant m_value;
    Kind m_kind = Kind::Missing;
    qint64 m_integer = 0;  // Integer; Date: 1 when a date, 0 for no date
    double m_real = 0.0;  // Real; Date: reference seconds; Decimal: approximate value
    Decimal m_decimal;  // Decimal
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::VariantKey)

template <>
struct std::hash<platform::VariantKey> {
    size_t operator()(const platform::VariantKey& key) const noexcept { return qHash(key); }
};
