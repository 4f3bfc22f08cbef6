/*
 * Checks how text becomes a Decimal and how two Decimals are compared. Reading follows one fixed
 * notation with a point, and text outside it gives not-a-number instead of a partial value. That
 * result then flows into the comparison, which must answer false for it on either side.
 */
#include "common/framework/utilities/formatting/decimal_number_extensions.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <unicode/locid.h>

using platform::Decimal;

TEST(DecimalNumberExtensions, ReadsWithAPointWhateverTheLocale) {
    testing_support::ScopedUserLocale german("de_DE");
    // Proves that the German locale has reached Qt; without it the checks below could pass under
    // an English one.
    ASSERT_EQ(QLocale().decimalPoint(), ",");
    const Decimal price = tvk_decimalNumberWithString("1.99");
    // 199 times 10 to the power -2 is 1.99, built without reading any text.
    EXPECT_EQ(price, Decimal::fromInt64(199).multipliedByPowerOf10(-2));
    EXPECT_EQ(price.toString(), "1.99");
    EXPECT_TRUE(tvk_decimalNumberWithString("1,99").isNaN());
}

TEST(DecimalNumberExtensions, ReadsNumbersAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        const char* value;  // nullptr: not a number
    } cases[] = {
        {"0.6999", "0.6999"},  {"-12.5", "-12.5"}, {"+3", "3"},      {"1.5E2", "150"},      {"  7.25\t", "7.25"},
        {"\n-0.01 ", "-0.01"}, {"", nullptr},      {"   ", nullptr}, {"1,234.50", nullptr}, {"12abc", nullptr},
        {"abc", nullptr},      {"1 2", nullptr},   {"$5", nullptr},  {"null", nullptr},
    };
    for (const Case& c : cases) {
        const Decimal d = tvk_decimalNumberWithString(QString::fromLatin1(c.text));
        // Comparing the written form also pins the notation: "1.5E2" comes back as "150" and "+3"
        // as "3".
        if (c.value) EXPECT_EQ(d.toString().toStdString(), c.value) << '"' << c.text << '"';
        else EXPECT_TRUE(d.isNaN()) << '"' << c.text << '"';
    }
    EXPECT_TRUE(tvk_decimalNumberWithString(QString()).isNaN());  // a missing text
}

TEST(DecimalNumberExtensions, IsGreaterThanIsStrictAndFalseForNotANumber) {
    const Decimal half = tvk_decimalNumberWithString("0.5");
    const Decimal zero;
    EXPECT_TRUE(tvk_isGreaterThan(half, zero));
    EXPECT_FALSE(tvk_isGreaterThan(zero, half));
    // 0.50 equals 0.5 whatever its trailing zero, and equal is not greater.
    EXPECT_FALSE(tvk_isGreaterThan(half, tvk_decimalNumberWithString("0.50")));
    // A tiny negative value must stay below zero and not be rounded to it.
    EXPECT_TRUE(tvk_isGreaterThan(zero, tvk_decimalNumberWithString("-1e-100")));
    EXPECT_FALSE(tvk_isGreaterThan(Decimal::notANumber(), zero));
    EXPECT_FALSE(tvk_isGreaterThan(half, Decimal::notANumber()));
    EXPECT_FALSE(tvk_isGreaterThan(Decimal::notANumber(), Decimal::notANumber()));
}
