/*
 * Tests reading a Decimal from text and comparing two of them. Reading uses a point as the decimal
 * mark even when the user's locale has a comma, and text that is not entirely a number gives
 * not-a-number instead of a partial value. The comparison is strict and answers false as soon as
 * either side is not a number.
 */
#include "common/framework/utilities/decimal_number_extensions.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <unicode/locid.h>

using platform::Decimal;

namespace {

// Makes German (decimal comma) the user's locale for ICU and Qt while alive.
class GermanLocale {
public:
    // Both defaults are saved in the initializer list, before the body replaces them. ICU and Qt
    // keep separate defaults, so each has to be set and restored.
    GermanLocale() : m_icu(icu::Locale::getDefault()), m_qt(QLocale()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("de_DE"), status);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale() {
        // ICU calls do nothing when handed a failed status, so the restore starts with a fresh
        // one.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_icu, status);
        QLocale::setDefault(m_qt);
    }

private:
    icu::Locale m_icu;
    QLocale m_qt;
};

}  // namespace

TEST(DecimalNumberExtensions, ReadsWithAPointWhateverTheLocale) {
    GermanLocale german;
    // Proves the German default is in force; otherwise the checks below would pass without testing
    // anything.
    ASSERT_EQ(QLocale().decimalPoint(), ",");
    const Decimal price = tvk_decimalNumberWithString("1.99");
    EXPECT_EQ(price, Decimal::fromInt64(199).multipliedByPowerOf10(-2));
    EXPECT_EQ(price.toString(), "1.99");
    // A reader following the German locale would take this as 1.99.
    EXPECT_TRUE(tvk_decimalNumberWithString("1,99").isNaN());
}

TEST(DecimalNumberExtensions, ReadsNumbersAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        const char* value;  // nullptr: not a number
    } cases[] = {
        {"0.6999", "0.6999"},    {"-12.5", "-12.5"},   {"+3", "3"},          {"1.5E2", "150"},
        {"  7.25\t", "7.25"},    {"\n-0.01 ", "-0.01"}, {"", nullptr},        {"   ", nullptr},
        {"1,234.50", nullptr},  {"12abc", nullptr},   {"abc", nullptr},     {"1 2", nullptr},
        {"$5", nullptr},        {"null", nullptr},
    };
    for (const Case& c : cases) {
        const Decimal d = tvk_decimalNumberWithString(QString::fromLatin1(c.text));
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
    // Equal values with different trailing zeros: neither is greater.
    EXPECT_FALSE(tvk_isGreaterThan(half, tvk_decimalNumberWithString("0.50")));
    // A default Decimal counts as zero, and the tiny negative must not be rounded up to it.
    EXPECT_TRUE(tvk_isGreaterThan(zero, tvk_decimalNumberWithString("-1e-100")));
    EXPECT_FALSE(tvk_isGreaterThan(Decimal::notANumber(), zero));
    EXPECT_FALSE(tvk_isGreaterThan(half, Decimal::notANumber()));
    EXPECT_FALSE(tvk_isGreaterThan(Decimal::notANumber(), Decimal::notANumber()));
}
