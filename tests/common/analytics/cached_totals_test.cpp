// Cached product totals: a small account rebuilt and checked field by field in two
// display currencies, the reference dates counted back in Pacific calendar days,
// and the early stops of a rebuild.
#include "common/analytics/calculations.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_product_totals.h"

#include "platform/foundation/user_defaults.h"
#include "support/memory_rate_source.h"
#include "support/store_work.h"
#include "support/totals_fixture.h"

#include <QMap>

using platform::Date;
using platform::Decimal;
using testing_support::pacific;
using testing_support::pacificText;

namespace {

Decimal dec(const char* text) { return Decimal::fromString(std::string_view(text)); }

QString show(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("(none)");
    if (value.metaType() == QMetaType::fromType<Decimal>()) return value.value<Decimal>().toString();
    return value.toString();
}

// Values compare by number whatever their kind (integer fields, decimal fields).
bool sameNumber(const QVariant& actual, const QVariant& expected) {
    if (!actual.isValid() || !expected.isValid()) return actual.isValid() == expected.isValid();
    const auto asDecimal = [](const QVariant& v) {
        return v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>() : Decimal::fromInt64(v.toLongLong());
    };
    return asDecimal(actual) == asDecimal(expected);
}

class CachedTotals : public testing_support::TotalsStoreFixture {
protected:
    void SetUp() override {
        TotalsStoreFixture::SetUp();
        converter = std::make_shared<CurrencyConverter>(
            QVariantList{QVariantMap{{"name", "US Dollar"}, {"code", "USD"}, {"identifier", 1}},
                         QVariantMap{{"name", "Euro"}, {"code", "EUR"}, {"identifier", 2}}},
            rates, nullptr, defaults);
        // Euros per dollar: 4 at the last sale day's instant, 2 at every other date
        // (the last stored record).
        rates->addRate("EUR", 2, pacific(2024, 3, 10), dec("0.25"));
        rates->addRate("EUR", 2, pacific(2000, 1, 1), dec("0.5"));
    }
    void TearDown() override {
        converter.reset();
        TotalsStoreFixture::TearDown();
    }

    // The display-currency units per USD at the date.
    qint64 multiplier(const Date& date) const {
        if (!euros) return 1;
        return date == pacific(2024, 3, 10) ? 4 : 2;
    }

    void rebuild() {
        on([&] {
            auto calculations = Calculations::calculationsWithAccount(account, converter);
            calculations->updateCacheWithFullRebuild(false);
        });
        saveAll();
    }

    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.path() + "/defaults"};
    std::shared_ptr<testing_support::MemoryRateSource> rates = std::make_shared<testing_support::MemoryRateSource>();
    std::shared_ptr<CurrencyConverter> converter;
    std::shared_ptr<TVKConnectAccount> account;
    bool euros = false;
};

TEST(ProductTotalsFields, SeventyFiveDistinctStoredFieldsAndNoDoubledTotal) {
    const QStringList& names = TVKProductTotals::cachedFieldNames();
    EXPECT_EQ(names.size(), 75);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 75);
    EXPECT_EQ(TVKProductTotals::fieldNamesForPeriod("total").size(), 18);
    EXPECT_EQ(TVKProductTotals::fieldNamesForPeriod("last14Days").size(), 5);
    for (const QString& name : names) EXPECT_FALSE(name.startsWith("totalTotal")) << name.toStdString();
    EXPECT_TRUE(names.contains("totalUnits"));
    EXPECT_TRUE(names.contains("totalRevenueWithIAds"));
    EXPECT_TRUE(names.contains("last14DaysTotalRevenueWithIAds"));
    EXPECT_EQ(Calculations::totalsKey("TotalRevenue", "total"), "totalRevenue");
    EXPECT_EQ(Calculations::totalsKey("TotalRevenue", "lastYear"), "lastYearTotalRevenue");

    platform::Error error;
    auto model = tvk_currentManagedObjectModel(&error);
    ASSERT_TRUE(model);
    const auto* entity = model->entity("TVKProductTotals");
    ASSERT_NE(entity, nullptr);
    QSet<QString> attributes;
    for (const auto* attribute : entity->attributes()) attributes.insert(attribute->name());
    EXPECT_EQ(attributes, QSet<QString>(names.begin(), names.end()));
}

// Reference dates: Pacific calendar days back from the last sale date, the local
// time of day kept across daylight-saving changes and leap days.
TEST_F(CachedTotals, ReferenceDatesAreCalendarDaysBackInPacificTime) {
    struct Case {
        Date lastSale;
        std::array<const char*, 5> back;  // 7, 14, 30, 180, 365 days
    };
    const Case cases[] = {
        // Spring forward on 10 March 2024: a week back is 7 days less one hour.
        {pacific(2024, 3, 10),
         {"2024-03-03 00:00", "2024-02-25 00:00", "2024-02-09 00:00", "2023-09-12 00:00", "2023-03-11 00:00"}},
        {pacific(2024, 3, 10, 3, 30),
         {"2024-03-03 03:30", "2024-02-25 03:30", "2024-02-09 03:30", "2023-09-12 03:30", "2023-03-11 03:30"}},
        // Fall back on 5 November 2023.
        {pacific(2023, 11, 5, 13, 30),
         {"2023-10-29 13:30", "2023-10-22 13:30", "2023-10-06 13:30", "2023-05-09 13:30", "2022-11-05 13:30"}},
        // Across 29 February.
        {pacific(2024, 3, 1),
         {"2024-02-23 00:00", "2024-02-16 00:00", "2024-01-31 00:00", "2023-09-03 00:00", "2023-03-02 00:00"}},
        // Late afternoon Pacific is already the next day in UTC and in Tokyo.
        {pacific(2021, 1, 1, 17),
         {"2020-12-25 17:00", "2020-12-18 17:00", "2020-12-02 17:00", "2020-07-05 17:00", "2020-01-02 17:00"}},
    };
    for (const Case& c : cases) {
        on([&] {
            auto a = makeAccount(c.lastSale);
            Calculations calculations(a, converter);
            EXPECT_EQ(calculations.yesterday(), c.lastSale.unixSeconds());
            const double seconds[] = {calculations.sevenDaysAgo(), calculations.fourteenDaysAgo(), calculations.oneMonthAgo(),
                                      calculations.sixMonthsAgo(), calculations.oneYearAgo()};
            const qint64 days[] = {7, 14, 30, 180, 365};
            for (int i = 0; i < 5; ++i) {
                const Date back = Date::fromUnixSeconds(seconds[i]);
                EXPECT_EQ(pacificText(back), c.back[i]) << pacificText(c.lastSale).toStdString() << " - " << days[i];
                EXPECT_EQ(kxf_daysTo(back, c.lastSale, tvk_pacificUSCalendar()), days[i]);
            }
        });
    }
    on([&] {
        Calculations calculations(makeAccount(Date()), converter);
        for (double s : {calculations.yesterday(), calculations.sevenDaysAgo(), calculations.fourteenDaysAgo(),
                         calculations.oneMonthAgo(), calculations.sixMonthsAgo(), calculations.oneYearAgo()})
            EXPECT_EQ(s, 0.0);
    });
}

// The whole account: an app with an in-app purchase and a product without any
// summary; yearly, monthly, weekly (Monday to Sunday), daily and monthly financial
// summaries across the period bounds; ad days; USD, then euros, then USD again.
TEST_F(CachedTotals, SmallAccountRebuiltFieldByFieldInTwoCurrencies) {
    struct Row {
        const char* label;
        const char* entity;
        Date start, end;
        qint64 n;  // every figure of the summary is a multiple of n
    };
    const QString Y = "TVKYearlySummary", M = "TVKMonthlySummary", W = "TVKWeeklySummary", D = "TVKDailySummary",
                  F = "TVKMonthlyFinancialSummary";
    auto day = [](int y, int m, int d) { return pacific(y, m, d); };
    const QList<Row> appRows = {
        {"Y22", "Y", day(2022, 1, 1), day(2022, 12, 31), 1},
        {"M12", "M", day(2022, 12, 1), day(2022, 12, 31), 2},  // starts before the year's end: never counted
        {"M01", "M", day(2023, 1, 1), day(2023, 1, 31), 4},
        {"M02", "M", day(2023, 2, 1), day(2023, 2, 28), 8},
        {"W06", "W", day(2023, 3, 6), day(2023, 3, 12), 16},  // Monday to Sunday
        {"D0302", "D", day(2023, 3, 2), day(2023, 3, 2), 32},  // between the last month and the first week
        {"D0308", "D", day(2023, 3, 8), day(2023, 3, 8), 64},  // inside the week
        {"D0311", "D", day(2023, 3, 11), day(2023, 3, 11), 128},  // inside the week; starts on the year bound
        {"D0912", "D", day(2023, 9, 12), day(2023, 9, 12), 256},  // on the 180-day bound
        {"FIN", "F", day(2024, 1, 1), day(2024, 1, 31), 512},
        {"D0209", "D", day(2024, 2, 9), day(2024, 2, 9), 1024},  // on the 30-day bound
        {"D0225", "D", day(2024, 2, 25), day(2024, 2, 25), 2048},  // on the 14-day bound
        {"D0302b", "D", day(2024, 3, 2), day(2024, 3, 2), 4096},  // a day before the 7-day bound
        {"D0303", "D", day(2024, 3, 3), day(2024, 3, 3), 8192},  // on the 7-day bound
        {"D0310", "D", day(2024, 3, 10), day(2024, 3, 10), 16384},  // the last sale day
        {"D0312", "D", day(2024, 3, 12), day(2024, 3, 12), 32768},  // after the last sale date
        {"D0115", "D", day(2024, 1, 15), day(2024, 1, 15), 65536},  // inside the financial month
        {"D0910", "D", day(2023, 9, 11), day(2023, 9, 11), 131072},  // a day before the 180-day bound
    };
    // Which rows each period of the app sums (by hand, from the layering rules).
    const QMap<QString, QStringList> appPeriods = {
        {"totalUnits",
         {"Y22", "M01", "M02", "W06", "D0302", "D0912", "D0209", "D0225", "D0302b", "D0303", "D0310", "D0312", "D0115", "D0910"}},
        // The financial month, and the weeks and days it leaves open before and after it.
        {"totalRevenue", {"FIN", "W06", "D0302", "D0912", "D0910", "D0209", "D0225", "D0302b", "D0303", "D0310", "D0312"}},
        {"lastYear", {"D0311", "D0912", "D0209", "D0225", "D0302b", "D0303", "D0310", "D0312", "D0115", "D0910"}},
        {"last6Months", {"D0912", "D0209", "D0225", "D0302b", "D0303", "D0310", "D0312", "D0115"}},
        {"lastMonth", {"D0209", "D0225", "D0302b", "D0303", "D0310", "D0312"}},
        {"last14Days", {"D0225", "D0302b", "D0303", "D0310", "D0312"}},
        {"last7Days", {"D0303", "D0310", "D0312"}},
        {"lastDay", {"D0310", "D0312"}},
    };
    // Ad days of the app: (date, USD) and the periods they count in.
    struct Ad {
        Date date;
        const char* usd;
        QStringList periods;
    };
    const QList<Ad> appAds = {
        {day(2020, 1, 1), "1", {"total"}},
        {day(2024, 2, 1), "2", {"total", "lastYear", "last6Months"}},
        {day(2024, 3, 10), "4", {"total", "lastYear", "last6Months", "lastMonth", "last14Days", "last7Days", "lastDay"}},
        {day(2024, 3, 12), "8", {"total", "lastYear", "last6Months", "lastMonth", "last14Days", "last7Days", "lastDay"}},
    };

    std::shared_ptr<TVKProduct> app, inApp, quiet;
    on([&] {
        account = makeAccount(pacific(2024, 3, 10));
        app = makeProduct(account, "App");
        inApp = makeProduct(account, "In-App");
        inApp->setParent(app);
        quiet = makeProduct(account, "Quiet");
        for (const Row& r : appRows) {
            const QString entity = QString(r.entity) == "Y"   ? Y
                                   : QString(r.entity) == "M" ? M
                                   : QString(r.entity) == "W" ? W
                                   : QString(r.entity) == "F" ? F
                                                              : D;
            summary(entity, app, r.start, r.end, r.n);
        }
        daily(inApp, day(2024, 3, 10), 3);
        for (const Ad& ad : appAds) adDay(app, ad.date, dec(ad.usd));
    });
    saveAll();

    // The expected 75 fields of the app, the in-app purchase and the quiet product.
    const auto expectedFor = [&](const QList<Row>& rows, const QMap<QString, QStringList>& periods, const QList<Ad>& ads) {
        const auto rowsOf = [&](const QString& key) {
            QList<Row> out;
            for (const Row& r : rows)
                if (periods.value(key).contains(r.label)) out << r;
            return out;
        };
        QMap<QString, QVariant> expected;
        for (const QString& prefix : TVKProductTotals::periodPrefixes()) {
            const bool total = prefix == "total";
            const bool all = total || prefix == "lastDay" || prefix == "last7Days";
            qint64 n = 0;
            for (const Row& r : rowsOf(total ? "totalUnits" : prefix)) n += r.n;
            Decimal adRevenue;
            for (const Ad& ad : ads)
                if (ad.periods.contains(prefix)) adRevenue += dec(ad.usd) * Decimal::fromInt64(multiplier(ad.date));
            const auto revenue = [&](const char* factor) {
                Decimal sum;
                for (const Row& r : rowsOf(total ? "totalRevenue" : prefix))
                    sum += Decimal::fromInt64(r.n * multiplier(r.end)) * dec(factor);
                return sum;
            };
            const QString units = total ? "Units" : "TotalUnits";
            const QString rev = total ? "Revenue" : "TotalRevenue";
            expected[prefix + "Upgrades"] = 9 * n;
            expected[prefix + units] = 10 * n;  // with revenue (8n) plus free (2n); never totalUnits
            expected[prefix + rev] = QVariant::fromValue(revenue("0.11"));
            expected[prefix + rev + "WithIAds"] = QVariant::fromValue(revenue("0.11") + adRevenue);
            expected[prefix + "IAdRevenue"] = QVariant::fromValue(adRevenue);
            if (!all) continue;
            expected[prefix + "EducationalUnits"] = n;
            expected[prefix + "FreeUnits"] = 2 * n;
            expected[prefix + "Gifts"] = 3 * n;
            expected[prefix + "GiftRedemptions"] = 4 * n;
            expected[prefix + "PaidUnits"] = 5 * n;
            expected[prefix + "PromoUnits"] = 6 * n;
            expected[prefix + "Refunds"] = 7 * n;
            expected[prefix + "UnitsWithRevenue"] = 8 * n;
            expected[prefix + "EducationalRevenue"] = QVariant::fromValue(revenue("0.01"));
            expected[prefix + "GiftRevenue"] = QVariant::fromValue(revenue("0.02"));
            expected[prefix + "GiftRedemptionRevenue"] = QVariant::fromValue(revenue("0.03"));
            expected[prefix + "PaidUnitRevenue"] = QVariant::fromValue(revenue("0.05"));
            expected[prefix + "RefundRevenue"] = QVariant::fromValue(revenue("-0.07"));
        }
        return expected;
    };

    const auto check = [&](const char* when) {
        const QList<Row> inAppRows = {{"I", "D", day(2024, 3, 10), day(2024, 3, 10), 3}};
        const QStringList everyPeriod = {"I"};
        QMap<QString, QStringList> inAppPeriods;
        for (const char* key :
             {"totalUnits", "totalRevenue", "lastYear", "last6Months", "lastMonth", "last14Days", "last7Days", "lastDay"})
            inAppPeriods[key] = everyPeriod;
        auto expectedApp = expectedFor(appRows, appPeriods, appAds);
        auto expectedInApp = expectedFor(inAppRows, inAppPeriods, {});
        auto expectedQuiet = expectedFor({}, {}, {});
        expectedInApp["lastDayTotalRevenueWithIAdsAndInAppPurchases"] = expectedInApp["lastDayTotalRevenueWithIAds"];
        expectedQuiet["lastDayTotalRevenueWithIAdsAndInAppPurchases"] = QVariant::fromValue(Decimal());
        expectedApp["lastDayTotalRevenueWithIAdsAndInAppPurchases"] = QVariant::fromValue(
            expectedApp["lastDayTotalRevenueWithIAds"].value<Decimal>() + expectedInApp["lastDayTotalRevenue"].value<Decimal>());

        on([&] {
            const std::pair<std::shared_ptr<TVKProduct>, QMap<QString, QVariant>*> products[] = {
                {app, &expectedApp}, {inApp, &expectedInApp}, {quiet, &expectedQuiet}};
            for (const auto& [product, expected] : products) {
                ASSERT_EQ(expected->size(), 75);
                auto totals = product->totals();
                ASSERT_TRUE(totals);
                for (const QString& field : TVKProductTotals::cachedFieldNames()) {
                    ASSERT_TRUE(expected->contains(field)) << field.toStdString();
                    const QVariant actual = totals->valueForKey(field);
                    EXPECT_TRUE(sameNumber(actual, expected->value(field)))
                        << when << " " << product->name().toStdString() << "." << field.toStdString() << ": "
                        << show(actual).toStdString() << " expected " << show(expected->value(field)).toStdString();
                }
            }
            auto property = tvk_findFirstInContext<TVKProperty>(context, "name == %@", {"hasImported"});
            ASSERT_TRUE(property);
            EXPECT_EQ(property->value(), 1);
            EXPECT_EQ(tvk_countInContext("TVKProperty", context), 1u);
        });
    };

    rebuild();
    check("USD");

    // The display currency changes: the next rebuild converts every amount at its own date.
    on([&] { converter->setSelectedCurrency(converter->currencyForCode("EUR")); });
    euros = true;
    rebuild();
    check("EUR");

    // Back in dollars, rebuilt twice with nothing new: the same values.
    on([&] { converter->setSelectedCurrency(converter->currencyForCode("USD")); });
    euros = false;
    rebuild();
    rebuild();
    check("USD again");
}

// Early stops: nothing to rebuild still marks the data imported; ad days alone
// rewrite only the ad fields and the revenue with ads stays as it was.
TEST_F(CachedTotals, EarlyStopsLeaveOtherFieldsAndStillMarkImported) {
    std::shared_ptr<TVKProduct> withAds, withoutTotals;
    on([&] {
        account = makeAccount(pacific(2024, 3, 10));
        // No products at all.
        Calculations::calculationsWithAccount(account, converter)->updateCacheWithFullRebuild(true);
        auto property = tvk_findFirstInContext<TVKProperty>(context, "name == %@", {"hasImported"});
        ASSERT_TRUE(property);
        EXPECT_EQ(property->value(), 1);
        property->setValue(0);

        // A product without a totals record: nothing is created.
        withoutTotals = makeProduct(account, "No totals", false);
        daily(withoutTotals, pacific(2024, 3, 10), 1);
        Calculations(account, converter).updateCacheWithFullRebuild(false);
        EXPECT_EQ(tvk_countInContext("TVKProductTotals", context), 0u);
        EXPECT_EQ(property->value(), 1);
        EXPECT_EQ(tvk_countInContext("TVKProperty", context), 1u);
    });

    auto other = std::shared_ptr<TVKConnectAccount>();
    on([&] {
        // Another account whose product has ad days and totals but no unit summary.
        other = makeAccount(pacific(2024, 3, 10));
        withAds = makeProduct(other, "Ads only");
        auto totals = withAds->totals();
        totals->setTotalUnits(77);
        totals->setLastDayTotalRevenue(dec("5"));
        totals->setLastDayTotalRevenueWithIAds(dec("5"));
        totals->setLastDayIAdRevenue(dec("123"));
        adDay(withAds, pacific(2024, 3, 10), dec("1.5"));
        adDay(withAds, pacific(2024, 1, 1), dec("2"));
        Calculations(other, converter).updateCacheWithFullRebuild(false);

        EXPECT_EQ(totals->totalUnits(), 77);
        EXPECT_EQ(totals->lastDayTotalRevenue(), dec("5"));
        EXPECT_EQ(totals->lastDayTotalRevenueWithIAds(), dec("5"));
        EXPECT_EQ(totals->lastDayIAdRevenue(), dec("1.5"));
        EXPECT_EQ(totals->last7DaysIAdRevenue(), dec("1.5"));
        EXPECT_EQ(totals->lastMonthIAdRevenue(), dec("1.5"));
        EXPECT_EQ(totals->last6MonthsIAdRevenue(), dec("3.5"));
        EXPECT_EQ(totals->lastYearIAdRevenue(), dec("3.5"));
        EXPECT_EQ(totals->totalIAdRevenue(), dec("3.5"));
        // The other account's summary was not this account's.
        EXPECT_EQ(totals->lastDayTotalUnits(), std::nullopt);
    });
}

// Stored figures too large to add (an older import, a copied database) stop the
// unit sums at the 64-bit edge with one log line, instead of wrapping to -2.
TEST_F(CachedTotals, UnitSumsBeyondTheIntegerRangeStopAtItsEdgeWithOneLogLine) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    std::shared_ptr<TVKProduct> app;
    on([&] {
        account = makeAccount(pacific(2024, 3, 10));
        app = makeProduct(account, "Huge");
        for (int day : {9, 10}) {
            auto s = daily(app, pacific(2024, 3, day), 1);
            s->setValueForKey("paidUnits", QVariant::fromValue(kMax));
            s->setValueForKey("totalUnitsWithRevenue", QVariant::fromValue(kMax));
            s->setValueForKey("freeUnits", QVariant::fromValue(kMax));
        }
    });
    testing_support::CapturedLog log;
    rebuild();
    on([&] {
        const auto totals = app->totals();
        EXPECT_EQ(totals->totalPaidUnits(), kMax);
        EXPECT_EQ(totals->totalFreeUnits(), kMax);
        EXPECT_EQ(totals->totalUnits(), kMax);
        EXPECT_EQ(totals->last7DaysTotalUnits(), kMax);
        EXPECT_EQ(totals->lastDayTotalUnits(), kMax);  // one day: its own figures, added to the free units
    });
    EXPECT_EQ(log.count("go beyond the 64-bit range"), 1) << log.lines().join('\n').toStdString();
}

// A large catalogue rebuilt: eight times the products cost the store about eight times
// the work, never the square of it (each group of products once looked up every
// product of the account, and each product asked the store for its own in-app
// purchases). The figures stay whole: an app's last day holds its purchase's.
TEST_F(CachedTotals, RebuildWorkGrowsWithTheProductsNotTheirSquare) {
    QHash<int, std::shared_ptr<TVKConnectAccount>> catalogues;
    QHash<int, std::shared_ptr<TVKProduct>> firstApps;
    on([&] {
        for (const int size : {50, 400}) {
            auto catalogue = makeAccount(pacific(2024, 3, 10));
            for (int i = 0; i < size; ++i) {
                auto product = makeProduct(catalogue, QString("Title %1").arg(i));
                daily(product, pacific(2024, 3, 10), i + 1);
                if (i == 0) {
                    auto purchase = makeProduct(catalogue, "Coins");
                    purchase->setProductTypeIdentifier(TVKProduct::kTypeInAppPurchase);
                    purchase->setParent(product);
                    daily(purchase, pacific(2024, 3, 10), 1000);
                    firstApps.insert(size, product);
                }
            }
            catalogues.insert(size, catalogue);
        }
    });
    saveAll();
    // Saved, their ids are the store's own.
    QHash<int, platform::store::ObjectId> accounts, apps;
    on([&] {
        for (const int size : {50, 400}) {
            accounts.insert(size, catalogues.value(size)->objectId());
            apps.insert(size, firstApps.value(size)->objectId());
        }
    });

    // The rebuilds on a connection whose work is counted.
    testing_support::StoreWork work;
    const auto traced = work.openRoot(dir.filePath(QStringLiteral("Tarvek.storedata")), model);
    ASSERT_TRUE(traced);
    const auto child = makeChild(traced);
    QHash<int, std::pair<qint64, qint64>> spent;  // statements, steps
    for (const int size : {50, 400}) {
        const qint64 statements = work.statements(), steps = work.steps();
        on(child, [&] {
            auto catalogue = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(child, accounts.value(size)));
            ASSERT_TRUE(catalogue);
            Calculations(catalogue, converter).fullRebuild();
            auto app = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(child, apps.value(size)));
            ASSERT_TRUE(app && app->totals());
            // 0.11 USD of revenue per unit of n: the app's 1 and its purchase's 1000.
            EXPECT_EQ(app->totals()->lastDayTotalRevenueWithIAds(), dec("0.11"));
            EXPECT_EQ(app->totals()->lastDayTotalRevenueWithIAdsAndInAppPurchases(), dec("110.11"));
        });
        spent.insert(size, {work.statements() - statements, work.steps() - steps});
    }
    const auto [smallStatements, smallSteps] = spent.value(50);
    const auto [largeStatements, largeSteps] = spent.value(400);
    ASSERT_GT(smallStatements, 0);
    EXPECT_LE(largeStatements, 10 * smallStatements) << smallStatements << " then " << largeStatements;
    EXPECT_LE(largeSteps, 10 * smallSteps) << smallSteps << " then " << largeSteps;
}

// A catalogue larger than one save's worth: the rebuild saves its records as it goes
// rather than holding every changed record (and its values from before) until the
// end, and the figures stay whole across the saves: an app's last day takes in its
// purchase's, whose record was rebuilt and saved in another part.
TEST_F(CachedTotals, ALargeCatalogueIsSavedInPartsWithItsFiguresWhole) {
    constexpr int kProducts = 1100;
    std::shared_ptr<TVKProduct> app, last;
    on([&] {
        account = makeAccount(pacific(2024, 3, 10));
        for (int i = 0; i < kProducts; ++i) {
            last = makeProduct(account, QString("Title %1").arg(i));
            daily(last, pacific(2024, 3, 10), i + 1);
            if (i == 0) app = last;
        }
        // Made last, so that its record comes after the app's.
        auto purchase = makeProduct(account, "Coins");
        purchase->setProductTypeIdentifier(TVKProduct::kTypeInAppPurchase);
        purchase->setParent(app);
        daily(purchase, pacific(2024, 3, 10), 1000);
    });
    saveAll();
    on([&] {
        Calculations(account, converter).fullRebuild();
        EXPECT_LT(context->updatedObjects().size(), kProducts / 2);
    });
    saveAll();
    on([&] {
        EXPECT_EQ(app->totals()->lastDayTotalRevenueWithIAds(), dec("0.11"));
        EXPECT_EQ(app->totals()->lastDayTotalRevenueWithIAdsAndInAppPurchases(), dec("110.11"));
        // Units with revenue are 8 per unit of n, free units 2: 10 * 1100.
        EXPECT_EQ(last->totals()->totalUnits(), 11000);
    });
}

}  // namespace
