// The seed of exchange rates: reading the file, storing its rates with their
// currency identifiers once into a store without rates, the repair of rows
// stored without one, and a fresh data folder whose first import already
// converts a line outside US dollars.
#include "common/money/exchange_rate_seed.h"

#include "common/document/tvk_document.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/framework/utilities/files/gzip.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/user_defaults.h"
#include "support/partners_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace testing_support;
using platform::Date;

namespace {

// A failed ASSERT returns from this helper only, so the test calling it records the failure and
// carries on. The file is flushed and closed when it goes out of scope on return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Rows as "CODE identifier date rate", in the order they were stored.
QStringList describeRates(const ManagedObjectContextPtr& context) {
    // Has to run on the queue of the context passed in, as its callers do through on(). A fetch
    // that yields no list is treated as no rows.
    auto rates = tvk_findInContext<TVKCurrencyExchangeRate>(context, QString(), {})
                     .value_or(QList<std::shared_ptr<TVKCurrencyExchangeRate>>());
    // The fetch asks for no order, so the rows are sorted by primary key to make the order of
    // storing visible.
    std::sort(rates.begin(), rates.end(),
              [](const auto& a, const auto& b) { return a->objectId().primaryKey() < b->objectId().primaryKey(); });
    // A missing identifier prints as "-", which keeps it apart from 0, the real identifier of AED.
    QStringList rows;
    for (const auto& rate : rates)
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(rate->currencyCode(),
                         rate->currencyIdentifier() ? QString::number(*rate->currencyIdentifier()) : QStringLiteral("-"))
                    .arg(qint64(rate->date().unixSeconds()))
                    .arg(rate->rateToUSD() ? rate->rateToUSD()->toString() : QStringLiteral("-"));
    return rows;
}

// Adds seed files and separate defaults, both in temporary folders, to the store fixture that
// supplies the contexts.
class ExchangeRateSeedTest : public PartnersStoreFixture {
protected:
    // The counter gives each call its own file (seed1, seed2 and so on), so one test can hold
    // several seeds without overwriting an earlier one.
    QString seedFile(const QByteArray& json) {
        const QString path = files.filePath(QStringLiteral("seed%1.json.gz").arg(++m_seeds));
        writeFile(path, gzipDeflate(json));
        return path;
    }
    // Reads its rates from the store through the context, so it is made and used on the context's
    // queue. Build it after the rates are stored, since a converter reads a currency's rates only
    // once.
    std::unique_ptr<CurrencyConverter> converter() {
        return std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(context),
                                                   ContextRateSource::schedulerForContext(context), defaults);
    }
    QTemporaryDir files;
    // Must stay ahead of defaults, whose initializer takes its path from here.
    QTemporaryDir defaultsDir;
    platform::UserDefaults defaults{defaultsDir.filePath(QStringLiteral("defaults"))};

private:
    int m_seeds = 0;
};

// Points out of order, a key that is no time, a rate that is no number and a code
// outside the supported list.
const QByteArray kSeed = R"({
    "1514793600": {"EUR": "1.2", "AED": "0.27", "XXX": "5"},
    "not a time": {"EUR": "9"},
    "1357027200": {"JPY": "0.0115", "EUR": "1.32", "GBP": "n/a"}
})";

// The file has the newer point first, yet the result runs by date and by code within a point. The
// bad key and the "n/a" rate are dropped one by one without failing the read. XXX stays, because
// reading does not check codes against the supported list.
TEST_F(ExchangeRateSeedTest, ReadsPointsOldestFirstAndLeavesOutWhatIsNoTimeOrNoRate) {
    platform::Error error;
    const auto seed = ExchangeRateSeed::read(seedFile(kSeed), &error);
    ASSERT_TRUE(seed) << error.debugString().toStdString();
    QStringList rates;
    for (const auto& rate : seed->rates)
        rates << QStringLiteral("%1 %2 %3").arg(rate.code).arg(qint64(rate.date.unixSeconds())).arg(rate.rateToUSD.toString());
    EXPECT_EQ(rates, QStringList({"EUR 1357027200 1.32", "JPY 1357027200 0.0115", "AED 1514793600 0.27", "EUR 1514793600 1.2",
                                  "XXX 1514793600 5"}));
    // The date of the last point that counts: 1514793600 is 1 January 2018, 08:00 UTC, and the
    // other point lies five years earlier.
    EXPECT_EQ(seed->newestDate, Date::fromUnixSeconds(1514793600));
}

TEST_F(ExchangeRateSeedTest, AnUnreadableSeedIsNone) {
    const QString missing = files.filePath(QStringLiteral("missing.json.gz"));
    const QString plain = files.filePath(QStringLiteral("plain.json"));
    // The content is the valid seed, so the missing compression is the only thing that can make
    // this case fail.
    writeFile(plain, kSeed);  // not gzip
    // A seed that parses but yields no rate counts as unreadable too. In the last case the only
    // real time has an empty rate, and the only real rate sits under a key that is no time.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", missing},
        {"not gzip", plain},
        {"not JSON", seedFile("{\"1357027200\": ")},
        {"not an object", seedFile("[1, 2]")},
        {"empty", seedFile("{}")},
        {"no rate in any point", seedFile(R"({"1357027200": {"EUR": ""}, "x": {"EUR": "1"}})")},
    };
    for (const auto& c : cases) {
        // A new error for each case, so a code left over from the previous one cannot satisfy the
        // checks.
        platform::Error error;
        EXPECT_FALSE(ExchangeRateSeed::read(c.path, &error)) << c.name;
        EXPECT_EQ(error.domain(), ExchangeRateSeed::kErrorDomain) << c.name;
        EXPECT_EQ(error.code(), ExchangeRateSeed::SeedUnreadableError) << c.name;
    }
}

// Storing keeps the seed's oldest-first order. The lookup takes the record stored last as the
// latest rate, so a different order would make an old rate the fallback.
TEST_F(ExchangeRateSeedTest, StoresTheSeedWithIdentifiersOnceAndOnlyIntoAStoreWithoutRates) {
    const QString path = seedFile(kSeed);
    EXPECT_TRUE(on([&] { return ExchangeRateSeed::storeIfNoRates(context, path); }));
    // Saved through to the file; the unknown code left out.
    const QStringList stored = {"EUR 2 1357027200 1.32", "JPY 4 1357027200 0.0115", "AED 0 1514793600 0.27",
                                "EUR 2 1514793600 1.2"};
    // Read through root rather than context: rows that were only inserted and not saved would not
    // show up here.
    EXPECT_EQ(on(root, [&] { return describeRates(root); }), stored);

    // Rates found by the lookup: EUR by identifier, AED by code, the newest as the latest.
    on([&] {
        const auto c = converter();
        // An exact instant in the seed: 10 x 1.32 = 13.2.
        EXPECT_EQ(show(c->convertToUSD(dec("10"), c->currencyForCode("EUR"), Date::fromUnixSeconds(1357027200))), "13.2");
        // June 2015 lies between the two points and matches neither, so the rate stored last
        // applies, not the nearest or the previous one: 10 x 1.2 = 12.
        EXPECT_EQ(show(c->convertToUSD(dec("10"), c->currencyForCode("EUR"), pacific(2015, 6, 1))), "12");
        EXPECT_EQ(show(c->convertToUSD(dec("100"), c->currencyForCode("AED"), pacific(2015, 6, 1))), "27");
    });

    // A store that holds rates is left alone.
    EXPECT_TRUE(on([&] { return ExchangeRateSeed::storeIfNoRates(context, seedFile(R"({"1": {"GBP": "1.5"}})")); }));
    // The second call returned true although it stored nothing; its GBP rate would show as an
    // extra row here. The result tells whether the store has rates, not whether rows were added.
    EXPECT_EQ(on(root, [&] { return describeRates(root); }), stored);
}

// A missing seed is reported through the return value and one log message, and it leaves neither
// pending changes in the context nor rows in the store.
TEST_F(ExchangeRateSeedTest, AStoreWithoutRatesAndNoUsableSeedLogsOnceAndKeepsNothing) {
    const CapturedLog log;
    EXPECT_FALSE(on([&] { return ExchangeRateSeed::storeIfNoRates(context, files.filePath("missing.json.gz")); }));
    EXPECT_EQ(log.count(ExchangeRateSeed::kSeedNotFoundMessage), 1);
    EXPECT_FALSE(on([&] { return context->hasChanges(); }));
    EXPECT_TRUE(on(root, [&] { return describeRates(root); }).isEmpty());
}

TEST_F(ExchangeRateSeedTest, TheShippedSeedConvertsEverySupportedCurrency) {
    // Without a path the call uses the seed that ships with the program.
    EXPECT_TRUE(on([&] { return ExchangeRateSeed::storeIfNoRates(context); }));
    on([&] {
        const auto c = converter();
        // Keeps the loop from passing on an empty or badly cut list.
        ASSERT_GT(c->supportedCurrencies().size(), 40);
        for (const auto& currency : c->supportedCurrencies()) {
            const auto usd = c->convertToUSD(dec("1"), currency, pacific(2020, 3, 1));
            // Asks only for a usable positive amount, so new figures in the seed do not break the
            // test, but a supported currency without any rate does.
            EXPECT_TRUE(usd && !usd->isNaN() && !usd->isZero() && !usd->isNegative()) << currency->code().toStdString();
        }
    });
}

// One row of each kind: EUR lacks its identifier and gets 2, XXX is not in the list and stays
// without, GBP already has 3 and is not touched. Only the first counts, so the result is 1.
TEST_F(ExchangeRateSeedTest, TheRepairGivesRowsWithoutAnIdentifierTheirCurrencysOne) {
    on([&] {
        addRate("EUR", std::nullopt, pacific(2020, 1, 1), "1.1");
        addRate("XXX", std::nullopt, pacific(2020, 1, 1), "2");  // unsupported: stays without
        addRate("GBP", 3, pacific(2020, 1, 1), "1.3");
        const auto c = converter();
        // The rows are inserted but not yet saved at this point, so the repair has to find pending
        // objects as well.
        EXPECT_EQ(ExchangeRateSeed::fixMissingCurrencyIdentifiers(context, *c), 1);
    });
    saveAll();
    // 1577865600 is midnight on 1 January 2020 in Pacific time, which is 08:00 UTC.
    EXPECT_EQ(on(root, [&] { return describeRates(root); }),
              QStringList({"EUR 2 1577865600 1.1", "XXX - 1577865600 2", "GBP 3 1577865600 1.3"}));
}

// A fresh data folder opened by the document, then a report with a line in euros
// imported: its revenue in US dollars is there from the first import.
TEST(FreshDataFolderRates, TheFirstImportConvertsALineOutsideUSDollars) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dataFolder = folder.filePath(QStringLiteral("Data.tarvek"));
    // Nothing in this test stores rates itself, so the ones used for the conversion have to come
    // from opening the document on a folder that does not exist yet.
    auto document = std::make_shared<TVKDocument>(dataFolder);
    const ManagedObjectContextPtr root = document->managedObjectContext();
    ASSERT_TRUE(root) << document->startupError().debugString().toStdString();

    // Saved before the import and handed on as an id, because the import runs in another context
    // and has to find the account from there.
    const platform::store::ObjectId accountId = on(root, [&] {
        auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
        owner->setActive(true);
        auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
        account->setName(QStringLiteral("Main"));
        account->setUuid(QStringLiteral("6C1D0F52-1E8A-4B3C-9D2E-0F1A2B3C4D5E"));
        account->setTarvekAccount(owner);
        EXPECT_TRUE(root->save());
        return account->objectId();
    });

    const QString header = QStringLiteral(
        "Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\t"
        "Developer Proceeds\tBegin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\t"
        "Apple Identifier\tCustomer Price\tPromo Code\tParent Identifier\tSubscription\tPeriod\n");
    // Fields follow the header's twenty columns, with the last four left empty but still marked by
    // their tabs. The ones that matter below are 4 units, proceeds of 0.50 each and EUR as the
    // currency of proceeds.
    const QString line = QStringLiteral(
        "APPLE\tUS\tSKU1\tExample Co\tSample App\t1.0\t1\t4\t0.50\t03/05/2014\t03/05/2014\tEUR\tDE\tEUR\t"
        "400000001\t0.79\t\t\t\t\n");
    QTemporaryDir sources;
    const QString report = sources.filePath(QStringLiteral("S_D_80012345_20140305.txt"));
    writeFile(report, (header + line).toUtf8());

    // The import works in a child of root, so its rows reach root only through the save at the end
    // of the block.
    const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
    on(child, [&] {
        auto helper = ReportImportHelper::helperForAccountWithId(accountId, child, dataFolder);
        EXPECT_TRUE(helper->importReportFile(ReportImportHelper::readReportFile(report)));
        platform::Error error;
        EXPECT_TRUE(tvk_save(child, &error)) << error.debugString().toStdString();
    });

    // 4 units x 0.50 EUR at the seed's latest EUR rate.
    const auto seed = ExchangeRateSeed::read(ExchangeRateSeed::resourcePath());
    ASSERT_TRUE(seed);
    std::optional<platform::Decimal> eur;
    // Rates come oldest first, so the last EUR assignment leaves the newest rate. The store falls
    // back to the same one, because it was stored last.
    for (const auto& rate : seed->rates)
        if (rate.code == QLatin1String("EUR")) eur = rate.rateToUSD;
    ASSERT_TRUE(eur);
    on(root, [&] {
        const auto days = tvk_findInContext<TVKDailySummary>(root, QString(), {});
        // One report line gives one daily summary. This also guards the first() call below against
        // an empty list.
        ASSERT_TRUE(days && days->size() == 1);
        // Computes the expected revenue from the seed instead of a fixed figure, so it stays right
        // when the shipped rates change.
        EXPECT_EQ(show(days->first()->totalRevenueInUSD()), show(dec("2").times(*eur)));
    });
}

}  // namespace
