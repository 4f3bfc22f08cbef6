// The Stats module without widgets: the range tables, the three sales widgets'
// plot sets from the cached totals, and the Rankings widget's lists, figures,
// texts and table heights.
#include "desktop/modules/stats/stats_query.h"
#include "desktop/modules/stats/stats_rankings.h"

#include "desktop/modules/module_test_support.h"

#include "common/model/tvk_product_totals.h"
#include "common/model/tvk_ranking.h"
#include "common/framework/utilities/dates/date_extensions.h"

#include "support/totals_fixture.h"

using module_test::dec;
using module_test::ObjectId;
using platform::Decimal;

// The product tables below name only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// name -> value of one series at the shown x values ("Other" by its shown name).
QMap<QString, QString> values(TVKPlotSet set, const QString& series) {
    // Labels are keyed by their shown text, and a later insert replaces an earlier one, so two
    // products with the same shown name end up as one entry. Cases with twin names therefore have
    // to read the plots directly.
    QMap<QString, QString> out;
    const auto plot = set.plotWithName(series);
    // A series the set doesn't have gives an empty map, not a failure. A caller that indexes it
    // with a name then compares against an empty string and fails there.
    if (!plot) return out;
    for (const TVKXValue& x : set.plotLabels())
        out.insert(set.formattedXValue(x, false), plot->value(x).value_or(Decimal()).toString());
    return out;
}

QStringList seriesNames(const TVKPlotSet& set) {
    QStringList out;
    // The names keep the order of the plots, so comparing with a list also checks the order of the
    // series.
    for (const auto& p : set.plots()) out << p->name();
    return out;
}

class StatsQueries : public module_test::ModuleTest {
protected:
    // A product's figures for range 0 (the past seven days) and, when given, All Time.
    struct ProductRow {
        // The fields are filled by position in the cases, so a new one belongs at the end;
        // inserted in the middle, it would shift the values of the existing rows. The amounts are
        // borrowed pointers, and null means none was earned.
        QString name;
        qint64 type = TVKProduct::kTypeIPhoneApp;
        const char* revenue = nullptr;  // own sales
        const char* ads = nullptr;
        qint64 units = 0;
        QString parent;  // an in-app purchase's app
        bool hidden = false;
        const char* allTimeRevenue = nullptr;
    };

    // Builds one account from the rows and returns only its id, because load() reads the account
    // through another context. Each call makes a separate account, so a test can call it several
    // times and still load just the products of one call.
    ObjectId makeAccount(const QList<ProductRow>& rows) {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            QHash<QString, std::shared_ptr<TVKProduct>> byName;
            for (const ProductRow& s : rows) {
                auto p = addProduct(c, account, s.name, s.type);
                byName.insert(s.name, p);
                // The parent is looked up by name among the rows handled so far, so an app must be
                // listed before its purchases. An app listed later would not be found, and the
                // purchase would get a null parent.
                if (!s.parent.isEmpty()) p->setParent(byName.value(s.parent));
                p->setHiddenApp(s.hidden);
                const Decimal revenue = s.revenue ? dec(s.revenue) : Decimal();
                const Decimal ads = s.ads ? dec(s.ads) : Decimal();
                p->totals()->setLast7DaysTotalRevenue(revenue);
                p->totals()->setLast7DaysIAdRevenue(ads);
                // The sum with ads is a cached field of its own and has to be filled to match its
                // two parts. P1 with sales of 70 and ads of 1 stores 71 here.
                p->totals()->setLast7DaysTotalRevenueWithIAds(revenue + ads);
                p->totals()->setLast7DaysTotalUnits(s.units);
                // All Time fields are touched only when a row asks for them, so a product can have
                // history and nothing in the past seven days, or the reverse.
                if (s.allTimeRevenue) {
                    p->totals()->setTotalRevenue(dec(s.allTimeRevenue));
                    p->totals()->setTotalRevenueWithIAds(dec(s.allTimeRevenue));
                }
            }
            return permanentId(c, account);
        });
    }

    // The query runs on a child of the root context. performAndWait returns only after the block
    // has run, which is why the block may write to the local result by reference.
    TVKStatsLoadResult load(const ObjectId& account, int range = 0) {
        const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
        TVKStatsLoadResult result;
        child->performAndWait([&] { result = tvk_loadStats(child, {account, range}); });
        return result;
    }
};

TEST_F(StatsQueries, RangeTablesAndAStoredRangeOutsideTheSixReadsAsTheFirst) {
    const auto& first = TVKStatsDateRanges::keyPathsForDateRange(0);
    EXPECT_EQ(first["iAdRevenue"], "last7DaysIAdRevenue");
    EXPECT_EQ(first["revenueFromInAppPurchases"], "last7DaysOfRevenueFromInAppPurchases");
    const auto& all = TVKStatsDateRanges::keyPathsForDateRange(5);
    EXPECT_EQ(all["totalRevenue"], "totalRevenue");
    EXPECT_EQ(all["iAdRevenue"], "totalIAdRevenue");
    EXPECT_EQ(all["revenueIncludingInAppPurchases"], "totalRevenueIncludingInAppPurchases");
    // Every attribute the ranges name on the totals exists there.
    const QStringList cached = TVKProductTotals::cachedFieldNames();
    // Six ranges with four keys each give 24 checks. The range and the key are printed on failure,
    // since the loop would otherwise not tell which pair is wrong.
    for (int range : TVKStatsDateRanges::dateRanges())
        for (const char* key : {"totalRevenue", "totalRevenueWithIAds", "totalUnits", "iAdRevenue"})
            EXPECT_TRUE(cached.contains(TVKStatsDateRanges::keyPathsForDateRange(range)[key])) << range << key;

    EXPECT_EQ(TVKStatsDateRanges::titleForDateRange(3), "Past Six Months");
    EXPECT_EQ(TVKStatsDateRanges::noRevenueTitleForDateRange(2), "No revenue for the past month");
    EXPECT_EQ(TVKStatsDateRanges::noSalesTitleForDateRange(5), "No sales to show");
    // The values -1 and 6 lie just outside the valid 0 to 5. 4294967295 is 2^32 - 1, which turns
    // into -1 when cut to 32 bits, so it covers a stored number wider than an int.
    for (qint64 stored : {-1LL, 6LL, 4294967295LL}) EXPECT_EQ(TVKStatsDateRanges::validDateRange(stored), 0) << stored;
    EXPECT_EQ(TVKStatsDateRanges::validDateRange(5), 5);

    // The ranking comparison: 5 months back for six months, none for All Time.
    const platform::Date end = testing_support::pacific(2013, 8, 31);
    // Both end days count: seven days that end on 31 August start on 25 August, which is 6 days
    // back, not 7.
    EXPECT_EQ(TVKStatsDateRanges::startDateForDateRange(0, end), kxf_dateBySubtractingDays(end, 6));
    // The same counting applies to months: March to August are six calendar months, so the start
    // is 5 months before the end.
    EXPECT_EQ(TVKStatsDateRanges::startDateForDateRange(3, end), kxf_dateBySubtractingMonths(end, 5));
    EXPECT_TRUE(TVKStatsDateRanges::startDateForDateRange(5, end).isNull());
}

TEST_F(StatsQueries, SevenProductsShowTheFiveLargestAndOtherWithItsSumPerSeries) {
    // Sales fall from P1 to P7 while ads rise from P1 to P6. The sums of sales and ads are 71, 62,
    // 53, 44, 35, 26 and 10.75, so the expected order holds for the sum, while ads alone would put
    // P6 first.
    const ObjectId account = makeAccount({{"P1", TVKProduct::kTypeIPhoneApp, "70", "1"},
                                          {"P2", TVKProduct::kTypeIPhoneApp, "60", "2"},
                                          {"P3", TVKProduct::kTypeIPhoneApp, "50", "3"},
                                          {"P4", TVKProduct::kTypeIPhoneApp, "40", "4"},
                                          {"P5", TVKProduct::kTypeIPhoneApp, "30", "5"},
                                          {"P6", TVKProduct::kTypeIPhoneApp, "20", "6"},
                                          {"P7", TVKProduct::kTypeIPhoneApp, "10.25", "0.5"}});
    const auto result = load(account);
    ASSERT_TRUE(result.topGrossing);
    TVKPlotSet set = result.topGrossing->plotSet;
    QStringList labels;
    for (const auto& x : set.plotLabels()) labels << set.formattedXValue(x, false);
    EXPECT_EQ(labels, QStringList({"P1", "P2", "P3", "P4", "P5", "Other"}));
    // The remainder is P6 and P7, added up separately in each series: 20 + 10.25 = 30.25 for sales
    // here, and 6 + 0.5 = 6.5 for ads below. The pie has one series, so its remainder is 30.25 +
    // 6.5 = 36.75.
    EXPECT_EQ(values(set, "App Sales")["Other"], "30.25");
    EXPECT_EQ(values(set, "iAds")["Other"], "6.5");
    // No product here has an in-app purchase, so that series must be missing altogether and not
    // appear with zeros.
    EXPECT_EQ(seriesNames(set), QStringList({"App Sales", "iAds"}));
    // The pie shows the same five and the rest.
    EXPECT_EQ(values(result.revenuePie->plotSet, "Sales")["Other"], "36.75");
}

// Which series a product's bar has, and its slice, by what it earned.
TEST_F(StatsQueries, ABarHasOnlyTheSeriesSomeProductEarned) {
    struct Case {
        const char* what;
        QList<ProductRow> products;
        QStringList series;
        QMap<QString, QString> pie;
    };
    // In the second case the app earned nothing itself, yet the 4.99 of its purchase gives it a
    // bar and a slice. In the last case the slice is 2 + 1 + 5 + 7 = 15: own sales, ads, purchase
    // and subscription. The hidden product's 100 would be by far the largest slice, so it would
    // show at once if it were let in.
    const QList<Case> cases = {
        {"ad revenue only", {{"Ads", TVKProduct::kTypeIPhoneApp, nullptr, "3.50"}}, {"iAds"}, {{"Ads", "3.5"}}},
        {"in-app revenue only",
         {{"App"}, {"Coins", TVKProduct::kTypeInAppPurchase, "4.99", nullptr, 1, "App"}},
         {"In-app Purchases"},
         {{"App", "4.99"}}},
        {"own sales only", {{"App", TVKProduct::kTypeIPhoneApp, "2"}}, {"App Sales"}, {{"App", "2"}}},
        {"all three, hidden and in-app products never their own bar",
         {{"App", TVKProduct::kTypeIPhoneApp, "2", "1"},
          {"Coins", TVKProduct::kTypeInAppPurchase, "5", nullptr, 1, "App"},
          {"Club", TVKProduct::kTypeInAppSubscription, "7", nullptr, 1, "App"},
          {"Hidden", TVKProduct::kTypeIPhoneApp, "100", nullptr, 1, {}, true}},
         {"App Sales", "In-app Purchases", "iAds"},
         {{"App", "15"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new account in the same store. The load is limited to that account, so
        // products of earlier cases don't reach the later ones.
        const auto result = load(makeAccount(c.products));
        // Both results are optional and are dereferenced below, so the test has to stop here if
        // either is empty.
        ASSERT_TRUE(result.topGrossing && result.revenuePie);
        EXPECT_EQ(seriesNames(result.topGrossing->plotSet), c.series);
        EXPECT_EQ(values(result.revenuePie->plotSet, "Sales"), c.pie);
    }
}

TEST_F(StatsQueries, TwoProductsOfOneNameStayTwoBarsAndTwoSlices) {
    const ObjectId account = makeAccount(
        {{"Twin", TVKProduct::kTypeIPhoneApp, "3", nullptr, 5}, {"Twin", TVKProduct::kTypeIPhoneApp, "4", nullptr, 6}});
    const auto result = load(account);
    ASSERT_TRUE(result.topGrossing && result.revenuePie && result.topSales);
    // Each set is paired with the sum its single series must have: 3 + 4 = 7 in revenue for the
    // first two and 5 + 6 = 11 units for the last. Had the twins been merged by name with one
    // overwriting the other, the sum would be short.
    const QList<std::pair<TVKPlotSet, const char*>> sets = {
        {result.topGrossing->plotSet, "7"}, {result.revenuePie->plotSet, "7"}, {result.topSales->plotSet, "11"}};
    for (auto [set, sum] : sets) {
        // The size must be asserted first, because the checks after it index labels 0 and 1.
        ASSERT_EQ(set.plotLabels().size(), 2);
        // Both show the one display name ("Twin (iPhone)").
        EXPECT_EQ(set.formattedXValue(set.plotLabels()[0], false), set.formattedXValue(set.plotLabels()[1], false));
        EXPECT_TRUE(set.formattedXValue(set.plotLabels()[0], false).startsWith("Twin"));
        EXPECT_EQ(set.plots()[0]->sum(), dec(sum));
    }
    // The header's figures count both.
    EXPECT_EQ(result.revenue, dec("7"));
    EXPECT_EQ(result.units, 11);
}

// A large catalogue's sets keep of its products only what they show: the names of
// the five shown, not of every product, under keys of a few characters each (the
// thousands of keys are all held while the sets are made).
TEST_F(StatsQueries, ALargeCataloguesSetsKeepOnlyTheShownProductsNames) {
    constexpr int kProducts = 1100;
    // ProductRow holds bare char pointers, so this vector owns the texts they point to. It is
    // filled completely before any pointer is taken and must outlive makeAccount.
    std::vector<QByteArray> revenues;
    for (int i = 0; i < kProducts; ++i) revenues.push_back(QByteArray::number(i + 1));
    QList<ProductRow> rows;
    // Product i gets i + 1 both as revenue and as units, so all four sets rank the products alike
    // and can share one expected list.
    for (int i = 0; i < kProducts; ++i)
        rows.append({QStringLiteral("N%1").arg(i), TVKProduct::kTypeIPhoneApp, revenues[size_t(i)].constData(), nullptr, i + 1});
    const ObjectId account = makeAccount(rows);
    const auto result = load(account);
    ASSERT_TRUE(result.topGrossing && result.revenuePie && result.unitsPie && result.topSales);
    // Collects the key of every product in the account, shown or not. A failed fetch would give an
    // empty list, which the size check below turns into a test failure before the loop could pass
    // on nothing.
    const QStringList keys = inStore([&](const ManagedObjectContextPtr& c) {
        QStringList out;
        for (const auto& p :
             tvk_findInContext<TVKProduct>(c, QStringLiteral("connectAccount == %@"), {QVariant::fromValue(account)})
                 .value_or(QList<std::shared_ptr<TVKProduct>>()))
            out << tvk_statsProductKey(p->objectId());
        return out;
    });
    ASSERT_EQ(keys.size(), kProducts);
    // The pointers refer to the sets inside the result, which stays alive for the whole loop.
    for (const TVKStatsPlots* plots : {&*result.topGrossing, &*result.revenuePie, &*result.unitsPie, &*result.topSales}) {
        const TVKPlotSet& set = plots->plotSet;
        int named = 0;
        // A set that has no name for a key gives the key back unchanged, so a differing text means
        // the name was kept. Each such key adds 1 to the count.
        for (const QString& key : keys) named += set.formattedXValue(TVKXValue(key), false) != key;
        EXPECT_EQ(named, 5);  // every product's before
        QStringList shown;
        // Labels are read from a copy of the set, since the set itself is held by const reference.
        for (const TVKXValue& x : TVKPlotSet(set).plotLabels()) {
            shown << set.formattedXValue(x, false);
            // The remainder's x value is the fixed name and not a product key, so the limit on key
            // length doesn't apply to it.
            if (x.text() != kTVKOtherName) {
                EXPECT_LE(x.text().size(), 12);
            }
        }
        // The remainder stays last whatever its size. Here it holds 1 + 2 + ... + 1095 = 600060,
        // far more than the 1100 of the largest product.
        EXPECT_EQ(shown, QStringList({"N1099", "N1098", "N1097", "N1096", "N1095", "Other"}));
    }
}

TEST_F(StatsQueries, FreeProductsOnlyGiveTheUnitsAndNoRevenueAndAllTimeReadsTheWholeHistory) {
    // Units without any money: the two revenue widgets must have no data at all, while the two
    // unit widgets still show both products.
    const ObjectId free = makeAccount({{"Free 1", TVKProduct::kTypeIPhoneApp, nullptr, nullptr, 40},
                                       {"Free 2", TVKProduct::kTypeIPadApp, nullptr, nullptr, 2}});
    const auto result = load(free);
    EXPECT_FALSE(result.topGrossing);
    EXPECT_FALSE(result.revenuePie);
    ASSERT_TRUE(result.unitsPie && result.topSales);
    EXPECT_EQ(values(result.unitsPie->plotSet, "Sales"), (QMap<QString, QString>{{"Free 1", "40"}, {"Free 2", "2"}}));

    // Only the All Time revenue is set, so the same account has nothing to show for range 0 and
    // 12.5 for range 5. This proves that the range picks the fields that are read.
    const ObjectId old = makeAccount({{"Old", TVKProduct::kTypeIPhoneApp, nullptr, nullptr, 0, {}, false, "12.5"}});
    EXPECT_FALSE(load(old, 0).topGrossing);
    const auto allTime = load(old, 5);
    ASSERT_TRUE(allTime.topGrossing);
    EXPECT_EQ(values(allTime.topGrossing->plotSet, "App Sales"), (QMap<QString, QString>{{"Old", "12.5"}}));
    EXPECT_EQ(allTime.revenue, dec("12.5"));
}

// --- Rankings ---

class StatsRankings : public module_test::ModuleTest {
protected:
    // A summary of a product in a ranking list (genre, country) with its end rank and change.
    TVKAppRankingSummary summary(const std::shared_ptr<TVKProduct>& product, qint64 country, qint64 rank, qint64 change,
                                 const QString& genre = "6014") {
        // The entity is created by its name and then cast to the ranking class. The cast result is
        // used unchecked, so the name must stay that of an entity whose class derives from
        // TVKRanking.
        auto r = std::dynamic_pointer_cast<TVKRanking>(tvk_insertIntoContext("TVKAppRankingDay", context));
        r->setValueForKey("product", platform::objectVariant(product));
        r->setValueForKey("countryIdentifier", QVariant::fromValue(country));
        r->setValueForKey("genreId", genre);
        r->setValueForKey("appType", "iPhone");
        r->setValueForKey("saleType", "Free");
        // Rank and change are handed to the summary directly and are not set on the ranking, which
        // only supplies product, country, genre and types. In the cases below, rank 0 means the
        // app is no longer on the chart.
        return TVKAppRankingSummary(*r, rank, change);
    }
    std::shared_ptr<TVKProduct> product(const QString& name) {
        // Each call makes a new product even for a name used before. To put one app in several
        // countries, a test must keep the pointer and pass it again.
        auto p = tvk_insertIntoContext<TVKProduct>(context);
        p->setName(name);
        return p;
    }
    // The parts are joined with nothing between them, so they must bring their own spaces for the
    // expected sentences to match.
    static QString joined(const QStringList& parts) { return parts.join(QString()); }
};

TEST_F(StatsRankings, TablesHoldAtMostThreeMoversWithTheirHeights) {
    // Two risers with changes of 5 and 10, and five fallers from -1 to -5: one table stays below
    // the limit of three rows and the other goes over it. Both groups are added with the smallest
    // change first, so the order checked at the end must come from sorting.
    QList<TVKAppRankingSummary> list;
    for (int i = 1; i <= 2; ++i) list << summary(product(QString("Up %1").arg(i)), 840, 10, 5 * i);
    for (int i = 1; i <= 5; ++i) list << summary(product(QString("Down %1").arg(i)), 840, 100, -i);
    TVKStatsRankings rankings;
    rankings.setSummaries(list);
    rankings.setSelectedCategoryName(rankings.userCategories().value(0));
    const int risers = TVKStatsRankings::numberOfRows(rankings.filteredPositiveRankSummaries().size());
    const int fallers = TVKStatsRankings::numberOfRows(rankings.filteredNegativeRankSummaries().size());
    EXPECT_EQ(risers, 2);
    EXPECT_EQ(fallers, 3);
    // The last row is 2 taller than the others. Two rows give 29 + 31 = 60 and three give 29 + 29
    // + 31 = 89, which are the table heights checked below.
    EXPECT_EQ(TVKStatsRankings::heightOfRow(0, risers), 29);
    EXPECT_EQ(TVKStatsRankings::heightOfRow(1, risers), 31);
    EXPECT_EQ(TVKStatsRankings::heightOfRow(0, 1), 31);  // a single row is the last row
    EXPECT_EQ(TVKStatsRankings::tableHeight(risers), 60);
    EXPECT_EQ(TVKStatsRankings::tableHeight(fallers), 89);
    EXPECT_EQ(TVKStatsRankings::tableSpacing(TVKStatsRankings::tableHeight(risers)), 10);
    // An empty table takes no spacing either, so a missing table leaves no gap.
    EXPECT_EQ(TVKStatsRankings::tableSpacing(TVKStatsRankings::tableHeight(0)), 0);
    // Largest change first; most negative first.
    EXPECT_EQ(rankings.positiveRankSummaries()[0].numericChange(), 10);
    EXPECT_EQ(rankings.negativeRankSummaries()[0].numericChange(), -5);
}

// "On the charts" counts every app with a rank above 0; added and dropped count movers.
TEST_F(StatsRankings, FiguresCountRankedAppsAndMoversByTheirCases) {
    struct Case {
        const char* what;
        // The summaries are made by a function, when the case runs, so each case creates its own
        // products and only at that point.
        std::function<QList<TVKAppRankingSummary>()> make;
        // The four numbers are, in order, apps on the chart, apps added, apps dropped and
        // countries on the chart.
        TVKStatsRankingCounts counts;
        int risers, fallers;
        bool ranked;
    };
    // An app that enters is compared with place 400, so entering at place 1 is a change of 400 - 1
    // = 399 and entering at place 400 is a change of 0. Because only movers count as added, the
    // second one is on the chart without being a riser or a new app.
    const QList<Case> cases = {
        {"entered at place 400: no change, no mover, but on the chart",
         [&] { return QList{summary(product("A"), 840, 400, 0)}; },
         {1, 0, 0, 1},
         0,
         0,
         true},
        {"entered at place 1: a riser, added",
         [&] { return QList{summary(product("A"), 840, 1, 399)}; },
         {1, 1, 0, 1},
         1,
         0,
         true},
        {"left the chart: a faller, dropped, not on the chart (so nothing is ranked)",
         [&] { return QList{summary(product("A"), 840, 0, -50)}; },
         {0, 0, 1, 0},
         0,
         1,
         false},
        {"held its place beside a dropped app",
         [&] {
             // Both apps are in the same country. The dropped one adds nothing to the apps on the
             // chart, and the country counts once because of the app that held its place.
             return QList{summary(product("A"), 840, 7, 0), summary(product("B"), 840, 0, -3)};
         },
         {1, 0, 1, 1},
         0,
         1,
         true},
        {"one app rising in two countries",
         [&] {
             // The same product is passed twice on purpose: it counts as one app on the chart, but
             // gives two countries and two risers, because movers are counted per summary.
             auto a = product("A");
             return QList{summary(a, 840, 5, 3), summary(a, 276, 9, 1)};
         },
         {1, 0, 0, 2},
         2,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVKStatsRankings rankings;
        rankings.setSummaries(c.make());
        EXPECT_EQ(rankings.hasRankedApps(), c.ranked);
        // All summaries share one genre, so there is exactly one category, even when its only app
        // has dropped out.
        ASSERT_EQ(rankings.userCategories().size(), 1);
        rankings.setSelectedCategoryName(rankings.userCategories()[0]);
        EXPECT_EQ(rankings.counts().appsOnChart, c.counts.appsOnChart);
        EXPECT_EQ(rankings.counts().newAppsOnChart, c.counts.newAppsOnChart);
        EXPECT_EQ(rankings.counts().appsDroppedFromChart, c.counts.appsDroppedFromChart);
        EXPECT_EQ(rankings.counts().countriesOnChart, c.counts.countriesOnChart);
        EXPECT_EQ(rankings.filteredPositiveRankSummaries().size(), c.risers);
        EXPECT_EQ(rankings.filteredNegativeRankSummaries().size(), c.fallers);
    }
}

TEST_F(StatsRankings, TextsUseTheSingularForOne) {
    TVKStatsRankings rankings;
    // One app in one country takes the singular, while the two counts of zero take the plural.
    rankings.setSummaries({summary(product("A"), 840, 3, 2)});
    const QString category = rankings.userCategories().value(0);
    rankings.setSelectedCategoryName(category);
    EXPECT_EQ(rankings.selectedRankCategoryTitle(), "Rankings: " + category);
    EXPECT_EQ(joined(rankings.topPaidAppsSummaryParts()), "1 app in " + category + " in 1 country");
    EXPECT_EQ(joined(rankings.newAppsOnChartSummaryParts()), "0 apps added to " + category);
    EXPECT_EQ(joined(rankings.appsRemovedFromChartSummaryParts()), "0 apps dropped from " + category);

    auto a = product("A");
    // App A is third in 840 and has left 276, so it counts both as on the chart and as dropped. B
    // enters 392 at place 1 and is the one added. Countries with a ranked app are 840 and 392,
    // which makes two; 276 has only the drop.
    rankings.setSummaries({summary(a, 840, 3, 2), summary(a, 276, 0, -8), summary(product("B"), 392, 1, 399)});
    rankings.setSelectedCategoryName(category);
    EXPECT_EQ(joined(rankings.topPaidAppsSummaryParts()), "2 apps in " + category + " in 2 countries");
    EXPECT_EQ(joined(rankings.newAppsOnChartSummaryParts()), "1 app added to " + category);
    EXPECT_EQ(joined(rankings.appsRemovedFromChartSummaryParts()), "1 app dropped from " + category);
    EXPECT_EQ(joined(TVKStatsRankings::noAppsRankedParts()), "Sorry! None of your apps are ranked at the moment.");
}

}  // namespace
