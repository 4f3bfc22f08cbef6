/*
 * Checks how NumberFormatter turns numbers into text and text back into numbers, given patterns
 * such as #,##0.00 and a locale. Most cases build a formatter through withFormats and compare
 * whole strings. Values go in as a double, as decimal text or as a 64-bit integer, because a
 * double cannot hold every digit of the longer ones. A failed read comes back as a null string or
 * an empty optional, so it cannot be mistaken for zero.
 */
#include "platform/foundation/number_formatter.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using platform::NumberFormatter;

namespace {

// The default en_US keeps expected separators independent of the machine. A null locale is passed
// on as it is and makes the constructor take the user's locale.
NumberFormatter withFormats(const QString& positive, const QString& negative, const QString& locale = "en_US") {
    NumberFormatter f(NumberFormatter::Style::Decimal, locale);
    f.setPositiveFormat(positive);
    f.setNegativeFormat(negative);
    return f;
}

}  // namespace

TEST(NumberFormatter, WritesPatternsRoundingHalfToEven) {
    const auto money = withFormats("#,##0.00", "-#,##0.00");
    EXPECT_EQ(money.stringFromDouble(1234.5), "1,234.50");
    EXPECT_EQ(money.stringFromDouble(-2), "-2.00");
    EXPECT_EQ(money.stringFromDouble(0), "0.00");
    // Decimal text makes the tie exact: 0.125 goes to the even 0.12, 0.135 to the even 0.14. A
    // double cannot hold 0.135 exactly, so it would not be a true tie.
    EXPECT_EQ(money.stringFromDecimalText("0.125"), "0.12");
    EXPECT_EQ(money.stringFromDecimalText("0.135"), "0.14");
    EXPECT_EQ(money.stringFromDecimalText("-0.125"), "-0.12");

    const auto whole = withFormats("#,##0", "-#,##0");
    // Halves are exact in binary, so these are true ties even as doubles: 2.5 drops to 2, while
    // 3.5 rises to 4.
    EXPECT_EQ(whole.stringFromDouble(2.5), "2");
    EXPECT_EQ(whole.stringFromDouble(3.5), "4");
    EXPECT_EQ(whole.stringFromDouble(-1234567.5), "-1,234,568");

    const auto number = withFormats("#,##0.##", "-#,##0.##");
    EXPECT_EQ(number.stringFromDouble(1234.5), "1,234.5");
    EXPECT_EQ(number.stringFromDouble(1234), "1,234");  // no lone decimal separator

    // A negative pattern of its own supplies prefix and suffix.
    EXPECT_EQ(withFormats("#,##0.00", "(#,##0.00)").stringFromDouble(-3.5), "(3.50)");
    // None: the positive pattern behind a minus sign.
    EXPECT_EQ(withFormats("0.00", "").stringFromDouble(-3.5), "-3.50");
}

TEST(NumberFormatter, WritesDecimalTextAndLargeIntegersExactly) {
    const auto money = withFormats("#,##0.00", "-#,##0.00");
    EXPECT_EQ(money.stringFromDecimalText("12345678901234567890.125"), "12,345,678,901,234,567,890.12");
    EXPECT_EQ(money.stringFromDecimalText("-12345678901234567890.135"), "-12,345,678,901,234,567,890.14");
    EXPECT_EQ(money.stringFromDecimalText("1.5E+3"), "1,500.00");
    // 2^53 + 1 is the first whole number a double cannot hold; a detour through double would end
    // in 992.
    EXPECT_EQ(money.stringFromInt64(9007199254740993LL), "9,007,199,254,740,993.00");
    // Decimal text is locale-free, so grouping commas are refused here although
    // decimalTextFromString accepts them.
    for (const char* bad : {"", "abc", "1,234.5", "12.3.4", "1e", "--1"})
        EXPECT_TRUE(money.stringFromDecimalText(bad).isNull()) << bad;
}

TEST(NumberFormatter, SeparatorsComeFromTheLocale) {
    EXPECT_EQ(withFormats("#,##0.00", "-#,##0.00", "de").stringFromDouble(1234.5), "1.234,50");
    EXPECT_EQ(withFormats("#,##0.00", "-#,##0.00", "de-CH").stringFromDouble(1234.5), QString::fromUtf8("1’234.50"));

    // No locale: the user's locale as it was when the formatter was made.
    const auto german = [&] {
        testing_support::ScopedUserLocale user("de_DE");
        return withFormats("#,##0.00", "-#,##0.00", QString());
    }();
    // The scoped locale has ended by now, so German separators show that the formatter kept what
    // it was made with.
    EXPECT_EQ(german.stringFromDouble(-1234.5), "-1.234,50");
    EXPECT_EQ(german.decimalTextFromString("1.234,50"), "1234.5");
}

TEST(NumberFormatter, FractionDigitsOverrideThePattern) {
    NumberFormatter f(NumberFormatter::Style::Decimal, "en_US");
    f.setMaximumFractionDigits(0);
    EXPECT_EQ(f.stringFromDouble(1234.5), "1,234");
    EXPECT_EQ(f.stringFromDouble(1235.5), "1,236");
    f.setMinimumFractionDigits(0);
    f.setMaximumFractionDigits(3);
    EXPECT_EQ(f.stringFromDouble(1.23456), "1.235");
    f.setPositiveFormat("0.0");  // a new pattern brings its own digits
    // 1.25 is a tie and goes to the even 1.2; the earlier limit of three digits would have given
    // 1.25.
    EXPECT_EQ(f.stringFromDouble(1.25), "1.2");
    EXPECT_EQ(f.maximumFractionDigits(), 1);
}

TEST(NumberFormatter, ReadsWholeTextsToExactDecimalText) {
    const auto money = withFormats("#,##0.00", "-#,##0.00");
    // The pattern's two fraction digits limit writing only: 0.0001 reads back whole. Reading must
    // use up the entire text, so even one trailing space is no match.
    const struct {
        const char* text;
        const char* expected;  // nullptr: no match
    } cases[] = {
        {"1,234.50", "1234.5"},
        {"1234.50", "1234.5"},
        {"-2.00", "-2"},
        {"0.00", "0"},
        {"12,345,678,901,234,567,890.125", "12345678901234567890.125"},
        {"0.0001", "0.0001"},
        {"12abc", nullptr},
        {"1,234.50 ", nullptr},
        {"", nullptr},
        {"abc", nullptr},
    };
    for (const auto& c : cases) {
        const QString got = money.decimalTextFromString(c.text);
        if (c.expected) EXPECT_EQ(got, c.expected) << c.text;
        else EXPECT_TRUE(got.isNull()) << c.text << " gave " << got.toStdString();
    }
    EXPECT_EQ(money.doubleFromString("-1,234.25"), -1234.25);
    EXPECT_FALSE(money.doubleFromString("x").has_value());
}

TEST(NumberFormatter, PlainDecimalTextOfIcuText) {
    // Exponents are written out, needless zeros on both ends go, and negative zero loses its sign.
    EXPECT_EQ(platform::plainDecimalText("1.2345E+3"), "1234.5");
    EXPECT_EQ(platform::plainDecimalText("1.2E+20"), "120000000000000000000");
    EXPECT_EQ(platform::plainDecimalText("-2.5E-3"), "-0.0025");
    EXPECT_EQ(platform::plainDecimalText("-0"), "0");
    EXPECT_EQ(platform::plainDecimalText("007.100"), "7.1");
    EXPECT_TRUE(platform::plainDecimalText("NaN").isNull());
    EXPECT_TRUE(platform::plainDecimalText("Infinity").isNull());
}
