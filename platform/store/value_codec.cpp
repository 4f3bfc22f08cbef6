/*
 * Converts attribute values between the form objects hold and the form SQLite keeps. Encoding goes
 * by the attribute's type and refuses kinds that do not fit; decoding starts either from a
 * statement's column or from a raw value already in a QVariant. attributeValue chains encoding and
 * raw decoding, so a converted value in memory takes the form it would have after being stored and
 * read back. An invalid QVariant means absent in both directions.
 */
#include "platform/store/value_codec.h"

#include "platform/foundation/date.h"
#include "platform/foundation/variant_in_place.h"
#include "platform/foundation/variant_number.h"
#include "platform/store/decimal_text.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace platform::store {

namespace {

// An integer that fits 64 signed bits; an unsigned one above that range is not read
// as one (it would wrap).
bool isIntegral(const QVariant& v) {
    if (!isInteger(v)) return false;
    const int id = v.typeId();
    // Only the unsigned types that can be 64 bits wide need the range check: 9223372036854775807
    // passes, one more does not.
    return (id != QMetaType::ULongLong && id != QMetaType::ULong) ||
           v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
}

}  // namespace

// Two empty results must be told apart: an optional holding an invalid QVariant means store NULL,
// while nullopt means the value is refused. Each break below leads to the refusal.
std::optional<QVariant> encodeAttributeValue(AttributeType type, const QVariant& v) {
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr) return QVariant();
    switch (type) {
        case AttributeType::String:
            // Only a null string becomes NULL; an empty one that is not null stays a text.
            if (v.typeId() == QMetaType::QString) return v.toString().isNull() ? QVariant() : v;
            break;
        case AttributeType::Integer:
            if (isIntegral(v) || v.typeId() == QMetaType::Bool) return QVariant(v.toLongLong());
            // 3.0 is taken as 3 and 3.5 is refused. The bound lies just under 2^63 (about
            // 9.223e18), so the cast cannot overflow; it also stops infinity, which equals its own
            // truncation, while NaN already fails the equality.
            if (v.typeId() == QMetaType::Double && std::trunc(v.toDouble()) == v.toDouble() && std::abs(v.toDouble()) < 9.2e18)
                return QVariant(qint64(v.toDouble()));
            break;
        case AttributeType::Boolean:
            // Any nonzero integer is stored as 1, so 5 and true give the same row value.
            if (v.typeId() == QMetaType::Bool || isIntegral(v)) return QVariant(qint64(v.toLongLong() != 0));
            break;
        case AttributeType::Decimal:
            // Decimals are stored as text, which keeps their digits where a binary REAL would
            // round them. A QString is not accepted here; attributeValue parses it beforehand.
            if (v.metaType() == QMetaType::fromType<Decimal>()) return QVariant(v.value<Decimal>().toString());
            if (isIntegral(v)) return QVariant(decimalTextFromInteger(v.toLongLong()));
            if (v.typeId() == QMetaType::Double) return QVariant(decimalTextFromDouble(v.toDouble()));
            break;
        case AttributeType::Double:
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || isIntegral(v)) return QVariant(v.toDouble());
            break;
        case AttributeType::Date:
            if (v.metaType() == QMetaType::fromType<Date>()) {
                const Date d = v.value<Date>();
                return d.isNull() ? QVariant() : QVariant(d.referenceSeconds());
            }
            break;
        case AttributeType::Bytes:
            if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().isNull() ? QVariant() : v;
            break;
        case AttributeType::Undefined:
            break;
    }
    return std::nullopt;
}

QVariant decodeAttributeValue(AttributeType type, const Statement& s, int c) {
    // This test must come first: SQLite's numeric reads give 0 for NULL, so an absent number would
    // turn into zero, and the text pointer taken for a decimal would be null.
    if (s.isNull(c)) return QVariant();
    switch (type) {
        case AttributeType::String:
            return QVariant(s.text(c));
        case AttributeType::Integer:
            return QVariant(s.int64(c));
        case AttributeType::Boolean:
            return QVariant(s.int64(c) != 0);
        // Stored texts are canonical already; reading them back needs no arithmetic.
        case AttributeType::Decimal: {
            // SQLite's own UTF-8 bytes, parsed without a QString in between.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), c));
            return QVariant::fromValue(Decimal::fromString(std::string_view(text, size_t(sqlite3_column_bytes(s.handle(), c)))));
        }
        case AttributeType::Double:
            return QVariant(s.real(c));
        case AttributeType::Date:
            return QVariant::fromValue(Date::fromReferenceSeconds(s.real(c)));
        case AttributeType::Bytes:
            return QVariant(s.blob(c));
        case AttributeType::Undefined:
            break;
    }
    return s.value(c);
}

// Goes by the type the QVariant carries as well as by the attribute's, since a raw value may
// arrive as an integer, a real or a text whatever the attribute is.
QVariant decodeSqlValue(AttributeType type, const QVariant& v) {
    if (!v.isValid()) return QVariant();
    switch (type) {
        case AttributeType::String:
            return QVariant(v.toString());
        case AttributeType::Integer:
            if (v.typeId() == QMetaType::QString) {
                const Decimal d = Decimal::fromString(v.toString());
                // The detour through double is exact for whole numbers up to 2^53, and the cast
                // drops a fraction: "12.7" gives 12.
                return QVariant(qint64(d.toDouble()));
            }
            return QVariant(v.typeId() == QMetaType::Double ? qint64(v.toDouble()) : v.toLongLong());
        case AttributeType::Boolean:
            // Read as a double so that a fraction such as 0.5 counts as true instead of being cut
            // to 0.
            return QVariant(v.toDouble() != 0);
        case AttributeType::Decimal:
            // An integer skips the double step, so one of 19 digits keeps them all.
            if (v.typeId() == QMetaType::LongLong) return QVariant::fromValue(Decimal::fromInt64(v.toLongLong()));
            if (v.typeId() == QMetaType::Double) return QVariant::fromValue(Decimal::fromDouble(v.toDouble()));
            return QVariant::fromValue(Decimal::fromString(v.toString()));
        case AttributeType::Double:
            return QVariant(v.typeId() == QMetaType::QString ? Decimal::fromString(v.toString()).toDouble() : v.toDouble());
        case AttributeType::Date:
            return QVariant::fromValue(Date::fromReferenceSeconds(v.toDouble()));
        case AttributeType::Bytes:
            return QVariant(v.toByteArray());
        case AttributeType::Undefined:
            break;
    }
    return v;
}

bool isAttributeValue(AttributeType type, const QVariant& v) {
    // The kinds a bulk insert checks millions of are read without a call into Qt
    // first (variantHolds), then as Qt reads them.
    if (!variantType(v)) return true;
    // The match is strict: a plain int in an Integer attribute gives false although it could be
    // converted, and attributeValue then does the conversion.
    switch (type) {
        case AttributeType::Integer:
            return variantHolds<qint64>(v) || v.typeId() == QMetaType::LongLong;
        case AttributeType::Boolean:
            return v.typeId() == QMetaType::Bool;
        case AttributeType::Decimal:
            return variantHolds<Decimal>(v) || v.metaType() == QMetaType::fromType<Decimal>();
        case AttributeType::Double:
            return v.typeId() == QMetaType::Double;
        case AttributeType::Date:
            // The type test has to stand before the cast, which reads the variant's storage as a
            // Date without checking. A null date gives false, because attributeValue turns it into
            // an absent value.
            return (variantHolds<Date>(v) || v.metaType() == QMetaType::fromType<Date>()) &&
                   !static_cast<const Date*>(v.constData())->isNull();
        case AttributeType::String:
            return (variantHolds<QString>(v) || v.typeId() == QMetaType::QString) &&
                   !static_cast<const QString*>(v.constData())->isNull();
        case AttributeType::Bytes:
            return v.typeId() == QMetaType::QByteArray && !static_cast<const QByteArray*>(v.constData())->isNull();
        case AttributeType::Undefined:
            break;
    }
    return false;
}

std::optional<QVariant> attributeValue(AttributeType type, const QVariant& v) {
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr) return QVariant();
    // The common case first: the value already is of the attribute's kind.
    if (isAttributeValue(type, v)) return v;
    // A null text, date or byte string of the attribute's kind makes it absent.
    if ((type == AttributeType::String && v.typeId() == QMetaType::QString) ||
        (type == AttributeType::Date && v.metaType() == QMetaType::fromType<Date>()) ||
        (type == AttributeType::Bytes && v.typeId() == QMetaType::QByteArray))
        return QVariant();
    // Must come before the encoding, which refuses a text for a Decimal.
    if (type == AttributeType::Decimal && v.typeId() == QMetaType::QString)
        return QVariant::fromValue(Decimal::fromString(v.toString()));
    const auto stored = encodeAttributeValue(type, v);
    if (!stored) return std::nullopt;
    // What is left takes its stored form and comes back: 5 for a Boolean is encoded as 1 and
    // decoded as true, and 3.0 for an Integer becomes the qint64 3.
    return decodeSqlValue(type, *stored);
}

}  // namespace platform::store
