// The product analyzer's sales side on the sample store (support/analytics_fixture.h):
// rows per scope with the ad days folded in, conversion at each row's date, the
// figures every row carries, available dates, trends, per-country and geography
// rows, and the store week under several locales.
#include "common/analytics/product_analyzer.h"

#include "support/analytics_fixture.h"
#include "support/test_helpers.h"

using platform::Date;
using platform::Decimal;
using namespace testing_support;

namespace {

// Turns a row value into text so that the tables below can hold their expectations as plain
// strings. Decimals print through their own toString and dates as Pacific time; other types go
// through describeValue.
std::string text(const QVariant& value) {
    // An invalid variant becomes a word of its own, so a table can expect an absent value and tell
    // it apart from zero, as with the end date of a row made of ad days only.
    if (!value.isValid()) return "missing";
    if (value.metaType() == QMetaType::fromType<Decimal>()) return value.value<Decimal>().toString().toStdString();
    if (value.metaType() == QMetaType::fromType<Date>()) return pacificText(value.value<Date>()).toStdString();
    return platform::describeValue(value).toStdString();
}

// Compares exact instants, not calendar days, and returns the first match, or null if no row
// starts then. The pointer refers to an element of the list, so it is usable only while that
// element exists.
const TVKRow* rowStarting(const TVKRows& rows, const Date& start) {
    for (const TVKRow& row : rows)
        if (row.value("startDate").value<Date>() == start) return &row;
    return nullptr;
}

// Gives the store-backed tests a suite name of their own. The ProductAnalyzerScopes tests call
// static functions only and so do without the fixture.
class ProductAnalyzerTest : public AnalyticsStoreFixture {};

}  // namespace

TEST(ProductAnalyzerScopes, ReportTypesAndSummaryEntitiesPerScope) {
    EXPECT_EQ(ProductAnalyzer::reportTypesForScope(0), QStringList{"Daily"});
    EXPECT_EQ(ProductAnalyzer::reportTypesForScope(1), QStringList{"Weekly"});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // the one-element lists need none.
    EXPECT_EQ(ProductAnalyzer::reportTypesForScope(2), (QStringList{"Monthly Financial", "Monthly Free"}));
    EXPECT_EQ(ProductAnalyzer::reportTypesForScope(3), QStringList{"Yearly"});
    EXPECT_TRUE(ProductAnalyzer::reportTypesForScope(4).isEmpty());
    QStringList seen;
    // The callback runs once per entity, the free summaries before the monthly ones.
    // summariesForPredicate is held to the same order further down.
    ProductAnalyzer::summaryClassForScope(2, [&](const QString& entity) { seen << entity; });
    EXPECT_EQ(seen, (QStringList{"TVKMonthlyFreeSummary", "TVKMonthlySummary"}));
    // The list is not cleared first, so a size still at two proves that an unknown scope never
    // runs the callback.
    ProductAnalyzer::summaryClassForScope(7, [&](const QString& entity) { seen << entity; });
    EXPECT_EQ(seen.size(), 2);
}

// The Monday on or before the date, midnight Pacific, whatever the user's locale
// (a Sunday-first, a Monday-first and a Saturday-first week) and the process's zone.
TEST(ProductAnalyzerScopes, StoreWeekIsThePacificMondayOnOrBeforeInEveryLocale) {
    struct Case {
        const char* name;
        Date date;
        Date monday;
    };
    // Two rows catch shortcuts. From noon on Sunday 10 March, stepping back six days and twelve
    // hours of fixed length lands on 23:00 on Sunday 3 March, because that morning lost an hour.
    // And 05:00 UTC on Monday 18 March is still 22:00 on Sunday 17 March in Pacific time, so its
    // week starts on the 11th.
    const QList<Case> cases = {
        {"Monday midnight", pacific(2013, 3, 4), pacific(2013, 3, 4)},
        {"Saturday late", pacific(2013, 3, 9, 23, 30), pacific(2013, 3, 4)},
        {"Sunday of the clock change", pacific(2013, 3, 10, 12), pacific(2013, 3, 4)},
        {"Monday after the clock change", pacific(2013, 3, 11, 8), pacific(2013, 3, 11)},
        {"Monday in UTC, Sunday in Pacific", utc(2013, 3, 18, 5), pacific(2013, 3, 11)},
        {"new year Tuesday", pacific(2013, 1, 1), pacific(2012, 12, 31)},
        {"Sunday ending a year", pacific(2017, 12, 31, 22), pacific(2017, 12, 25)},
    };
    for (const char* locale : {"en_US", "de_DE", "ar_EG"}) {
        ScopedUserLocale scoped(locale);
        for (const Case& c : cases)
            EXPECT_EQ(pacificText(ProductAnalyzer::appleWeeklyDateFromStartDate(c.date)), pacificText(c.monday))
                << locale << ": " << c.name;
    }
}

// One table per scope over March 2013 (2012 to 2013 for years) for product A:
// the row of each period start, its units, its ad revenue and its end date.
TEST_F(ProductAnalyzerTest, SalesRowsPerScopeFoldTheAdDaysIntoTheirPeriods) {
    const Sample s = sample();
    struct Case {
        const char* name;
        int scope;
        Date start, end;
        // Counts the rows of the whole requested range, not of the one period looked up. For days
        // that is 11: ten days with summaries, 1 to 10 March, plus 12 March, which has ad revenue
        // alone.
        int rows;
        // The start of the period whose row is checked; it must equal the row's startDate to the
        // instant.
        Date period;
        const char* paidUnits;
        const char* freeUnits;
        const char* iAdRevenue;
        // Comes from a summary, so a period known only from ad days has none and the table expects
        // the word for an absent value.
        const char* endDate;
    };
    // The ad figures add up across the scopes: the week of 4 March holds 5, of which 2 fall on 5
    // March, the week of 11 March holds the 5 of 12 March, and the month and the year 2013 both
    // show 10. In the month's single row the 300 paid units and the 50 free units come from two
    // different entities.
    const QList<Case> cases = {
        {"a day with a summary and an ad day", 0, pacific(2013, 3, 1), pacific(2013, 3, 31), 11, pacific(2013, 3, 5), "5", "0",
         "2", "2013-03-05 00:00"},
        {"a day of ad days only", 0, pacific(2013, 3, 1), pacific(2013, 3, 31), 11, pacific(2013, 3, 12), "0", "0", "5",
         "missing"},
        {"a week with its two ad days", 1, pacific(2013, 3, 1), pacific(2013, 3, 31), 2, pacific(2013, 3, 4), "70", "0", "5",
         "2013-03-10 00:00"},
        {"a week whose ad day falls on its Tuesday", 1, pacific(2013, 3, 1), pacific(2013, 3, 31), 2, pacific(2013, 3, 11), "77",
         "0", "5", "2013-03-17 00:00"},
        {"a month of monthly and monthly free", 2, pacific(2013, 3, 1), pacific(2013, 3, 31), 1, pacific(2013, 3, 1), "300", "50",
         "10", "2013-03-31 00:00"},
        {"a year with a summary", 3, pacific(2012, 1, 1), pacific(2013, 12, 31), 2, pacific(2012, 1, 1), "1000", "0", "0",
         "2012-12-31 00:00"},
        {"a year of ad days only", 3, pacific(2012, 1, 1), pacific(2013, 12, 31), 2, pacific(2013, 1, 1), "0", "0", "10",
         "missing"},
    };
    on([&] {
        // The explicit this is needed: the new local hides the fixture's method of the same name
        // from the start of its own initializer.
        auto analyzer = this->analyzer();
        for (const Case& c : cases) {
            // Kept in a named local because rowStarting returns a pointer into this list, which
            // the checks below read.
            const TVKRows rows = analyzer->salesDataForProductIds(ids({s.a}), c.start, c.end, c.scope).data();
            EXPECT_EQ(rows.size(), c.rows) << c.name;
            const TVKRow* row = rowStarting(rows, c.period);
            // Stops before a null row is dereferenced. A fatal assertion returns from the
            // enclosing lambda only, so the remaining cases are skipped while the test body
            // carries on after the call.
            ASSERT_TRUE(row) << c.name;
            EXPECT_EQ(text(row->value("paidUnits")), c.paidUnits) << c.name;
            EXPECT_EQ(text(row->value("freeUnits")), c.freeUnits) << c.name;
            EXPECT_EQ(text(row->value("iAdRevenue")), c.iAdRevenue) << c.name;
            EXPECT_EQ(text(row->value("endDate")), c.endDate) << c.name;
            // Shared pointers compare by address, so the row has to carry the very same product
            // object, not one with equal contents.
            EXPECT_EQ(platform::objectFromVariant<TVKProduct>(row->value("product")), s.a) << c.name;
        }
    });
}

// Folding ad days into store weeks does not move with the user's first weekday:
// the same two weeks under a Sunday-, a Monday- and a Saturday-first locale.
TEST_F(ProductAnalyzerTest, AdDaysFoldIntoTheSameStoreWeeksInEveryLocale) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        for (const char* locale : {"en_US", "de_DE", "ar_EG"}) {
            ScopedUserLocale scoped(locale);
            // B is the sensitive case. Its ad days are Sunday 3 March and Monday 4 March, worth 1
            // each. Store weeks split them into the weeks of 25 February and 4 March, while a
            // Sunday-first or Saturday-first week would join them in one row of 2. The range
            // starts on 25 February so that the earlier week lies inside it.
            const TVKRows rows =
                analyzer->salesDataForProductIds(ids({s.a, s.b}), pacific(2013, 2, 25), pacific(2013, 3, 31), 1).data();
            QStringList weeks;
            for (const TVKRow& row : rows)
                weeks << QStringLiteral("%1 %2 %3")
                             .arg(platform::objectFromVariant<TVKProduct>(row.value("product"))->name(),
                                  pacificText(row.value("startDate").value<Date>()).left(10),
                                  row.value("iAdRevenue").value<Decimal>().toString());
            // Sorting takes the order of the rows out of the comparison; product, week and revenue
            // are what has to match.
            weeks.sort();
            EXPECT_EQ(weeks, (QStringList{"A 2013-03-04 5", "A 2013-03-11 5", "B 2013-02-25 1", "B 2013-03-04 1"})) << locale;
        }
    });
}

// Every row carries every unit, USD and ad figure of the model, whatever the first
// row held (only 2 March has free units); rows of ad days only convert at the
// latest rate; summary rows at their end date's rate.
TEST_F(ProductAnalyzerTest, EveryRowCarriesEveryFigureAndConvertsAtItsOwnDate) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer("EUR");
        // The result is keyed by product id. A product with neither summaries nor ad days, such as
        // C here, has no key at all rather than an empty list.
        const auto byProduct = analyzer->dataForProductIds(ids({s.a, s.b, s.c}), pacific(2013, 3, 1), pacific(2013, 3, 31), 0);
        ASSERT_TRUE(byProduct);
        EXPECT_EQ(byProduct->value(s.a->objectId()).size(), 11);
        EXPECT_EQ(byProduct->value(s.b->objectId()).size(), 2);
        EXPECT_FALSE(byProduct->contains(s.c->objectId()));
        const QStringList figures = {"educationalUnits",
                                     "freeUnits",
                                     "giftRedemptions",
                                     "gifts",
                                     "paidUnits",
                                     "promoUnits",
                                     "refunds",
                                     "upgrades",
                                     "totalUnits",
                                     "totalUnitsWithRevenue",
                                     "totalRevenueInUSD",
                                     "paidUnitRevenueInUSD",
                                     "iAdRevenue",
                                     "impressions",
                                     "eCPM",
                                     "totalRevenue",
                                     "paidUnitRevenue",
                                     "refundRevenue",
                                     "totalRevenueWithIAds"};
        // Tests that the key is there, not what it holds, so a figure missing from a product's
        // first row cannot go unnoticed in the later ones.
        for (const auto& rows : *byProduct)
            for (const TVKRow& row : rows)
                for (const QString& key : figures) EXPECT_TRUE(row.contains(key)) << key.toStdString();

        struct Case {
            const char* name;
            std::shared_ptr<TVKProduct> product;
            Date day;
            // Dollars divided by the price of a euro at the row's date: 1 / 0.5 = 2 on 1 March, 2
            // / 2 = 1 on 2 March and 5 / 2 = 2.5 on 5 March.
            const char* totalRevenue;
            const char* iAdRevenue;
            // The two converted figures added: on 5 March 2.5 of sales and 2 / 2 = 1 of ad revenue
            // make 3.5.
            const char* withIAds;
        };
        // EUR costs 0.5 USD on 1 March, 2 USD from 2 March on (the latest rate).
        for (const Case& c : {Case{"rate of its day", s.a, pacific(2013, 3, 1), "2", "0", "2"},
                              Case{"a later rate", s.a, pacific(2013, 3, 2), "1", "0", "1"},
                              Case{"no rate that day: the latest", s.a, pacific(2013, 3, 5), "2.5", "1", "3.5"},
                              Case{"ad days only: the latest", s.b, pacific(2013, 3, 3), "0", "0.5", "0.5"}}) {
            const TVKRow* row = rowStarting(byProduct->value(c.product->objectId()), c.day);
            ASSERT_TRUE(row) << c.name;
            EXPECT_EQ(text(row->value("totalRevenue")), c.totalRevenue) << c.name;
            EXPECT_EQ(text(row->value("iAdRevenue")), c.iAdRevenue) << c.name;
            EXPECT_EQ(text(row->value("totalRevenueWithIAds")), c.withIAds) << c.name;
        }
        const TVKRow* second = rowStarting(byProduct->value(s.a->objectId()), pacific(2013, 3, 2));
        EXPECT_EQ(text(second->value("freeUnits")), "4");
        // A row built from ad days alone still reports its units as zero, not as an absent value.
        EXPECT_EQ(text(rowStarting(byProduct->value(s.b->objectId()), pacific(2013, 3, 3))->value("paidUnits")), "0");

        // An empty set of products yields no result, unlike a product without data, which yields a
        // result that lacks its key.
        EXPECT_FALSE(analyzer->dataForProductIds({}, pacific(2013, 3, 1), pacific(2013, 3, 31), 0));
    });
}

TEST_F(ProductAnalyzerTest, SummariesForAPredicateComeEntityAfterEntity) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        const auto predicate = platform::store::Predicate::parse("product in %@", {QVariant::fromValue(ids({s.a}))});
        const ManagedObjectList monthly = analyzer->summariesForPredicate(*predicate, 2);
        // Fatal, because the lines below index into the list.
        ASSERT_EQ(monthly.size(), 3);
        EXPECT_EQ(monthly[0]->entity()->name(), "TVKMonthlyFreeSummary");
        EXPECT_EQ(monthly[1]->entity()->name(), "TVKMonthlySummary");
        // A scope without entities gives an empty list even though the predicate itself matches
        // summaries.
        EXPECT_TRUE(analyzer->summariesForPredicate(*predicate, 9).isEmpty());
    });
}

TEST_F(ProductAnalyzerTest, AvailableDatesCoverEveryEntityOfTheScopeAndTheAdDays) {
    const Sample s = sample();
    // Later than the other dates expected in this test, so it must become the maximum once the
    // ranking flag is set.
    const Date lastRanking = pacific(2013, 4, 2, 6);
    on([&] {
        s.a->setLastRankingServerUpdateDate(lastRanking);
        ASSERT_TRUE(tvk_save(context));
    });
    saveAll();
    on([&] {
        auto analyzer = this->analyzer();
        struct Case {
            const char* name;
            std::shared_ptr<TVKProduct> product;
            int scope;
            bool ranking;
            Date min, max;
        };
        // The ends are real days, not period starts. For A's days the maximum is the ad day of 12
        // March, past the last summary on the 10th; for months it is the last month's end, 31
        // March; and B's weekly scope reports its ad days of 3 and 4 March, although the first
        // belongs to the week of 25 February.
        for (const Case& c : {Case{"days and ad days", s.a, 0, false, pacific(2013, 3, 1), pacific(2013, 3, 12)},
                              Case{"monthly and monthly free", s.a, 2, false, pacific(2013, 2, 1), pacific(2013, 3, 31)},
                              Case{"ranking server update", s.a, 2, true, pacific(2013, 2, 1), lastRanking},
                              Case{"ad days only", s.b, 1, false, pacific(2013, 3, 3), pacific(2013, 3, 4)}}) {
            const QVariantMap dates = analyzer->datesForProductIds(ids({c.product}), c.scope, c.ranking);
            EXPECT_EQ(text(dates.value("minDate")), pacificText(c.min).toStdString()) << c.name;
            EXPECT_EQ(text(dates.value("maxDate")), pacificText(c.max).toStdString()) << c.name;
            // The end alone is the same end.
            if (!c.ranking) {
                // The ranking case is left out because this call passes no ranking flag, so the
                // server update date would not be expected from it.
                EXPECT_EQ(analyzer->lastDateForProductIds(ids({c.product}), c.scope), c.max) << c.name;
            }
        }
        // Taken before the calls: with no data both ends fall back to the current time, which can
        // then only be equal or later.
        const Date before = Date::now();
        const QVariantMap none = analyzer->datesForProductIds(ids({s.c}), 0, false);
        EXPECT_EQ(none.value("minDate").value<Date>(), none.value("maxDate").value<Date>());
        EXPECT_GE(none.value("maxDate").value<Date>(), before);
        EXPECT_GE(analyzer->lastDateForProductIds(ids({s.c}), 0), before);
    });
}

// The day rows of the year before the newest day, per product, averaged per day
// over each window; the windows come longest first.
TEST_F(ProductAnalyzerTest, TrendWindowsOfAProductsDailyRows) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        EXPECT_EQ(ProductAnalyzer::trendDataPoints(), (QList<int>{360, 180, 90, 60, 30, 15}));
        const TVKRowsByObjectId trends = analyzer->trendDataForProductIds(ids({s.a}), std::nullopt, 0);
        // One row per product; its keys are the window lengths as strings, and each value read
        // below is a nested map of averaged figures.
        ASSERT_EQ(trends.value(s.a->objectId()).size(), 1);
        const TVKRow windows = trends.value(s.a->objectId()).first();
        // Days 1 to 10 March sell 1 to 10 paid units; the ad day of 12 March has no end date.
        EXPECT_EQ(windows.value("15").toMap().value("paidUnits").value<Decimal>(), dec("55").dividedBy(dec("15")));
        // The divisor is the length of the window, not the number of days with sales. Both windows
        // contain all ten days, 1 + 2 + ... + 10 = 55, so the longer one gives 55 / 360 rather
        // than 55 / 10.
        EXPECT_EQ(windows.value("360").toMap().value("paidUnits").value<Decimal>(), dec("55").dividedBy(dec("360")));
        EXPECT_EQ(platform::objectFromVariant<TVKProduct>(windows.value("30").toMap().value("product")), s.a);
    });
}

// Records of the chosen countries summed per product and report end date; the
// scope's report type decides which records count; geography sums per country.
TEST_F(ProductAnalyzerTest, CountryAndGeographyRowsSumRecordsOfTheScopesReports) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer("EUR");
        // The United States appear twice on purpose: a repeated filter must not count its records
        // twice. One US unit and two German ones make the 3 expected per day; counting the US
        // twice would give 4. Japan also has records and must stay out.
        const QVariantList usAndDe = {StoreFront::filterFromStoreFront(*StoreFront::storeFrontForCountryIdentifier(kUS)),
                                      StoreFront::filterFromStoreFront(*StoreFront::storeFrontForCountryIdentifier(kDE)),
                                      StoreFront::filterFromStoreFront(*StoreFront::storeFrontForCountryIdentifier(kUS))};
        const TVKRows rows = analyzer->countryDataForProductIds(ids({s.a}), usAndDe, pacific(2013, 3, 1), pacific(2013, 3, 31), 0)
                                 .value(s.a->objectId());
        ASSERT_EQ(rows.size(), 2);
        for (const TVKRow& row : rows) {
            EXPECT_EQ(text(row.value("paidUnits")), "3");
            // The rows are summed over the chosen countries, so no single country can label them.
            EXPECT_FALSE(row.contains("countryIdentifier"));
            const bool first = row.value("endDate").value<Date>() == pacific(2013, 3, 1);
            // Both days bring in 3 dollars, 1 from the US and 2 from Germany: 3 / 0.5 = 6 at the
            // rate of 1 March and 3 / 2 = 1.5 at that of 2 March.
            EXPECT_EQ(text(row.value("totalRevenue")), first ? "6" : "1.5");
        }
        const TVKRows weekly =
            analyzer->countryDataForProductIds(ids({s.a}), usAndDe, pacific(2013, 3, 1), pacific(2013, 3, 31), 1)
                .value(s.a->objectId());
        ASSERT_EQ(weekly.size(), 1);
        // Comes from the weekly report's own records; adding up the two daily rows would give only
        // 6.
        EXPECT_EQ(text(weekly[0].value("paidUnits")), "40");

        // Takes no country filter, so Japan is present here, and the result is keyed by country.
        const auto geography =
            analyzer->geographyDataSourceForProductIds(ids({s.a}), pacific(2013, 3, 1), pacific(2013, 3, 31), 0);
        ASSERT_TRUE(geography);
        ASSERT_EQ(geography->size(), 3);
        struct Case {
            qint64 country;
            const char* paidUnits;
            const char* totalRevenue;
        };
        // Each country's revenue n on 1 March (x2) and on 2 March (x0.5).
        for (const Case& c : {Case{kUS, "2", "2.5"}, Case{kDE, "4", "5"}, Case{kJP, "6", "7.5"}}) {
            EXPECT_EQ(text(geography->value(c.country).value("paidUnits")), c.paidUnits) << c.country;
            // Amounts are converted day by day and then added. For the US that is 1 x 2 + 1 x 0.5
            // = 2.5, whereas converting the summed 2 dollars at the latest rate would give 1.
            EXPECT_EQ(text(geography->value(c.country).value("totalRevenue")), c.totalRevenue) << c.country;
        }
        // A default-constructed start date yields no result instead of an open-ended range.
        EXPECT_FALSE(analyzer->geographyDataSourceForProductIds(ids({s.a}), Date(), pacific(2013, 3, 31), 0));
    });
}

// Stored objects become rows of their attributes (a missing value as the null
// placeholder) and present to-ones; the numeric keys are the model's, so free units
// that the first summary lacks are still summed.
TEST_F(ProductAnalyzerTest, StoredObjectsBecomeRowsWithTheModelsNumericKeys) {
    const Sample s = sample();
    on([&] {
        // The empty predicate fetches all daily summaries, and the sort by start puts 1 March
        // first. That summary has no free units, which is what the checks on the first row depend
        // on.
        const auto found = tvk_findInContext("TVKDailySummary", context, platform::store::Predicate(), {},
                                             {platform::store::SortDescriptor{"startDate", true, false}});
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 10);
        QVariantList objects;
        for (const auto& o : *found) objects << platform::objectVariant(o);
        const TVKDataSource source(objects);
        // Maps each numeric key to a class name, with counts and money under different classes.
        // Dates are absent from the map.
        EXPECT_EQ(source.numericProperties().value("freeUnits"), "NSNumber");
        EXPECT_EQ(source.numericProperties().value("totalRevenueInUSD"), "NSDecimalNumber");
        EXPECT_FALSE(source.numericProperties().contains("startDate"));
        // A null attribute is stored as a placeholder, so the key stays in the row and can be told
        // from one that was never there.
        EXPECT_TRUE(platform::isNullPlaceholder(source.data().first().value("freeUnits")));
        EXPECT_EQ(platform::objectFromVariant<TVKProduct>(source.data().first().value("product")), s.a);

        // Groups by a path that leads through the product to its id. The full path then serves as
        // the column name in the summed row, as the last check shows.
        const TVKRows summed = source.dataSourceBySummingWithIndexKeyPaths({"product.objectID"}).data();
        ASSERT_EQ(summed.size(), 1);
        // The 4 comes from 2 March; placeholders in other rows add nothing and do not turn the sum
        // into null.
        EXPECT_EQ(text(summed[0].value("freeUnits")), "4");
        EXPECT_EQ(text(summed[0].value("paidUnits")), "55");
        EXPECT_EQ(text(summed[0].value("totalRevenueInUSD")), "55");
        EXPECT_EQ(summed[0].value("product.objectID").value<platform::store::ObjectId>(), s.a->objectId());
    });
}

// A product's day of two summaries is one row of their sums, whether the store is
// read through the product index (1 of 13 products) or in table order (2 or 3 of
// them: an eighth or more); and the rows summed over products are the products' rows added per
// period, at every scope, in dollars and converted.
TEST_F(ProductAnalyzerTest, ProductsRowsAndTheirSumsOverProductsAgreeAtEveryScope) {
    const Sample s = sample();
    on([&] {
        AnalyticsBuilder b(context);
        // B's daily summaries on A's days, and a second summary of A on 3 March.
        for (int d = 2; d <= 4; ++d)
            b.daily(s.b, pacific(2013, 3, d), {{"paidUnits", qint64(100 * d)}, {"totalRevenueInUSD", decv("0.25")}});
        // Shares its day with A's existing summary of 3 units, so the merged row must show 3 +
        // 1000 = 1003.
        b.daily(s.a, pacific(2013, 3, 3), {{"paidUnits", qint64(1000)}, {"totalRevenueInUSD", decv("0.5")}});
        b.summary("TVKMonthlySummary", s.b, pacific(2013, 3, 1), pacific(2013, 3, 31), {{"paidUnits", qint64(9)}});
        // Brings the store to 13 products with A, B and C. An eighth of that is 1.625, so asking
        // for one product falls below the threshold and asking for two or three lies above it.
        for (int i = 0; i < 10; ++i) b.product(QStringLiteral("Empty %1").arg(i));
    });
    saveAll();
    on([&] {
        const QStringList figures = {"paidUnits",    "freeUnits",  "totalRevenueInUSD",
                                     "totalRevenue", "iAdRevenue", "totalRevenueWithIAds"};
        for (const QString currency : {"USD", "EUR"}) {
            auto analyzer = this->analyzer(currency);
            // C has no data, so the third set must give the same figures as the second while
            // taking in one more product.
            for (const TVKProductIds& products : {ids({s.a}), ids({s.a, s.b}), ids({s.a, s.b, s.c})}) {
                const std::string what = currency.toStdString() + ", " + std::to_string(products.size()) + " products";
                const TVKRows oneProduct =
                    analyzer->salesDataForProductIds(ids({s.a}), pacific(2013, 3, 1), pacific(2013, 3, 31), 0).data();
                EXPECT_EQ(text(rowStarting(oneProduct, pacific(2013, 3, 3))->value("paidUnits")), "1003") << what;
                for (int scope = 0; scope <= 3; ++scope) {
                    // The range spans two years so that the yearly scope also has more than one
                    // period to compare.
                    const auto byProduct =
                        analyzer->dataForProductIds(products, pacific(2012, 1, 1), pacific(2013, 12, 31), scope);
                    const auto summed =
                        analyzer->summedDataForProductIds(products, pacific(2012, 1, 1), pacific(2013, 12, 31), scope);
                    ASSERT_TRUE(byProduct && summed) << what;
                    // Adds the products' rows per start date and figure, counting an absent figure
                    // as zero. This is the reference that the summed call has to reproduce.
                    QMap<Date, QMap<QString, Decimal>> expected;
                    for (const TVKRows& rows : *byProduct)
                        for (const TVKRow& row : rows)
                            for (const QString& key : figures)
                                expected[row.value("startDate").value<Date>()][key] +=
                                    row.decimal(tvk_rowKey(key)).value_or(Decimal());
                    // The summed rows sit under a single default-constructed id, which is the key
                    // used to read them below.
                    ASSERT_EQ(summed->size(), 1) << what;
                    // A product read from its days (B has no weekly summary) gives a row per
                    // day, dated at its period.
                    QMap<Date, QMap<QString, Decimal>> seen;
                    // Several rows can share a start date, so they are accumulated in the same way
                    // as the reference before the two are compared.
                    for (const TVKRow& row : summed->value(platform::store::ObjectId())) {
                        EXPECT_FALSE(row.contains("product")) << what;
                        for (const QString& key : figures)
                            seen[row.value("startDate").value<Date>()][key] += row.decimal(tvk_rowKey(key)).value_or(Decimal());
                    }
                    // Checks the periods first: the loop below walks only the periods seen, so one
                    // that is missing from the sums would otherwise pass unnoticed.
                    ASSERT_EQ(seen.keys(), expected.keys()) << what << " scope " << scope;
                    for (auto it = seen.constBegin(); it != seen.constEnd(); ++it)
                        for (const QString& key : figures)
                            EXPECT_EQ(text(QVariant::fromValue(it.value()[key])),
                                      text(QVariant::fromValue(expected[it.key()][key])))
                                << what << " scope " << scope << " " << key.toStdString() << " "
                                << pacificText(it.key()).toStdString();
                }
            }
        }
        auto analyzer = this->analyzer();
        EXPECT_FALSE(analyzer->summedDataForProductIds({}, pacific(2013, 3, 1), pacific(2013, 3, 31), 0));
    });
}
