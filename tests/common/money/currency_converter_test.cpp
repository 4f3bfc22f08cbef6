/*
 * Checks a currency converter against an in-memory rate source and a defaults store in a temporary
 * folder. The fixture owns both and passes them to the converters it makes, so a test can prepare
 * rates and the selected code before building one. That order matters: a converter reads the rates
 * of a currency once, and picks up a changed selection only when the change notification is
 * posted. The tests move from the supported list to rate lookup, conversion, the display currency
 * and formatting. Results are mostly compared as text, which checks exact digits and shows a
 * missing value as "none".
 */
#include "common/money/currency_converter.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "support/memory_rate_source.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using platform::Date;
using platform::Decimal;
using testing_support::MemoryRateSource;
using testing_support::utc;

// Parses from text so that a rate such as 1.1 is exact; a double literal would bring its binary
// rounding error into the expected digits.
Decimal dec(const char* text) { return Decimal::fromString(std::string_view(text)); }

// Optional decimals as text for readable failures: "none" for no value.
std::string show(const std::optional<Decimal>& value) { return value ? value->toString().toStdString() : std::string("none"); }

// Three distinct instants in rising order. Tests store them out of order to tell the rate stored
// last from the rate with the latest date.
const Date kJan = utc(2020, 1, 1);
const Date kFeb = utc(2020, 2, 1);
const Date kMar = utc(2020, 3, 1);

// GoogleTest builds a new fixture object for each test, so rates and defaults never carry over
// from one test to the next.
class CurrencyConverterTest : public ::testing::Test {
protected:
    // Declared before defaults, whose initializer uses its path. Members are destroyed in reverse
    // order, so the folder also outlives the defaults kept in it.
    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.path() + "/defaults"};
    // Shared by the converters that make() builds within a test, so fetches() counts the reads of
    // all of them together.
    std::shared_ptr<MemoryRateSource> rates = std::make_shared<MemoryRateSource>();

    // With no scheduler given, a reload runs inside the post of the change notification; with one,
    // it waits until the scheduler runs the block.
    std::unique_ptr<CurrencyConverter> make(CurrencyConverter::Scheduler scheduler = nullptr) {
        return std::make_unique<CurrencyConverter>(rates, std::move(scheduler), defaults);
    }
};

// --- The supported list ---

TEST_F(CurrencyConverterTest, ResourceListLooksUpByNameCodeAndIdentifierInFileOrder) {
    // The expected order comes from the resource rows themselves, so the test holds no copy of the
    // list that would need updating with it.
    const QVariantList rows = CurrencyConverter::supportedCurrencyDetailsFromResources();
    auto converter = make();
    const auto& list = converter->supportedCurrencies();
    ASSERT_EQ(list.size(), rows.size());
    // An empty resource would make both sizes 0 and let the loops below pass without checking
    // anything.
    ASSERT_GT(list.size(), 10);
    for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(list[i]->code(), rows[i].toMap().value("code").toString());

    const auto usd = converter->usdCurrency();
    ASSERT_TRUE(usd);
    EXPECT_EQ(usd->code(), "USD");
    EXPECT_TRUE(usd->isUSD());
    // Compares pointers: isUSD() has to hold for the very object usdCurrency() returns and for no
    // other entry in the list.
    for (const auto& currency : list) EXPECT_EQ(currency->isUSD(), currency == usd) << currency->code().toStdString();

    const auto aed = converter->currencyForCode("AED");
    ASSERT_TRUE(aed);
    // Zero is a real identifier here, so code that treats 0 as "no identifier" would lose AED. The
    // absent case is std::nullopt, which finds nothing further down.
    EXPECT_EQ(aed->identifier(), 0);
    EXPECT_EQ(converter->currencyForIdentifier(0), aed);
    EXPECT_EQ(converter->currencyForName(aed->name()), aed);
    EXPECT_EQ(converter->currencyForIdentifier(aed->identifier()), aed);

    // Every code finds its currency and identifier; near misses find none.
    for (const auto& currency : list) {
        const auto found = converter->currencyForCode(currency->code());
        ASSERT_TRUE(found) << currency->code().toStdString();
        EXPECT_EQ(found->code(), currency->code());
        EXPECT_EQ(converter->identifierForCode(currency->code()), found->identifier());
    }
    // An unknown code, lower case, a prefix, a longer text, a trailing space and the empty text: a
    // code matches only as a whole, with case respected and nothing trimmed.
    for (const char* near : {"XXX", "aed", "AE", "AEDX", "AED ", ""}) {
        EXPECT_FALSE(converter->currencyForCode(QString::fromLatin1(near))) << near;
        EXPECT_FALSE(converter->identifierForCode(QString::fromLatin1(near))) << near;
    }
    // A null QString is tried apart from the empty one above, since Qt tells the two apart through
    // isNull().
    EXPECT_FALSE(converter->currencyForCode(QString()));
    EXPECT_FALSE(converter->identifierForCode(QString()));
    EXPECT_FALSE(converter->currencyForName("No Such Money"));
    EXPECT_FALSE(converter->currencyForIdentifier(9999));
    EXPECT_FALSE(converter->currencyForIdentifier(std::nullopt));

    const QStringList names = converter->currencyNames();
    EXPECT_EQ(names.size(), list.size());
    // Strictly less, so the names are sorted and no name occurs twice. The list itself stays in
    // file order.
    for (int i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
}

// The three lookups are independent. "First" loses the code AAA to "Second" but is still found
// under identifier 1, while "Third" has no identifier and is still found by name.
TEST_F(CurrencyConverterTest, LaterRowWinsASharedKeyAndARowWithoutAKeyIsOnlyInTheList) {
    const QVariantList rows = {
        QVariantMap{{"name", "First"}, {"code", "AAA"}, {"identifier", 1}},
        QVariantMap{{"name", "Second"}, {"code", "AAA"}, {"identifier", 2}},
        QVariantMap{{"name", "Third"}, {"code", "CCC"}},
    };
    // This constructor takes the rows directly instead of reading the resource list.
    CurrencyConverter converter(rows, rates, nullptr, defaults);
    ASSERT_EQ(converter.supportedCurrencies().size(), 3);
    EXPECT_EQ(converter.currencyForCode("AAA")->name(), "Second");
    EXPECT_EQ(converter.currencyForIdentifier(1)->name(), "First");
    EXPECT_EQ(converter.currencyForName("Third")->code(), "CCC");
    EXPECT_FALSE(converter.supportedCurrencies()[2]->identifier());
    // Three rows but two entries, because "Third" has no identifier to be filed under. It must not
    // land under 0, which is a valid identifier.
    EXPECT_EQ(converter.supportedCurrenciesByIdentifier().size(), 2);
    EXPECT_FALSE(converter.usdCurrency());
}

// Without a USD row even the fallback selection finds no currency, so conversions give no value.
// Formatting still works: it leaves out the symbol and gives "5.00".
TEST_F(CurrencyConverterTest, EmptyListAnswersNoneEverywhereWithoutCrashing) {
    CurrencyConverter converter(QVariantList(), rates, nullptr, defaults);
    EXPECT_TRUE(converter.supportedCurrencies().isEmpty());
    EXPECT_TRUE(converter.currencyNames().isEmpty());
    EXPECT_FALSE(converter.usdCurrency());
    EXPECT_FALSE(converter.selectedCurrency());
    EXPECT_FALSE(converter.convertToSelectedCurrencyFromUSD(dec("5"), kJan));
    EXPECT_FALSE(converter.convertToUSD(dec("5"), converter.currencyForCode("EUR"), kJan));
    EXPECT_EQ(converter.currencyStringFromNumber(dec("5")), "5.00");
    // With no currency to ask for, the rate source must not be touched at all.
    EXPECT_TRUE(rates->fetches().isEmpty());
}

// --- Rate lookup ---

TEST_F(CurrencyConverterTest, RateIsTheExactInstantElseTheRateStoredLast) {
    // Stored out of date order: the last stored is the older day.
    rates->addRate("EUR", 2, kFeb, dec("1.2"));
    // Stored after the February rate, so 1.1 is the fallback although its date is older.
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    // A EUR lookup at this instant has to fall back to 1.1; a result of 1.3 would mean that
    // records of different currencies were mixed.
    rates->addRate("GBP", 3, kMar, dec("1.3"));  // another currency's record
    auto converter = make();
    const auto eur = converter->currencyForCode("EUR");
    ASSERT_TRUE(eur);

    // Only an exact match to the second picks a dated rate. One second past February gives 1.1,
    // the rate stored last, although 1.2 is nearer in time.
    struct Case {
        const char* what;
        Date date;
        const char* rate;
    } cases[] = {
        {"exact instant", kJan, "1.1"},
        {"exact instant of the newer day", kFeb, "1.2"},
        {"one second after a stored instant: last stored, not nearest", kFeb.addingSeconds(1), "1.1"},
        {"one second before", kFeb.addingSeconds(-1), "1.1"},
        {"a day of another currency's rate", kMar, "1.1"},
        {"no date", Date(), "1.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(eur->rateToUSDAtDate(c.date)), c.rate) << c.what;
    // Six lookups, one fetch: the first lookup reads the records and the rest use what was kept.
    EXPECT_EQ(rates->fetches().size(), 1) << "rates are read once per currency";
}

// Two rules at once. At January the later 1.3 replaces 1.1. The last three records lack a date, a
// rate or a number, so none of them becomes the fallback, which stays at 1.2.
TEST_F(CurrencyConverterTest, SameInstantTakesTheLaterRecordAndUnusableRecordsAreSkipped) {
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    rates->addRate("EUR", 2, kJan, dec("1.3"));
    rates->addRate("EUR", 2, kFeb, dec("1.2"));
    rates->addRate({"EUR", 2, Date(), dec("9")});  // no date
    rates->addRate({"EUR", 2, kMar, std::nullopt});  // no rate
    rates->addRate({"EUR", 2, kMar.addingSeconds(5), Decimal::notANumber()});
    auto converter = make();
    const auto eur = converter->currencyForCode("EUR");
    EXPECT_EQ(show(eur->rateToUSDAtDate(kJan)), "1.3");
    // March has a record, but one without a rate, so the lookup treats the instant as not stored
    // and falls back.
    EXPECT_EQ(show(eur->rateToUSDAtDate(kMar)), "1.2");
    EXPECT_EQ(show(eur->rateToUSDAtDate(kMar.addingSeconds(5))), "1.2");
}

// Several currencies can carry identifier 0, so fetching AED by identifier would bring in foreign
// records. The code keeps them apart.
TEST_F(CurrencyConverterTest, AedIsFetchedByCodeOthersByIdentifierAndUsdNotAtAll) {
    rates->addRate("AED", 0, kJan, dec("0.27"));
    rates->addRate("XOF", 0, kJan, dec("0.0016"));  // outside the list, same identifier
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    rates->addRate("ZZZ", 0, kFeb, dec("7"));
    auto converter = make();

    EXPECT_EQ(show(converter->currencyForCode("AED")->rateToUSDAtDate(kJan)), "0.27");
    // No AED rate is stored for March, so this takes the fallback. Had ZZZ been fetched along with
    // AED, its 7 would be the record stored last and the answer here.
    EXPECT_EQ(show(converter->currencyForCode("AED")->rateToUSDAtDate(kMar)), "0.27");
    EXPECT_EQ(show(converter->currencyForCode("EUR")->rateToUSDAtDate(kJan)), "1.1");
    // USD is 1 by definition and needs no record, which is why no third fetch shows up below.
    EXPECT_EQ(show(converter->usdCurrency()->rateToUSDAtDate(kJan)), "1");

    // Fetches are listed in the order of the first lookups, AED then EUR. The second AED lookup
    // adds none.
    ASSERT_EQ(rates->fetches().size(), 2);
    EXPECT_EQ(rates->fetches()[0].first, CurrencyRateSource::kPredicateByCode);
    EXPECT_EQ(rates->fetches()[0].second, QVariant("AED"));
    EXPECT_EQ(rates->fetches()[1].first, CurrencyRateSource::kPredicateByIdentifier);
    EXPECT_EQ(rates->fetches()[1].second.toLongLong(), 2);
}

TEST_F(CurrencyConverterTest, RateStoredLaterIsSeenOnlyByANewConverter) {
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    auto before = make();
    const auto eur = before->currencyForCode("EUR");
    // The first conversion reads and keeps the EUR records. February has no rate yet, so it uses
    // 1.1: 10 x 1.1 = 11.
    EXPECT_EQ(show(before->convertToUSD(dec("10"), eur, kFeb)), "11");

    rates->addRate("EUR", 2, kFeb, dec("1.2"));
    // The February rate now exists in the source, but this converter does not read again. The new
    // one below does and gives 10 x 1.2 = 12.
    EXPECT_EQ(show(before->convertToUSD(dec("10"), eur, kFeb)), "11");
    auto after = make();
    EXPECT_EQ(show(after->convertToUSD(dec("10"), after->currencyForCode("EUR"), kFeb)), "12");
}

// --- Conversion ---

TEST_F(CurrencyConverterTest, ConvertsThroughUsdAtTheDateWithoutRoundingToFractionDigits) {
    // Between two currencies the amount is multiplied by the source rate and divided by the target
    // rate: 100 EUR x 1.1 / 1.25 = 88 GBP.
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    rates->addRate("GBP", 3, kJan, dec("1.25"));
    rates->addRate("CHF", 7, kJan, dec("3"));
    // Chosen to force a tie: the long amount ending in 3 times 1.5 ends in 4.5, which has one
    // digit too many. Half away from zero gives 5, where rounding half to even would give 4.
    rates->addRate("JPY", 4, kJan, dec("1.5"));
    auto converter = make();
    const auto c = [&](const char* code) { return converter->currencyForCode(code); };

    struct Case {
        const char* what;
        // An absent amount is a valid input that counts as 0, unlike a missing currency or rate,
        // which leaves the result without a value.
        std::optional<Decimal> amount;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        {"out of a currency into USD: amount x rate", dec("100"), "EUR", "USD", "110"},
        {"out of USD: amount / rate", dec("110"), "USD", "EUR", "100"},
        {"between two currencies through USD", dec("100"), "EUR", "GBP", "88"},
        {"USD to USD unchanged", dec("12.345"), "USD", "USD", "12.345"},
        {"same currency", dec("-7.5"), "EUR", "EUR", "-7.5"},
        {"absent amount counts as 0", std::nullopt, "EUR", "GBP", "0"},
        {"no fixed scale: 38 significant digits", dec("1"), "USD", "CHF", "0.33333333333333333333333333333333333333"},
        {"beyond 38 digits: half away from zero", dec("10000000000000000000000000000000000003"), "JPY", "USD",
         "15000000000000000000000000000000000005"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(show(converter->convert(k.amount, c(k.from), c(k.to), kJan)), k.result) << k.what;
    }
}

// A missing result must stay distinct from zero, so that an amount that could not be converted is
// not taken for an amount of nothing.
TEST_F(CurrencyConverterTest, NoStoredRateOrNoCurrencyGivesNoValue) {
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    // Usable as a record, but as a target rate it would be a divisor of zero; the conversion has
    // to give no value instead.
    rates->addRate("GBP", 3, kJan, dec("0"));
    auto converter = make();
    // For a code outside the list this returns null, so the "XXX" case passes a null source just
    // as the nullptr case passes a null target.
    const auto c = [&](const char* code) { return converter->currencyForCode(code); };

    struct Case {
        const char* what;
        CurrencyConverter::CurrencyPtr from;
        CurrencyConverter::CurrencyPtr to;
    } cases[] = {
        {"source currency without any rate", c("CHF"), c("USD")},
        {"target currency without any rate", c("USD"), c("CHF")},
        {"between a rated and an unrated currency", c("EUR"), c("CHF")},
        {"unknown source currency", c("XXX"), c("USD")},
        {"unknown target currency", c("EUR"), nullptr},
        {"zero target rate", c("EUR"), c("GBP")},
    };
    for (const Case& k : cases) EXPECT_EQ(show(converter->convert(dec("5"), k.from, k.to, kJan)), "none") << k.what;
    // Not-a-number gives no value, whereas an absent amount counts as 0.
    EXPECT_EQ(show(converter->convert(Decimal::notANumber(), c("EUR"), c("USD"), kJan)), "none");
    EXPECT_EQ(show(converter->convertToUSD(dec("5"), nullptr, kJan)), "none");
    EXPECT_EQ(show(c("CHF")->rateToUSDAtDate(kJan)), "none");
}

// The supported list comes from the resources, so EUR is still found, only without a rate. The
// selection falls back to USD, whose rate needs no source.
TEST_F(CurrencyConverterTest, ConverterWithoutRateSourceConvertsUsdOnly) {
    CurrencyConverter converter(nullptr, nullptr, defaults);
    EXPECT_EQ(show(converter.convertToSelectedCurrencyFromUSD(dec("4.2"), kJan)), "4.2");
    EXPECT_EQ(show(converter.convertToUSD(dec("4.2"), converter.currencyForCode("EUR"), kJan)), "none");
}

// A currency may be held longer than its converter. Looking up a rate must then give no value
// rather than reach into the destroyed converter.
TEST_F(CurrencyConverterTest, CurrencyOutlivingItsConverterFindsNoRates) {
    rates->addRate("EUR", 2, kJan, dec("1.1"));
    CurrencyConverter::CurrencyPtr eur;
    {
        // The source is a copy that the test itself does not hold on to. No rate is looked up
        // inside this scope, so nothing was kept from an earlier read.
        CurrencyConverter converter(std::make_shared<MemoryRateSource>(*rates), nullptr, defaults);
        eur = converter.currencyForCode("EUR");
    }
    EXPECT_EQ(show(eur->rateToUSDAtDate(kJan)), "none");
}

// --- Display currency ---

TEST_F(CurrencyConverterTest, DisplayCurrencyComesFromTheDefaults) {
    // With EUR selected, 10 USD / 1.25 = 8 EUR.
    rates->addRate("EUR", 2, kJan, dec("1.25"));
    struct Case {
        const char* what;
        QVariant stored;  // invalid: key missing
        const char* code;  // null: no display currency
        const char* fromTenUSD;
    } cases[] = {
        {"key missing", QVariant(), "USD", "10"},
        {"a listed code", QVariant("EUR"), "EUR", "8"},
        {"a code outside the list", QVariant("XXX"), nullptr, "none"},
        {"an empty text", QVariant(""), nullptr, "none"},
    };
    for (const Case& c : cases) {
        // An invalid variant stands for the missing key, and the check at the end of the loop
        // compares it with what is read back.
        defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, c.stored);
        auto converter = make();
        const auto selected = converter->selectedCurrency();
        // A missing key falls back to USD, but a stored code outside the list does not: it leaves
        // no display currency, so a bad setting does not pass for dollars.
        if (c.code) {
            ASSERT_TRUE(selected) << c.what;
            EXPECT_EQ(selected->code(), c.code) << c.what;
            EXPECT_TRUE(converter->isSelectedCurrencyName(selected->name())) << c.what;
        } else {
            EXPECT_FALSE(selected) << c.what;
            EXPECT_TRUE(converter->selectedCurrencyName().isNull()) << c.what;
            EXPECT_EQ(converter->selectedCurrencySymbol(), "") << c.what;
            // The selected name is null here too, so a plain comparison would call two null names
            // equal. With nothing selected, no name may match.
            EXPECT_FALSE(converter->isSelectedCurrencyName(QString())) << c.what;
        }
        EXPECT_EQ(show(converter->convertToSelectedCurrencyFromUSD(dec("10"), kJan)), c.fromTenUSD) << c.what;
        // In particular, the fallback to USD is not written back, so a missing key stays missing.
        EXPECT_EQ(defaults.value(CurrencyConverter::kSelectedCurrencyKey), c.stored) << "reading writes nothing";
    }
}

// The name is only the way to choose; the code is what gets stored, and a new converter finds the
// currency again from it.
TEST_F(CurrencyConverterTest, SelectingByNameWritesTheCodeAndAnUnknownNameRemovesIt) {
    auto converter = make();
    const QString euro = converter->currencyForCode("EUR")->name();
    converter->setSelectedCurrencyByName(euro);
    EXPECT_EQ(converter->selectedCurrencyName(), euro);
    EXPECT_EQ(converter->selectedCurrencySymbol(), "\u20AC");
    EXPECT_EQ(defaults.stringForKey(CurrencyConverter::kSelectedCurrencyKey), "EUR");
    EXPECT_EQ(make()->selectedCurrency()->code(), "EUR");

    // Removing the key gives two views: this converter has no selection at all, while a new one
    // sees a missing key and falls back to USD.
    converter->setSelectedCurrencyByName("No Such Money");
    EXPECT_FALSE(converter->selectedCurrency());
    EXPECT_FALSE(defaults.value(CurrencyConverter::kSelectedCurrencyKey).isValid());
    EXPECT_EQ(make()->selectedCurrency()->code(), "USD");
}

TEST_F(CurrencyConverterTest, CurrencyChangedReloadsAtOnceWithoutSchedulerWithoutWriting) {
    auto preferences = make();
    auto other = make();
    auto third = make();
    ASSERT_EQ(other->selectedCurrency()->code(), "USD");

    // Selecting writes the defaults but posts nothing, so the other converters keep USD until the
    // notification below.
    preferences->setSelectedCurrencyByName(preferences->currencyForCode("GBP")->name());
    EXPECT_EQ(other->selectedCurrency()->code(), "USD") << "nothing changes before the post";
    // Only its address is used, as some sender. The reload must not depend on who posts, and the
    // later post names no sender.
    int sender = 0;
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification, &sender);
    EXPECT_EQ(other->selectedCurrency()->code(), "GBP");
    EXPECT_EQ(third->selectedCurrencySymbol(), "\u00A3");

    // The reload only reads: a key removed behind its back falls back to USD
    // and stays removed.
    defaults.remove(CurrencyConverter::kSelectedCurrencyKey);
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification);
    EXPECT_EQ(other->selectedCurrency()->code(), "USD");
    EXPECT_FALSE(defaults.value(CurrencyConverter::kSelectedCurrencyKey).isValid());
}

// The scheduler here just collects the blocks, so the test decides when a reload runs and can
// destroy a converter between the post and the reload.
TEST_F(CurrencyConverterTest, CurrencyChangedReloadsThroughTheScheduler) {
    std::vector<std::function<void()>> queued;
    auto scheduler = [&queued](std::function<void()> block) { queued.push_back(std::move(block)); };
    auto converter = make(scheduler);
    auto gone = make(scheduler);

    defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, "JPY");
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification);
    ASSERT_EQ(queued.size(), 2u);
    // This is the first read of the selection, made after the defaults already say JPY. USD
    // therefore shows that the selection was taken when the converter was built.
    EXPECT_EQ(converter->selectedCurrency()->code(), "USD") << "not before its queue runs the reload";

    gone.reset();  // its reload is still queued
    // Runs the block of the destroyed converter as well; it has to do nothing instead of touching
    // the object that is gone.
    for (auto& block : queued) block();
    EXPECT_EQ(converter->selectedCurrency()->code(), "JPY");

    // Emptied first, so that a block found after the next post could only come from a converter
    // that still listens.
    queued.clear();
    converter.reset();
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification);
    EXPECT_TRUE(queued.empty()) << "a destroyed converter no longer listens";
}

// --- Symbols and formatting ---

TEST(TVKCurrencyTest, SymbolIsDecidedByTheCode) {
    // Codes without a symbol give an empty text that is not null. CNY uses the full-width U+FFE5
    // and JPY U+00A5; the two look alike but must stay different.
    struct Case {
        const char* code;
        QString symbol;
    } cases[] = {
        {"USD", "$"},      {"AUD", "$"},  {"BND", "$"},      {"CAD", "$"}, {"NZD", "$"}, {"EUR", "\u20AC"}, {"GBP", "\u00A3"},
        {"JPY", "\u00A5"}, {"BRL", "R$"}, {"CNY", "\uFFE5"}, {"CHF", ""},  {"HKD", ""},  {"", ""},
    };
    for (const Case& c : cases) {
        TVKCurrency currency("Name", c.code, 1, {});
        EXPECT_EQ(currency.symbol(), c.symbol) << c.code;
        EXPECT_FALSE(currency.symbol().isNull()) << c.code;
    }
    EXPECT_NE(TVKCurrency("", "CNY", 1, {}).symbol(), TVKCurrency("", "JPY", 1, {}).symbol());
}

// The symbol goes before the minus sign, and an absent number or not-a-number prints as zero.
// Dropping zeroes removes the whole fraction, not just trailing zeros: 1234.25 becomes "$1,234".
TEST_F(CurrencyConverterTest, FormatsWithTheDisplaySymbolBeforeTheSign) {
    struct Case {
        const char* selected;
        std::optional<Decimal> number;
        bool dropZeroes;
        QString text;
    } cases[] = {
        {"USD", dec("-5"), true, "$-5"},
        {"USD", dec("-5"), false, "$-5.00"},
        {"USD", std::nullopt, false, "$0.00"},
        {"USD", std::nullopt, true, "$0"},
        {"USD", Decimal::notANumber(), false, "$0.00"},
        {"USD", dec("1234.5"), false, "$1,234.50"},
        {"USD", dec("-1234.5"), false, "$-1,234.50"},
        {"USD", dec("1234.25"), true, "$1,234"},
        {"EUR", dec("0.5"), false, "\u20AC0.50"},
        {"CNY", dec("3"), false, "\uFFE53.00"},
        {"CHF", dec("5"), false, "5.00"},
        {"XXX", dec("5"), true, "5"},
    };
    for (const Case& c : cases) {
        // Stored before make(), because a converter takes its selection when it is built.
        defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, c.selected);
        auto converter = make();
        EXPECT_EQ(converter->currencyStringFromNumber(c.number, c.dropZeroes), c.text)
            << c.selected << " " << show(c.number) << " " << c.dropZeroes;
    }
    defaults.remove(CurrencyConverter::kSelectedCurrencyKey);
    auto converter = make();
    EXPECT_EQ(converter->currencyStringFromNumber(dec("2")), "$2.00");
    // A currency formats with its own symbol whatever the selection is: USD is the display
    // currency at this point.
    EXPECT_EQ(converter->currencyForCode("GBP")->currencyStringFromNumber(dec("-2.5")), "\u00A3-2.50");
    EXPECT_EQ(converter->currencyForCode("GBP")->currencyStringFromNumber(std::nullopt), "\u00A30.00");
}

}  // namespace
