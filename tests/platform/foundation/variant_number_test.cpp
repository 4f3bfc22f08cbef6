/*
 * Tables of QVariants checked for how they are sorted as numbers and what becomes of them
 * afterwards. The first test sorts values into kinds and holds two yes/no helpers to the same
 * answer, the second sends values through the store's encoder for typed columns, and the third
 * turns them into decimals and compares the text. The tests share no state, so their order is
 * free. Text, dates and absent values stay apart from numbers throughout, while NaN and infinities
 * do yield a decimal, one that prints as NaN.
 */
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
    // The integer types are listed one by one because a QVariant keeps the exact type it was made
    // from: long, short, char and char16_t each have a meta type of their own, and a test that
    // knew just int and qint64 would miss them. Several None rows look like numbers: the text 12,
    // the character 9, a list holding 1.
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
        // Names the row in a failure message, since the rows share the same checks below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::numberKind(c.value), c.kind);
        // Both helpers are held to the expected kind, so they can't drift from numberKind. A bool
        // or 0.5 is a number but no integer.
        EXPECT_EQ(platform::isNumber(c.value), c.kind != NumberKind::None);
        EXPECT_EQ(platform::isInteger(c.value), c.kind == NumberKind::Integer);
    }
}

// The store takes what the one test calls an integer, as long as it fits a signed
// 64-bit column: a larger unsigned value is refused, never stored wrapped.
TEST(VariantNumber, StoreTakesEveryIntegerThatFits) {
    using platform::store::AttributeType;
    using platform::store::encodeAttributeValue;
    // Gives an optional: the value for the column, or nothing when it is refused. Comparing it
    // with a plain QVariant therefore also fails when nothing came back.
    const auto stored = [](AttributeType type, const QVariant& value) { return encodeAttributeValue(type, value); };

    // The sign must survive the widening: the same 16 bits read as unsigned would give 65530.
    EXPECT_EQ(stored(AttributeType::Integer, QVariant::fromValue(short(-6))), QVariant(qint64(-6)));
    EXPECT_EQ(stored(AttributeType::Integer, QVariant::fromValue(4ul)), QVariant(qint64(4)));
    // 200 is above 127, so taking the byte as signed would store -56.
    EXPECT_EQ(stored(AttributeType::Double, QVariant::fromValue<uchar>(200)), QVariant(200.0));
    EXPECT_EQ(stored(AttributeType::Double, QVariant(quint64(9))), QVariant(9.0));
    // This is the char with code 1, not the digit, whose code is 49.
    EXPECT_EQ(stored(AttributeType::Boolean, QVariant::fromValue(char(1))), QVariant(qint64(1)));
    // 18446744073709551615 is above the signed limit of 9223372036854775807, and a plain cast
    // would turn it into -1.
    EXPECT_FALSE(stored(AttributeType::Integer, QVariant(std::numeric_limits<quint64>::max())).has_value());
    // Refused here although a Decimal can hold this very value, as the next test shows: the limit
    // belongs to the column, not to the number.
    EXPECT_FALSE(stored(AttributeType::Decimal, QVariant(std::numeric_limits<quint64>::max())).has_value());
    EXPECT_FALSE(stored(AttributeType::Integer, QVariant(QStringLiteral("12"))).has_value());
}

// Every kind a figure's value can arrive as, read as a decimal by the one rule the
// store, the sums, the analytics and the screens share: cents stay exact, a NaN
// or infinity never becomes a number, and no text is read as one.
TEST(VariantNumber, DecimalOfEveryValueKind) {
    using platform::Decimal;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QVariant value;
        // nullptr and "NaN" differ: with nullptr no decimal comes back at all, with "NaN" one
        // comes back that holds no number.
        const char* decimal;  // the decimal's text; nullptr when no number
    };
    // The 64-bit extremes catch a detour through double, which has 53 bits of precision and would
    // round 18446744073709551615 up to 18446744073709551616. Doubles become the shortest text that
    // reads back as the same double, so 12.34 gains no binary tail. A float does so at its own
    // precision: 0.1f gives 0.1, where widening it to double first would give 0.10000000149011612.
    const Case cases[] = {
        {"int", QVariant(int(-3)), "-3"},
        {"unsigned", QVariant(3u), "3"},
        {"long long, the smallest", QVariant(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {"unsigned long long, the largest", QVariant(std::numeric_limits<quint64>::max()), "18446744073709551615"},
        {"unsigned long", QVariant::fromValue(std::numeric_limits<ulong>::max()), "18446744073709551615"},
        {"short", QVariant::fromValue(short(-6)), "-6"},
        {"unsigned char", QVariant::fromValue<uchar>(200), "200"},
        {"char16_t", QVariant::fromValue(char16_t(0xffff)), "65535"},
        {"char32_t", QVariant::fromValue(char32_t(0x10ffff)), "1114111"},
        {"signed char", QVariant::fromValue<signed char>(-7), "-7"},
        {"bool true", QVariant(true), "1"},
        {"bool false", QVariant(false), "0"},
        {"double, cents", QVariant(12.34), "12.34"},
        {"double, a sum's tail", QVariant(0.1 + 0.2), "0.30000000000000004"},
        {"double, whole", QVariant(1e20), "100000000000000000000"},
        {"double, negative fraction", QVariant(-0.005), "-0.005"},
        {"float", QVariant::fromValue(0.1f), "0.1"},
        {"double NaN", QVariant(nan), "NaN"},
        {"double infinity", QVariant(infinity), "NaN"},
        {"double minus infinity", QVariant(-infinity), "NaN"},
        {"float infinity", QVariant::fromValue(std::numeric_limits<float>::infinity()), "NaN"},
        {"decimal", QVariant::fromValue(Decimal::fromString(QStringLiteral("1234.5678"))), "1234.5678"},
        {"decimal NaN", QVariant::fromValue(Decimal::notANumber()), "NaN"},
        {"text of a decimal", QVariant(QStringLiteral("12.34")), nullptr},
        {"text with a space", QVariant(QStringLiteral(" 12")), nullptr},
        {"text of letters", QVariant(QStringLiteral("abc")), nullptr},
        {"empty text", QVariant(QString()), nullptr},
        {"missing", QVariant(), nullptr},
        {"null placeholder", platform::nullValue(), nullptr},
        {"date", QVariant::fromValue(platform::Date::fromReferenceSeconds(5)), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Decimal> decimal = platform::decimalOfNumber(c.value);
        // An ASSERT, because the dereference below needs a value; a failure ends the test and the
        // remaining rows don't run.
        ASSERT_EQ(decimal.has_value(), c.decimal != nullptr);
        // Text is compared rather than Decimal values, so each digit counts and the NaN rows need
        // no equality between NaNs.
        if (c.decimal) {
            EXPECT_EQ(decimal->toString(), QString::fromLatin1(c.decimal));
        }
    }
}
