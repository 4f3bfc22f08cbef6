/*
 * Checks number formatting by small format codes or by explicit patterns, and the transformer that
 * turns a revenue into display text. A code is first mapped to a pattern, so a call with a code
 * and a call with a pattern give text by the same rules. Rewriting reads text with one format and
 * writes it with another, without passing through a double. The transformer adds one rule on top:
 * zero, missing or unreadable input becomes a dash.
 */
#include "shelf/common/framework/utilities/formatting/number_utils.h"
#include "shelf/common/framework/utilities/formatting/revenue_value_transformer.h"

#include <gtest/gtest.h>

TEST(KXNumberUtils, FormatCodesAndWriting) {
    EXPECT_EQ(KXNumberUtils::stringFormatForFormat(1), "#,##0.00");
    EXPECT_EQ(KXNumberUtils::stringFormatForFormat(0), "0.00");
    // Code 1 groups the thousands; 2 gives the same pattern as 0.
    EXPECT_EQ(KXNumberUtils::stringFormatForFormat(2), "0.00");

    EXPECT_EQ(KXNumberUtils::stringFromNumber(1234.5, 1), "1,234.50");
    EXPECT_EQ(KXNumberUtils::stringFromNumber(1234.5, 0), "1234.50");
    EXPECT_EQ(KXNumberUtils::stringFromDouble(0.125, 0), "0.12");
    // 2.5 is exact as a float and lies halfway, so it goes to the even 2 and not to 3.
    EXPECT_EQ(KXNumberUtils::stringFromFloat(2.5f, "#,##0"), "2");
    // Negative numbers keep their sign.
    EXPECT_EQ(KXNumberUtils::stringFromNumber(-1234.5, 1), "-1,234.50");
    EXPECT_EQ(KXNumberUtils::stringFromDouble(-0.5, "0.00"), "-0.50");
}

TEST(KXNumberUtils, ReadingAndRewriting) {
    EXPECT_EQ(KXNumberUtils::numberFromString("1,234.50", 1), 1234.5);
    EXPECT_EQ(KXNumberUtils::numberFromString("-3.25", 0), -3.25);
    // The whole text must be a number; a leading 12 is not enough.
    EXPECT_FALSE(KXNumberUtils::numberFromString("12 apples", 1).has_value());
    EXPECT_FALSE(KXNumberUtils::numberFromString("", 0).has_value());

    // The format to read with comes first, the one to write with second.
    EXPECT_EQ(KXNumberUtils::stringFromNumberString("1,234.5", 1, 0), "1234.50");
    // The pattern "0.00" does not limit the digits read: all three decimals arrive, and only the
    // writing rounds .567 to .57.
    EXPECT_EQ(KXNumberUtils::stringFromNumberString("-1234.567", 0, 1), "-1,234.57");
    // Exact through the whole way: no double rounding of a long amount.
    EXPECT_EQ(KXNumberUtils::stringFromNumberString("12345678901234567890.125", "0.000", "#,##0.00"),
              "12,345,678,901,234,567,890.12");
    // Failure is a null string, which a caller can tell from an empty one.
    EXPECT_TRUE(KXNumberUtils::stringFromNumberString("n/a", 0, 1).isNull());
}

TEST(RevenueValueTransformer, DashForNothingElseTheCurrencyText) {
    EXPECT_FALSE(RevenueValueTransformer::allowsReverseTransformation());
    EXPECT_EQ(RevenueValueTransformer::transformedValue(0.0), "-");
    // Negative zero equals zero, so it gets the dash and not "-0.00".
    EXPECT_EQ(RevenueValueTransformer::transformedValue(-0.0), "-");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(std::nullopt), "-");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(1234.5), "1,234.50");
    const QString negative = RevenueValueTransformer::transformedValue(-2.0);
    EXPECT_EQ(negative, "-2.00");
    EXPECT_EQ(negative.front(), QChar(u'-'));  // hyphen-minus, not U+2212
    // The value decides on the dash, not the rounded text: 0.001 is not zero, although it is
    // written as "0.00".
    EXPECT_EQ(RevenueValueTransformer::transformedValue(0.001), "0.00");

    EXPECT_EQ(RevenueValueTransformer::transformedValue(QStringLiteral("0.00")), "-");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(QString()), "-");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(QStringLiteral("junk")), "-");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(QStringLiteral("1234.5")), "1,234.50");
    // A double keeps about 17 digits and would change this amount. The half cent goes to the even
    // neighbour: .005 becomes .00 here, and .015 becomes .02 below.
    EXPECT_EQ(RevenueValueTransformer::transformedValue(QStringLiteral("98765432109876543210.005")),
              "98,765,432,109,876,543,210.00");
    // Decimals go to the formatter exactly, with no double on the way.
    using platform::Decimal;
    EXPECT_EQ(RevenueValueTransformer::transformedValue(Decimal::fromString(u"98765432109876543210.015")),
              "98,765,432,109,876,543,210.02");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(Decimal::notANumber()), "-");
    EXPECT_EQ(RevenueValueTransformer::transformedValue(Decimal()), "-");
}
