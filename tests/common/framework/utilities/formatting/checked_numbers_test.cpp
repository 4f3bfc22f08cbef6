/*
 * Checks the guarded conversions of loosely typed values to a qint64 and to a date, where a value
 * that does not fit gives no result. Each JSON sample is parsed by Qt and converted twice, as a
 * QJsonValue and as the QVariant made from it, and both must give the same answer. NaN, infinity
 * and a too large unsigned number have no JSON sample, so they go in as variants directly.
 */
#include "common/framework/utilities/formatting/checked_numbers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The value of "v" in a JSON text, as an answer of a server brings it.
QJsonValue fromJson(const char* number) {
    // The number is wrapped in an object and taken out by its key; text that does not parse would
    // end as an undefined value, not as an error.
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + number + "}").object().value("v");
}

TEST(CheckedNumbers, WholeNumbersInsideTheInt64RangeOnly) {
    const struct {
        const char* json;
        std::optional<qint64> expected;
    } cases[] = {
        {"77", 77},
        {"-3", -3},
        {"9007199254740993", 9007199254740993},  // beyond a double's exact range, read as an integer
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"4.0", 4},
        {"\" 12 \"", 12},
        {"1e30", std::nullopt},
        {"-1e30", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"1.5", std::nullopt},
        {"\"12a\"", std::nullopt},
        {"\"99999999999999999999\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(kxf_checkedInteger(fromJson(c.json)), c.expected);
        EXPECT_EQ(kxf_checkedInteger(fromJson(c.json).toVariant()), c.expected);
    }
    EXPECT_FALSE(kxf_checkedInteger(QVariant(std::nan(""))));
    EXPECT_FALSE(kxf_checkedInteger(QVariant(std::numeric_limits<double>::infinity())));
    // 1 << 63 is 9223372036854775808, one above the largest qint64, so a plain cast would turn it
    // negative.
    EXPECT_FALSE(kxf_checkedInteger(QVariant(quint64(1) << 63)));
    // The lowest qint64 is a power of two and exact as a double, so this bound itself is accepted.
    EXPECT_EQ(kxf_checkedInteger(QVariant(-9223372036854775808.0)), std::numeric_limits<qint64>::min());
}

TEST(CheckedNumbers, DatesBetweenTheYearsOneAnd9999) {
    EXPECT_EQ(kxf_checkedDateFromUnixSeconds(fromJson("1400000000.5")), platform::Date::fromUnixSeconds(1400000000.5));
    EXPECT_EQ(kxf_checkedDateFromUnixSeconds(fromJson("0")), platform::Date::fromUnixSeconds(0));
    EXPECT_TRUE(kxf_checkedDateFromUnixSeconds(253402300799.0));  // 9999-12-31 23:59:59
    EXPECT_TRUE(kxf_checkedDateFromUnixSeconds(-62135596800.0));  // 0001-01-01
    EXPECT_FALSE(kxf_checkedDateFromUnixSeconds(253402300800.0));
    EXPECT_FALSE(kxf_checkedDateFromUnixSeconds(-62135596801.0));
    // The quoted number is refused here, although the integer conversion does read numbers from
    // strings.
    for (const char* json : {"1e30", "-1e30", "\"1400000000\"", "null"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(kxf_checkedDateFromUnixSeconds(fromJson(json)));
    }
}

}  // namespace
