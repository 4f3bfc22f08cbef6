/*
 * Sorts a QVariant into one kind at construction and copies out the fields its comparisons need,
 * so that equality, ordering and hashing work from the same normalized form. Whole numbers that
 * fit a signed 64-bit integer become Integer, whichever numeric type they came in. equal(),
 * compare() and hash() then switch on the kind. The three have to change together: keys that are
 * equal must also hash alike.
 */
#include "platform/foundation/variant_key.h"

#include <cmath>
#include <functional>
#include <limits>

namespace platform {

namespace {

template <class T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Doubles: not-a-number before every other number and equal to itself.
int compareReals(double a, double b) {
    const bool aNan = std::isnan(a), bNan = std::isnan(b);
    // With a as not-a-number and b as 1.0 this compares 0 with 1 and gives -1; with both
    // not-a-number it compares 0 with 0. threeWay() on the doubles themselves would give 0 in both
    // cases.
    if (aNan || bNan) return threeWay(int(!aNan), int(!bNan));
    return threeWay(a, b);
}

}  // namespace

VariantKey::VariantKey(const QVariant& value) : m_value(value) {
    if (!value.isValid()) return;
    if (platform::isNullPlaceholder(value)) {
        m_kind = Kind::Null;
        return;
    }
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<Date>()) {
        const Date date = value.value<Date>();
        m_kind = Kind::Date;
        m_integer = date.isNull() ? 0 : 1;
        // Adding 0.0 turns -0.0 into 0.0, so instants that compare equal also hold the same bits
        // for hash().
        m_real = date.isNull() ? 0.0 : date.referenceSeconds() + 0.0;
        return;
    }
    if (type == QMetaType::fromType<Decimal>()) {
        const Decimal number = value.value<Decimal>();
        // Whole and in range, so toInt64() loses nothing: the decimal 3 becomes the key of the
        // integer 3, while 0.5 or a decimal beyond the range stays Decimal. Not-a-number is ruled
        // out before the value tests.
        if (!number.isNaN() && number.roundedToScale(0) == number &&
            number.compare(Decimal::fromInt64(std::numeric_limits<qint64>::max())) <= 0 &&
            number.compare(Decimal::fromInt64(std::numeric_limits<qint64>::min())) >= 0) {
            m_kind = Kind::Integer;
            m_integer = number.toInt64();
        } else {
            m_kind = Kind::Decimal;
            m_decimal = number;
            m_real = number.isNaN() ? std::numeric_limits<double>::quiet_NaN() : number.toDouble();
        }
        return;
    }
    if (type == QMetaType::fromType<KeyValueCodingPtr>()) {
        m_kind = Kind::Object;
        m_integer = qint64(quintptr(objectFromVariant(value).get()));
        return;
    }
    switch (type.id()) {
        case QMetaType::QString:
            m_kind = Kind::Text;
            return;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::Char16:
        case QMetaType::Char32:
            m_kind = Kind::Integer;
            m_integer = value.toLongLong();
            return;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            // 9223372036854775807 still keys as an integer; from 9223372036854775808 up the double
            // is kept, so neighbours that round to one double share a key.
            if (u <= qulonglong(std::numeric_limits<qint64>::max())) {
                m_kind = Kind::Integer;
                m_integer = qint64(u);
            } else {
                m_kind = Kind::Real;
                m_real = double(u);
            }
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // Whole values in the signed 64-bit range key as integers, so 2.0 == 2.
            if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                m_kind = Kind::Integer;
                // The upper bound is exclusive because 9223372036854775807 has no exact double:
                // the next one up, 2 to the 63rd, would overflow this cast. -0.0 arrives here too
                // and becomes 0.
                m_integer = qint64(d);
            } else {
                m_kind = Kind::Real;
                m_real = d;
            }
            return;
        }
        default:
            m_kind = Kind::Other;
            return;
    }
}

// Missing gives 0, Null 1, all numbers 2, then Text 5, Date 6, Object 7 and Other 8. Reordering
// the enum changes the sort order of keys.
int VariantKey::rank(Kind kind) {
    switch (kind) {
        case Kind::Integer:
        case Kind::Real:
        case Kind::Decimal:
            return int(Kind::Integer);  // one rank for all numbers
        default:
            return int(kind);
    }
}

// Relies on the constructor's normalization: 2, 2.0 and the decimal 2 are all Integer by now, so
// keys of different kinds can be told apart without looking at their values.
bool VariantKey::equal(const VariantKey& a, const VariantKey& b) {
    if (a.m_kind != b.m_kind) return false;  // Integer and Real never hold equal values
    switch (a.m_kind) {
        case Kind::Missing:
        case Kind::Null:
            return true;
        case Kind::Integer:
        case Kind::Object:
            return a.m_integer == b.m_integer;
        case Kind::Real:
            return compareReals(a.m_real, b.m_real) == 0;
        case Kind::Decimal:
            return a.m_decimal == b.m_decimal;
        case Kind::Date:
            return a.m_integer == b.m_integer && a.m_real == b.m_real;
        case Kind::Text:
            // The cast holds because Kind::Text is set only for a QVariant whose type is QString;
            // it reads the text without copying it.
            return *static_cast<const QString*>(a.m_value.constData()) == *static_cast<const QString*>(b.m_value.constData());
        case Kind::Other:
            return a.m_value.metaType() == b.m_value.metaType() && a.m_value == b.m_value;
    }
    return false;
}

int VariantKey::compare(const VariantKey& a, const VariantKey& b) {
    const int ra = rank(a.m_kind), rb = rank(b.m_kind);
    if (ra != rb) return threeWay(ra, rb);
    switch (a.m_kind) {
        case Kind::Missing:
        case Kind::Null:
            return 0;
        case Kind::Integer:
        case Kind::Real:
        case Kind::Decimal: {
            if (a.m_kind == Kind::Decimal || b.m_kind == Kind::Decimal) {
                // Exact against integers and decimals; against doubles by approximate value.
                if (a.m_kind != Kind::Real && b.m_kind != Kind::Real) {
                    // An integer is lifted to a decimal: 3 against the decimal 3.5 gives -1 with
                    // no rounding through a double.
                    const Decimal x = a.m_kind == Kind::Decimal ? a.m_decimal : Decimal::fromInt64(a.m_integer);
                    const Decimal y = b.m_kind == Kind::Decimal ? b.m_decimal : Decimal::fromInt64(b.m_integer);
                    return x.compare(y);
                }
                const auto approximate = [](const VariantKey& k) {
                    return k.m_kind == Kind::Integer ? double(k.m_integer) : k.m_real;
                };
                // The decimal 0.5 against the double 0.5 ties at 0, and the kinds then decide:
                // Decimal is 4 and Real 3, so the decimal comes after.
                const int byValue = compareReals(approximate(a), approximate(b));
                // Never equal across kinds (see equal()): a tie goes to the double first.
                return byValue != 0 ? byValue : threeWay(int(a.m_kind), int(b.m_kind));
            }
            if (a.m_kind == Kind::Integer && b.m_kind == Kind::Integer) return threeWay(a.m_integer, b.m_integer);
            if (a.m_kind == Kind::Real && b.m_kind == Kind::Real) return compareReals(a.m_real, b.m_real);
            // Mixed: long double holds every 64-bit integer exactly.
            const double real = a.m_kind == Kind::Real ? a.m_real : b.m_real;
            // threeWay() would call not-a-number equal to the integer; this puts it before every
            // integer, as compareReals() does among doubles.
            if (std::isnan(real)) return a.m_kind == Kind::Real ? -1 : 1;
            // As doubles, 9223372036854775807 would round up and tie with a Real key of
            // 9223372036854775808, though equal() holds them apart.
            const long double x = a.m_kind == Kind::Integer ? (long double)a.m_integer : (long double)a.m_real;
            const long double y = b.m_kind == Kind::Integer ? (long double)b.m_integer : (long double)b.m_real;
            return threeWay(x, y);
        }
        case Kind::Date:
            if (a.m_integer != b.m_integer) return threeWay(a.m_integer, b.m_integer);
            return threeWay(a.m_real, b.m_real);
        case Kind::Object:
            // Back to the unsigned address, since one with the top bit set is negative as a
            // qint64.
            return threeWay(quintptr(a.m_integer), quintptr(b.m_integer));
        case Kind::Text:
            return threeWay(QString::compare(*static_cast<const QString*>(a.m_value.constData()),
                                             *static_cast<const QString*>(b.m_value.constData())),
                            0);
        case Kind::Other: {
            const int ta = a.m_value.metaType().id(), tb = b.m_value.metaType().id();
            // Ids of registered types are handed out at run time, so the order between such types
            // can differ from one run to the next.
            if (ta != tb) return threeWay(ta, tb);
            // Asked first so that values equal() accepts give 0 even where Qt has no order for the
            // type.
            if (a.m_value == b.m_value) return 0;
            const QPartialOrdering order = QVariant::compare(a.m_value, b.m_value);
            if (order == QPartialOrdering::Less) return -1;
            if (order == QPartialOrdering::Greater) return 1;
            // Unordered by Qt: by text form, which may leave unequal values side by side.
            return threeWay(QString::compare(a.m_value.toString(), b.m_value.toString()), 0);
        }
    }
    return 0;
}

// Mixes in only what equal keys share. Adding a field that equal() ignores, such as m_real for a
// Decimal, could send equal keys to different buckets.
size_t VariantKey::hash(size_t seed) const {
    switch (m_kind) {
        case Kind::Missing:
        case Kind::Null:
            return qHashMulti(seed, int(m_kind));
        case Kind::Integer:
        case Kind::Object:
            return qHashMulti(seed, int(m_kind), m_integer);
        case Kind::Real:
            // Not-a-number has many bit patterns, but equal() treats them as one value, so only
            // the kind is hashed.
            return std::isnan(m_real) ? qHashMulti(seed, int(m_kind)) : qHashMulti(seed, int(m_kind), m_real);
        case Kind::Decimal:
            return qHashMulti(seed, int(m_kind), qHash(m_decimal));
        case Kind::Date:
            return qHashMulti(seed, int(m_kind), m_integer, m_real);
        case Kind::Text:
            return qHashMulti(seed, int(m_kind), *static_cast<const QString*>(m_value.constData()));
        case Kind::Other:
            // Equal values have equal text forms; types without one share a bucket.
            return qHashMulti(seed, int(m_kind), m_value.metaType().id(), m_value.toString());
    }
    return seed;
}

bool valuesEqual(const QVariant& a, const QVariant& b) { return VariantKey(a) == VariantKey(b); }

int compareValues(const QVariant& a, const QVariant& b) { return VariantKey::compare(VariantKey(a), VariantKey(b)); }

}  // namespace platform
