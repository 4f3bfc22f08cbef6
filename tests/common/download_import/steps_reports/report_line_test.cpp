/*
 * Checks how one line of a sales report turns column text into typed values, and how product type,
 * sale type, country, currencies and revenue follow from them. Table tests feed inputs with their
 * expected results, building a new ReportLine for a row wherever an earlier row's fields could
 * leak into its answer. The flow is the same throughout: text goes in through a setter, which
 * stores or refuses it, and the derived getters then answer from the fields now set. Currency
 * lookups and conversions also need the fixture's converter, handed to the line when it is built.
 */
#include "common/download_import/steps_reports/report_line.h"

#include "common/catalogue/country_code_map.h"

#include "report_test_support.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

using platform::Decimal;
using report_test::dec;
using report_test::WarningCapture;

// Keeps a missing price apart from a price of zero: the first prints as "none", the second as "0".
// Comparing text also makes a failure readable.
std::string show(const std::optional<Decimal>& value) { return value ? value->toString().toStdString() : std::string("none"); }

class ReportLineTest : public ::testing::Test {
protected:
    report_test::ConverterFixture money;
};

// The rows fix which rule wins where several fit a code. Whatever fits none ends as iPhone (2), so
// the plain codes 1 and 7 share that result with empty, null and lower-case input.
TEST(ReportLineProductType, StoreCodesMapToProductTypesFirstRuleFirst) {
    const struct {
        const char* code;  // null: none
        int type;
        const char* name;
    } cases[] = {
        {"IA1", 6, "In-App Purchase"},
        {"FI1", 6, "In-App Purchase"},  // not Mac, though it begins with F
        {"IA9", 7, "In-App Subscription"},
        {"IAY", 7, "In-App Subscription"},
        {"IAC", 7, "In-App Subscription"},
        {"FI9", 7, "In-App Subscription"},
        {"FIY", 7, "In-App Subscription"},
        {"FIC", 7, "In-App Subscription"},
        {"F1", 1, "Mac"},
        {"F7", 1, "Mac"},
        {"FT", 1, "Mac"},  // the F prefix wins over the T suffix
        {"1F", 4, "Universal"},
        {"7F", 4, "Universal"},
        {"1EU", 4, "Universal"},
        {"1T", 3, "iPad"},
        {"7T", 3, "iPad"},
        {"1EP", 3, "iPad"},
        {"EB1", 5, "iBook"},
        {"B1", 5, "iBook"},
        {"B10", 5, "iBook"},
        {"1", 2, "iPhone"},
        {"7", 2, "iPhone"},
        {"1E", 2, "iPhone"},
        {"", 2, "iPhone"},
        {nullptr, 2, "iPhone"},
        {"ia1", 2, "iPhone"},  // codes are case-sensitive
    };
    for (const auto& c : cases) {
        // A null table entry becomes a null QString, while "" becomes an empty one that is not
        // null. The last rows need both forms to give type 2.
        const QString code = c.code ? QString::fromLatin1(c.code) : QString();
        // Streaming a null c.code is allowed here, because GoogleTest prints a null pointer as
        // text instead of reading through it.
        EXPECT_EQ(ReportLine::productTypeIdentifierForAppleProductTypeIdentifier(code), c.type) << c.code;
        // The same answer must come out of a line whose store code was set, so the setter has to
        // leave the product type in step with the static mapping.
        ReportLine line;
        line.setAppleProductTypeIdentifier(code);
        EXPECT_EQ(line.productTypeIdentifier(), c.type) << c.code;
        EXPECT_EQ(line.productType(), QString::fromLatin1(c.name)) << c.code;
    }
    ReportLine line;
    // An identifier can also be set directly, without a store code. A number with no name of its
    // own, such as 42, reads as iPhone too.
    line.setProductTypeIdentifier(42);
    EXPECT_EQ(line.productType(), "iPhone");
}

// The rows fix an order of decisions. Negative units give REFUND before any code counts; then a
// promo code decides, and an unknown one gives 0 at once; then the store code does. Last, a plain
// SALE with a zero royalty becomes FREE SALE. For units 1, royalty 0.00, promo FREE and code 1F,
// the promo is passed over, 1F gives SALE, and the zero price turns it into 2.
TEST(ReportLineSaleType, UnitsPromoCodeAndRoyaltyDecideTheSaleType) {
    const struct {
        // Units may be missing altogether. The last row shows that this does not count as a
        // return: code 1 still gives SALE.
        std::optional<qint64> units;
        const char* royalty;  // null: none
        const char* promo;  // null: none
        const char* code;  // null: none
        int sale;
        const char* name;
    } cases[] = {
        {-3, "0.70", nullptr, "1", 4, "REFUND"},
        {-1, "0.70", "GP", "7", 4, "REFUND"},  // a return whatever the codes say
        {-1, "0.70", nullptr, nullptr, 4, "REFUND"},
        {1, "0.70", nullptr, "1", 1, "SALE"},
        {1, "0.00", nullptr, "1", 2, "FREE SALE"},
        {1, nullptr, nullptr, "1", 2, "FREE SALE"},  // a missing royalty price counts as zero
        {1, "0.00", nullptr, "IA1", 2, "FREE SALE"},
        {1, "0.00", nullptr, "7", 3, "UPGRADE"},  // only sales turn free
        {1, "0.99", nullptr, "B10", 3, "UPGRADE"},
        {1, "0.70", "GP", "1", 5, "GIFT"},
        {1, "0.70", "gift", "1", 5, "GIFT"},
        {1, "0.00", "GR", "1", 6, "GIFT REDEMPTION"},
        {1, "0.00", "CR-RW", "1", 7, "PROMO"},
        {1, "0.00", "cr - rw", "1", 7, "PROMO"},
        {1, "0.00", "cr", "1", 7, "PROMO"},
        {1, "0.70", "CR-RB", "1", 1, "SALE"},
        {1, "0.35", "EDU", "1", 8, "EDUCATION"},
        {1, "0.70", "free", "1F", 1, "SALE"},  // "free" falls through to the store code
        {1, "0.00", "FREE", "1F", 2, "FREE SALE"},
        {1, "0.70", "", "1", 1, "SALE"},
        {1, "0.70", "ZZZ", "1", 0, "UNRECOGNIZED"},  // unknown promo code, whatever the store code
        {1, "0.70", nullptr, "XYZ", 0, "UNRECOGNIZED"},
        {1, "0.70", nullptr, nullptr, 0, "UNRECOGNIZED"},
        {std::nullopt, "0.70", nullptr, "1", 1, "SALE"},
    };
    ReportLine::loadSaleTypeMaps();
    ReportLine::loadSaleTypeMaps();  // a second call changes nothing
    for (const auto& c : cases) {
        ReportLine line;
        line.setUnits(c.units);
        // A null column leaves its field unset instead of storing zero or an empty string, so a
        // missing royalty and "0.00", or a missing promo code and "", are tried as different
        // inputs.
        if (c.royalty) line.setRoyaltyPrice(dec(c.royalty));
        if (c.promo) line.setPromoCode(QString::fromLatin1(c.promo));
        line.setAppleProductTypeIdentifier(c.code ? QString::fromLatin1(c.code) : QString());
        const std::string where = std::string(c.code ? c.code : "(none)") + " promo " + (c.promo ? c.promo : "(none)");
        EXPECT_EQ(line.saleTypeIdentifier(), c.sale) << where;
        EXPECT_EQ(line.saleType(), QString::fromLatin1(c.name)) << where;
        // The flag and the identifier must agree: 0 is the one identifier that counts as
        // unrecognized.
        EXPECT_EQ(line.hasUnrecognizedSaleType(), c.sale == 0) << where;
    }
    ReportLine unset;
    EXPECT_TRUE(unset.hasUnrecognizedSaleType());
    EXPECT_EQ(unset.saleType(), "UNRECOGNIZED");
}

// Revenue follows the fields as they stand, so one line can be reused: -3 × 0.70 gives -2.10, and
// after both setters run again 3 × 0.1 gives exactly 0.3, where binary doubles would give slightly
// more.
TEST(ReportLineRevenue, UnitsTimesRoyaltyExactlyWithReturnsNegative) {
    ReportLine line;
    line.setUnitsString("-3");
    line.setRoyaltyPriceString("0.70");
    EXPECT_EQ(line.revenue(), dec("-2.10"));
    line.setUnitsString("3");
    line.setRoyaltyPriceString("0.1");
    EXPECT_EQ(line.revenue(), dec("0.3"));  // no binary fractions in between
    // With neither units nor a price, revenue is a plain zero and not a missing value, unlike
    // convertedRevenue, which can be absent.
    ReportLine empty;
    EXPECT_EQ(empty.revenue(), Decimal());
}

TEST(ReportLinePrices, ReadWithAPointWhateverTheLocaleAndWithoutADollarSignOrRefused) {
    // German writes the decimal sign as a comma, so a parser that followed the user's locale would
    // accept "1,99" and misread "1.5". The table expects the opposite.
    testing_support::ScopedUserLocale german("de_DE");
    const struct {
        const char* text;
        const char* value;  // nullptr: refused, the price left unset
    } cases[] = {
        {"0.70", "0.70"},
        {"0.7", "0.7"},
        {"1.5", "1.5"},
        {"$0.70", "0.70"},
        {"-$0.70", "-0.70"},
        {"-0.35", "-0.35"},
        {"12", "12"},
        {".5", "0.5"},
        {"999999999999.99", "999999999999.99"},
        {"0.12345678901234567890123456789012345678", "0.12345678901234567890123456789012345678"},
        {"1,99", nullptr},
        {"1,000", nullptr},
        {"1.234,50", nullptr},
        {"abc", nullptr},
        {"$$", nullptr},
        {".", nullptr},
        {"NaN", nullptr},
        {"inf", nullptr},
        {"1e308", nullptr},
        {"1e-320", nullptr},
        {"1e3", nullptr},
        {"12.34.56", nullptr},
        {"0x10", nullptr},
        {"1000000000000", nullptr},
        {"0.123456789012345678901234567890123456789", nullptr},
    };
    // The long rows mark the limits. Twelve digits before the point pass and thirteen do not; 38
    // digits after it pass and 39 do not. Exponents are refused even when the value is small, as
    // with "1e3".
    for (const auto& c : cases) {
        ReportLine line;
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(line.setRoyaltyPriceText(text), c.value != nullptr) << c.text;
        EXPECT_EQ(line.setCustomerPriceText(text), c.value != nullptr) << c.text;
        EXPECT_EQ(show(line.royaltyPrice()), c.value ? show(dec(c.value)) : "none") << c.text;
        EXPECT_EQ(show(line.customerPrice()), c.value ? show(dec(c.value)) : "none") << c.text;
    }
    // A totals line carries "Total" in the price column: the royalty price reads
    // as zero (the reader then ends at the line), the customer price is refused.
    ReportLine totals;
    EXPECT_TRUE(totals.setRoyaltyPriceText(u"Total_Amount"));
    EXPECT_EQ(show(totals.royaltyPrice()), "0");
    EXPECT_FALSE(totals.setCustomerPriceText(u"Total"));
}

// The limit is on the value, not on the length of the text: 22 characters of zeros ending in 1
// still read as 1, while 1000000000000, one above kMaxUnits, is refused on either side of zero.
// The row 9223372036854775808 is one past the largest qint64, so it must not wrap to a negative
// count.
TEST(ReportLineUnits, AWholeNumberOfAtMostTwelveDigitsOrRefused) {
    const struct {
        QString text;
        std::optional<qint64> units;  // none: refused
    } cases[] = {
        {"12", 12},
        {"-3", -3},
        {"+4", 4},
        {"0", 0},
        {"0012", 12},
        {"999999999999", ReportLine::kMaxUnits},
        {"-999999999999", -ReportLine::kMaxUnits},
        {"0000000000000000000001", 1},
        {"1000000000000", std::nullopt},
        {"-1000000000000", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {QString(10'000'000, u'9'), std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x10", std::nullopt},
        {"1e308", std::nullopt},
        {"1,000", std::nullopt},
        {"1e-320", std::nullopt},
        {"12.34.56", std::nullopt},
        {"3.9", std::nullopt},
        {"7 units", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        ReportLine line;
        // Starts from a known count, so a refused text has to clear the units. If it merely
        // returned false, the old 5 would remain and be taken for this line's number.
        line.setUnits(5);
        // Cuts the text in the failure message, as one row holds ten million digits.
        EXPECT_EQ(line.setUnitsText(c.text), c.units.has_value()) << c.text.left(30).toStdString();
        EXPECT_EQ(line.units(), c.units) << c.text.left(30).toStdString();
    }
}

TEST_F(ReportLineTest, CurrencyCodesBecomeIdentifiersOfTheConverter) {
    ReportLine line(money.converter());
    line.setRoyaltyCurrencyCodeString("EUR");
    line.setCustomerCurrencyCodeString("JPY");
    EXPECT_EQ(line.royaltyCurrencyIdentifier(), 2);
    EXPECT_EQ(line.customerCurrencyIdentifier(), 4);
    // Stops the test here if there is no currency object, since the next line reads through the
    // pointer.
    ASSERT_TRUE(line.royaltyCurrency());
    EXPECT_EQ(line.royaltyCurrency()->code(), "EUR");
    EXPECT_EQ(line.customerCurrency()->code(), "JPY");

    line.setRoyaltyCurrencyCodeString("XXX");  // a later unknown code leaves no stale identifier
    line.setCustomerCurrencyCodeString("eur");  // codes are exact
    EXPECT_EQ(line.royaltyCurrencyIdentifier(), std::nullopt);
    EXPECT_EQ(line.customerCurrencyIdentifier(), std::nullopt);
    EXPECT_FALSE(line.royaltyCurrency());

    // Codes are looked up in the converter, so without one even a known code gives no identifier,
    // and revenue cannot be converted.
    ReportLine withoutConverter;
    withoutConverter.setRoyaltyCurrencyCodeString("EUR");
    EXPECT_EQ(withoutConverter.royaltyCurrencyIdentifier(), std::nullopt);
    EXPECT_EQ(withoutConverter.convertedRevenue(), std::nullopt);
}

TEST_F(ReportLineTest, ConvertedValuesUseTheRoyaltyCurrencyAtTheEndDate) {
    const platform::Date end = testing_support::utc(2012, 1, 31, 8);
    money.rates->addRate("EUR", 2, end, dec("1.3"));
    ReportLine line(money.converter());
    line.setUnitsString("4");
    line.setRoyaltyPriceString("0.50");
    line.setRoyaltyCurrencyCodeString("EUR");
    line.setEndDate(end);
    // The units and price come to 4 × 0.50 = 2.00, and 2.00 × 1.3 = 2.6. The single price converts
    // alone as 0.50 × 1.3 = 0.65.
    EXPECT_EQ(show(line.convertedRevenue()), "2.6");
    EXPECT_EQ(show(line.convertedRoyaltyPrice()), "0.65");
    line.setRoyaltyCurrencyCodeString("GBP");  // no rate stored
    // A missing rate gives no value at all. Returning the unconverted 2.00, or the 2.6 from
    // before, would put a wrong amount into a total.
    EXPECT_EQ(line.convertedRevenue(), std::nullopt);
}

// Case and surrounding blanks do not matter to the lookup, and a full name leads to the same
// country object as its code. Text that matches neither gives no country.
TEST(ReportLineCountry, ByCodeElseByTheCodeOfTheNamedCountry) {
    const CountryCodeMap& countries = CountryCodeMap::sharedCountryCodeMap();
    const TVKCountry* us = countries.countryForCode("US");
    ASSERT_TRUE(us);
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"US", true}, {"us", true}, {"United States", true}, {" US ", true}, {"Narnia", false}, {"", false},
    };
    for (const auto& c : cases) {
        ReportLine line;
        line.setCountryCodeString(QString::fromLatin1(c.text));
        // The text is kept exactly as it came, blanks included, even when the lookup ignores them
        // or finds nothing.
        EXPECT_EQ(line.countryCodeString(), QString::fromLatin1(c.text));
        if (c.found) {
            EXPECT_EQ(line.countryIdentifier(), us->identifier()) << c.text;
            EXPECT_EQ(line.country(), us) << c.text;
        } else {
            EXPECT_EQ(line.countryIdentifier(), std::nullopt) << c.text;
            EXPECT_EQ(line.country(), nullptr) << c.text;
        }
    }
}

TEST(ReportLineKeys, EveryHeaderKeyHasASetterAndOthersNone) {
    ReportLine line;
    const struct {
        const char* key;
        // Pointer to the getter that belongs to the key, so one loop can write through the
        // looked-up setter and read back through the matching field.
        const QString& (ReportLine::*read)() const;
    } texts[] = {
        {"productName", &ReportLine::productName},
        {"vendorIdentifier", &ReportLine::vendorIdentifier},
        {"parentIdentifier", &ReportLine::parentIdentifier},
        {"appleIdentifier", &ReportLine::appleIdentifier},
        {"labelOrStudioOrNetworkOrDeveloperOrPublisher", &ReportLine::labelOrStudioOrNetworkOrDeveloperOrPublisher},
        {"companyName", &ReportLine::companyName},
        {"imprint", &ReportLine::imprint},
        {"isrcOrIsbn", &ReportLine::isrcOrIsbn},
        {"promoCode", &ReportLine::promoCode},
        {"countryCodeString", &ReportLine::countryCodeString},
    };
    for (const auto& t : texts) {
        const auto setter = ReportLine::textSetterForKey(QString::fromLatin1(t.key));
        // An unknown key yields a null member pointer, and calling through one is undefined, so
        // the test must stop before the call below.
        ASSERT_TRUE(setter) << t.key;
        (line.*setter)(QStringLiteral("v-") + t.key);
        EXPECT_EQ((line.*t.read)(), QStringLiteral("v-") + t.key);
    }
    // These setters feed values that are interpreted, such as prices, units and currencies, so a
    // text like "v-unitsString" would not simply read back. Only their presence is checked.
    for (const char* key : {"royaltyPriceString", "customerPriceString", "unitsString", "royaltyCurrencyCodeString",
                            "customerCurrencyCodeString", "appleProductTypeIdentifier"})
        EXPECT_TRUE(ReportLine::textSetterForKey(QString::fromLatin1(key))) << key;
    // The keys belong to setters that take text: "unitsString" is known while the typed "units" is
    // not. Dates have no text setter under these names either.
    for (const char* key : {"startDate", "endDate", "units", "product", ""})
        EXPECT_FALSE(ReportLine::textSetterForKey(QString::fromLatin1(key))) << key;
}

}  // namespace
