// The converter over exchange rates kept in a real store: the records of a
// currency come oldest first, so the record stored last gives the latest rate;
// "AED" goes by its code; a converter's reload runs on its context's queue.
#include "common/money/context_rate_source.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "support/partners_fixture.h"
#include "support/test_helpers.h"

#include <QThread>

#include <atomic>

using namespace testing_support;
using platform::Date;

namespace {

class ContextRateSourceTest : public PartnersStoreFixture {
protected:
    std::unique_ptr<CurrencyConverter> makeConverter() {
        return std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(context),
                                                   ContextRateSource::schedulerForContext(context), defaults);
    }
    QTemporaryDir defaultsDir;
    platform::UserDefaults defaults{defaultsDir.filePath(QStringLiteral("defaults"))};
};

const Date kJan = utc(2020, 1, 1);
const Date kFeb = utc(2020, 2, 1);
const Date kMar = utc(2020, 3, 1);

TEST_F(ContextRateSourceTest, TheRecordStoredLastWinsForItsDateAndAsTheLatestRate) {
    on([&] {
        addRate("EUR", 2, kJan, "1.1");
        addRate("EUR", 2, kMar, "1.3");
        addRate("EUR", 2, kJan, "1.12");  // the same day again: replaces 1.1
        addRate("EUR", 2, kFeb, "1.2");  // stored last, though not the latest day
        addRate("GBP", 3, kFeb, "1.5");
    });
    saveAll();
    on([&] {
        auto converter = makeConverter();
        const auto eur = converter->currencyForCode("EUR");
        ASSERT_TRUE(eur);
        EXPECT_EQ(show(eur->rateToUSDAtDate(kJan)), "1.12");
        EXPECT_EQ(show(eur->rateToUSDAtDate(kMar)), "1.3");
        EXPECT_EQ(show(eur->rateToUSDAtDate(kMar.addingSeconds(1))), "1.2");
        EXPECT_EQ(show(converter->convertToUSD(dec("100"), eur, utc(2021, 5, 5))), "120");
        EXPECT_EQ(show(converter->convert(dec("3"), converter->currencyForCode("GBP"), eur, kFeb)), "3.75");
    });
}

TEST_F(ContextRateSourceTest, StoredRecordsComeByRowKeyThenUnsavedOnesInInsertionOrder) {
    // Saved in one batch, then more rows inserted and left unsaved in the context.
    on([&] {
        for (int i = 1; i <= 30; ++i) addRate("EUR", 2, kJan.addingSeconds(i * 86400.0), QByteArray::number(i).constData());
    });
    saveAll();
    on([&] {
        addRate("EUR", 2, kJan, "40");
        addRate("EUR", 2, kFeb, "41");
        ContextRateSource source(context);
        const auto records = source.ratesForCurrency(CurrencyRateSource::kPredicateByIdentifier, QVariant::fromValue(qint64(2)));
        ASSERT_EQ(records.size(), 32);
        for (int i = 0; i < 30; ++i) EXPECT_EQ(show(records[i].rateToUSD), std::to_string(i + 1));
        EXPECT_EQ(show(records[30].rateToUSD), "40");
        EXPECT_EQ(show(records[31].rateToUSD), "41");
    });
}

TEST_F(ContextRateSourceTest, AEDIsFoundByCodeAmongRatesCarryingIdentifierZero) {
    on([&] {
        addRate("AED", 0, kJan, "0.27");
        addRate("XOF", 0, kJan, "0.0017");  // outside the list, identifier 0 too, stored last
    });
    saveAll();
    on([&] {
        auto converter = makeConverter();
        const auto aed = converter->currencyForCode("AED");
        ASSERT_TRUE(aed);
        ASSERT_EQ(aed->identifier(), 0);
        EXPECT_EQ(show(aed->rateToUSDAtDate(kFeb)), "0.27");
        EXPECT_EQ(show(converter->convertToUSD(dec("100"), aed, kJan)), "27");
        // A currency with no stored rate converts to nothing.
        EXPECT_EQ(show(converter->convertToUSD(dec("100"), converter->currencyForCode("JPY"), kJan)), "none");
    });
}

TEST_F(ContextRateSourceTest, ReloadRunsOnTheContextQueueAndNotAfterTheContextIsGone) {
    const auto scheduler = ContextRateSource::schedulerForContext(context);
    QThread* queueThread = nullptr;
    on([&] { queueThread = QThread::currentThread(); });
    std::atomic<QThread*> ranOn{nullptr};
    scheduler([&] { ranOn = QThread::currentThread(); });
    on([] {});  // the queue is serial: the scheduled block has run by now
    EXPECT_EQ(ranOn.load(), queueThread);

    std::atomic<int> runs{0};
    context.reset();
    root.reset();
    scheduler([&] { ++runs; });
    QThread::msleep(50);
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(ContextRateSourceTest, CurrencyChangedReloadsThroughTheContextQueue) {
    std::unique_ptr<CurrencyConverter> converter;
    on([&] { converter = makeConverter(); });
    on([&] { EXPECT_EQ(converter->selectedCurrency()->code(), "USD"); });
    defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, QStringLiteral("EUR"));
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification);
    on([] {});
    on([&] {
        EXPECT_EQ(converter->selectedCurrency()->code(), "EUR");
        converter.reset();
    });
}

}  // namespace
