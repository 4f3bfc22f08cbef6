#include "platform/foundation/variant_number.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/store/value_codec.h"

#include <gtest/gtest.h>

#include <limits>

using platform::NumberKind;

TEST(VariantNumber, KindOfEveryValueType) {
    struct Case {
        const char* name;
        QVariant value;
        NumberKind kind;
    };
    const Case cases[] = {
        {"bool", QVariant(true), NumberKind::Boolean},
        {"int", QVariant(int(-3)), NumberKind::Integer},
        {"uint", QVariant(3u), NumberKind::Integer},
        {"long", QVariant::fromValue(long(-4)), NumberKind::Integer},
        {"ulong", QVariant::fromValue(4ul), NumberKind::Integer},
        {"qint64", QVariant(qint64(-5)), NumberKind::Integer},
        {"quint64", QVariant(quint64(5)), NumberKind::Integer},
        {"short", QVariant::fromValue(short(6)), NumberKind::Integer},
        {"ushort", QVariant::fromValue(ushort(6)), NumberKind::Integer},
        {"char", QVariant::fromValue(char(7)), NumberKind::Integer},
        {"signed char", QVariant::fromValue<signed char>(-7), NumberKind::Integer},
        {"unsigned char", QVariant::fromValue<uchar>(7), NumberKind::Integer},
        {"char16_t", QVariant::fromValue(char16_t(8)), NumberKind::Integer},
        {"char32_t", QVariant::fromValue(char32_t(8)), NumberKind::Integer},
        {"double", QVariant(0.5), NumberKind::Floating},
        {"float", QVariant::fromValue(0.5f), NumberKind::Floating},
        {"decimal", QVariant::fromValue(platform::Decimal::fromString(QStringLiteral("1.25"))), NumberKind::Decimal},
        {"missing", QVariant(), NumberKind::None},
        {"null placeholder", platform::nullValue(), NumberKind::None},
        {"digits as text", QVariant(QStringLiteral("12")), NumberKind::None},
        {"QChar", QVariant(QChar(u'9')), NumberKind::None},
        {"bytes", QVariant(QByteArray("1")), NumberKind::None},
        {"date", QVariant::fromValue(platform::Date::fromReferenceSeconds(0)), NumberKind::None},
        {"list of a number", QVariantList{1}, NumberKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::numberKind(c.value), c.kind);
        EXPECT_EQ(platform::isNumber(c.value), c.kind != NumberKind::None);
        EXPECT_EQ(platform::isInteger(c.value), c.kind == NumberKind::Integer);
    }
}

// The store takes what the one test calls an integer, as long as it fits a signed
// 64-bit column: a larger unsigned value is refused, never stored wrapped.
TEST(VariantNumber, StoreTakesEveryIntegerThatFits) {
    using platform::store::AttributeType;
    using platform::store::encodeAttributeValue;
    const auto stored = [](AttributeType type, const QVariant& value) { return encodeAttributeValue(type, value); };

    EXPECT_EQ(stored(AttributeType::Integer, QVariant::fromValue(short(-6))), QVariant(qint64(-6)));
    EXPECT_EQ(stored(AttributeType::Integer, QVariant::fromValue(4ul)), QVariant(qint64(4)));
    EXPECT_EQ(stored(AttributeType::Double, QVariant::fromValue<uchar>(200)), QVariant(200.0));
    EXPECT_EQ(stored(AttributeType::Double, QVariant(quint64(9))), QVariant(9.0));
    EXPECT_EQ(stored(AttributeType::Boolean, QVariant::fromValue(char(1))), QVariant(qint64(1)));
    EXPECT_FALSE(stored(AttributeType::Integer, QVariant(std::numeric_limits<quint64>::max())).has_value());
    EXPECT_FALSE(stored(AttributeType::Decimal, QVariant(std::numeric_limits<quint64>::max())).has_value());
    EXPECT_FALSE(stored(AttributeType::Integer, QVariant(QStringLiteral("12"))).has_value());
}
