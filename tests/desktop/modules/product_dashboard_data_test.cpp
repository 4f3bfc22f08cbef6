// A product widget's rows: the thresholds and titles, the page order for ranked and
// unranked products with and without revenue, which chart position is shown, and
// the figures against what the analytics compute from the same store.
#include "desktop/modules/dashboard/product_dashboard_data.h"

#include "common/analytics/calculations.h"
#include "common/model/tvk_product_totals.h"

#include "support/analytics_fixture.h"

using platform::Date;
using testing_support::AnalyticsBuilder;
using testing_support::dec;
using testing_support::kDE;
using testing_support::kJP;
using testing_support::kUS;
using testing_support::pacific;
using namespace tvk_widget_keys;

namespace {

// "title=value" per row; ranking rows as "[title #rank]" or "[title]" without value.
QStringList render(const TVKWidgetRows& rows) {
    QStringList out;
    for (const QVariantMap& row : rows) {
        if (row.value(kIsRankingData).toBool()) {
            // A ranking row carries a map in kValue instead of plain text. An empty map means
            // there is no position to show, so only the bracketed title is printed; a filled one
            // prints as "[Current Rank #4 United States]".
            const QVariantMap value = row.value(kValue).toMap();
            out << (value.isEmpty() ? QStringLiteral("[%1]").arg(row.value(kTitle).toString())
                                    : QStringLiteral("[%1 #%2 %3]")
                                          .arg(row.value(kTitle).toString(), value.value(kRank).toString(),
                                               value.value(kStoreFrontName).toString()));
        } else {
            out << row.value(kTitle).toString() + "=" + row.value(kValue).toString();
        }
    }
    return out;
}

// Builds accounts, products and chart positions around one fixed moment. The tests call these
// helpers inside on(...), which is also where they read the model objects back.
class ProductDashboardData : public testing_support::AnalyticsStoreFixture {
protected:
    // The ranking comparison ends at 09:00 on 20 February; "now" is the next morning.
    const Date end = pacific(2013, 2, 20, 9);
    // Calendar day 20 February is one day before this, so an account whose last sale was on the
    // 20th gets "Yesterday" titles.
    const Date now = pacific(2013, 2, 21, 8);

    // The fixed now travels with the formats, so the titles don't depend on the day the test runs.
    // Leaving out defaultFront means no default store front was chosen.
    DashboardFormats formats(std::optional<qint64> defaultFront = std::nullopt) const {
        return DashboardFormats{"$", defaultFront, now};
    }
    std::shared_ptr<TVKConnectAccount> account(const Date& lastSale) {
        auto a = tvk_insertIntoContext<TVKConnectAccount>(context);
        a->setLastSaleDate(lastSale);
        return a;
    }
    // Attaches an empty totals object as well, because the tests fill p->totals() directly. A
    // product made with AnalyticsBuilder alone has none, which the titles test uses for its "Bare"
    // product.
    std::shared_ptr<TVKProduct> product(const std::shared_ptr<TVKConnectAccount>& a, const QString& name) {
        auto p = AnalyticsBuilder(context).product(name);
        p->setConnectAccount(a);
        p->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
        tvk_insertIntoContext<TVKProductTotals>(context)->setProduct(p);
        return p;
    }
    // Hourly positions at the end and a day before, in one list per country.
    void rank(const std::shared_ptr<TVKProduct>& p, qint64 country, qint64 atEnd, qint64 dayBefore) {
        AnalyticsBuilder b(context);
        b.ranking("TVKAppRankingHour", p, end, country, atEnd);
        // This is exactly 24 hours before end and is written out by hand, so the two dates have to
        // be moved together.
        b.ranking("TVKAppRankingHour", p, pacific(2013, 2, 19, 9), country, dayBefore);
    }
};

TEST_F(ProductDashboardData, RowsFollowTheThresholdsAndThePageOrder) {
    struct Case {
        const char* name;
        // Revenue is kept as text and turned into a decimal by dec, so that 0.004 and 0.005 reach
        // the threshold as exact values and not as binary fractions.
        const char* lastDayRevenue;
        const char* totalRevenue;
        bool ranked;
        QStringList want;
    };
    const QStringList upgrades{"Yesterday’s Upgrades=2"};
    // The cases come in pairs around each limit: 0.004 and 0.005 for the last day, 0.99 and 1.00
    // for the total. Below its limit the last day falls back to units sold, while the total
    // revenue row disappears. Amounts print in whole dollars, so 0.005 gives "$0" and 12.6 gives
    // "$13". The rank row moves up to third place, ahead of Total Sales, only in the case with
    // both a rank and revenue.
    const QList<Case> cases = {
        {"0.004 is no revenue",
         "0.004",
         "5",
         false,
         {"Yesterday’s Sales=7", "Total Revenue=$5", "Total Sales=1,234", "[Current Rank]", "Yesterday’s Upgrades=2"}},
        {"a loss is no revenue",
         "-3",
         "5",
         false,
         {"Yesterday’s Sales=7", "Total Revenue=$5", "Total Sales=1,234", "[Current Rank]", "Yesterday’s Upgrades=2"}},
        {"0.005 is revenue",
         "0.005",
         "5",
         false,
         {"Yesterday’s Revenue=$0", "Total Revenue=$5", "Total Sales=1,234", "[Current Rank]", "Yesterday’s Upgrades=2"}},
        {"0.99 in all is no revenue",
         "0",
         "0.99",
         false,
         {"Yesterday’s Sales=7", "Total Sales=1,234", "[Current Rank]", "Yesterday’s Upgrades=2"}},
        {"1.00 in all is revenue",
         "0",
         "1.00",
         false,
         {"Yesterday’s Sales=7", "Total Revenue=$1", "Total Sales=1,234", "[Current Rank]", "Yesterday’s Upgrades=2"}},
        {"ranked with revenue",
         "12.6",
         "300",
         true,
         {"Yesterday’s Revenue=$13", "Total Revenue=$300", "[Current Rank #4 United States]", "Total Sales=1,234",
          "Yesterday’s Upgrades=2"}},
        {"ranked without revenue",
         "0",
         "0",
         true,
         {"Yesterday’s Sales=7", "Total Sales=1,234", "[Current Rank #4 United States]", "Yesterday’s Upgrades=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are rendered inside the lambda, so only plain strings leave it and no model
        // object is used outside.
        const QStringList rows = on([&] {
            auto p = product(account(pacific(2013, 2, 20)), "P");
            p->totals()->setLastDayTotalRevenueWithIAds(dec(c.lastDayRevenue));
            p->totals()->setTotalRevenueWithIAds(dec(c.totalRevenue));
            // Units are set in every case, though the last day's 7 shows only when that day's
            // revenue is under the limit. The 1234 below also checks the thousands separator.
            p->totals()->setLastDayTotalUnits(7);
            p->totals()->setTotalUnits(1234);
            p->totals()->setLastDayUpgrades(2);
            // The position at the end is 4 and the one a day earlier is 9. The row has to show 4.
            if (c.ranked) rank(p, kUS, 4, 9);
            return render(dashboardDataForRankingEndDate(*p, end, formats()));
        });
        // Joining the rows makes a failure print the whole page on one line, order included.
        EXPECT_EQ(rows.join(" | ").toStdString(), c.want.join(" | ").toStdString());
    }
}

TEST_F(ProductDashboardData, TitlesNameTheLastSalesDayUnlessItWasYesterday) {
    on([&] {
        struct Case {
            const char* name;
            Date lastSale;
            QString revenueTitle, onLabel;
        };
        // The title and the label write the same day differently: 18 February is "2/18/13" in the
        // row title and "Feb 18" in the label. A null date, meaning no sale so far, reads as
        // yesterday.
        const QList<Case> cases = {
            {"one day ago", pacific(2013, 2, 20), "Yesterday’s Revenue", "Yesterday"},
            {"no sales yet", Date(), "Yesterday’s Revenue", "Yesterday"},
            {"three days ago", pacific(2013, 2, 18), "Revenue for 2/18/13", "on Feb 18"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto a = account(c.lastSale);
            auto p = product(a, "P");
            // Revenue of 3 is over the limit, which makes the first row a revenue row. Without it
            // the title would speak of sales and not match.
            p->totals()->setLastDayTotalRevenueWithIAds(dec("3"));
            EXPECT_EQ(dashboardDataForRankingEndDate(*p, end, formats()).value(0).value(kTitle).toString(), c.revenueTitle);
            EXPECT_EQ(onLastSalesDateLabelString(*a, now), c.onLabel);
        }
        // A product without cached totals still gets its rows.
        auto bare = AnalyticsBuilder(context).product("Bare");
        bare->setConnectAccount(account(pacific(2013, 2, 20)));
        // Missing totals print as a dash and not as 0, and they count as no revenue, so the Total
        // Revenue row is left out.
        EXPECT_EQ(render(dashboardDataForRankingEndDate(*bare, end, formats())),
                  (QStringList{"Yesterday’s Sales=—", "Total Sales=—", "[Current Rank]", "Yesterday’s Upgrades=—"}));
    });
}

TEST_F(ProductDashboardData, ShowsThePreferredStoreFrontElseTheBestSellingCountryByAge) {
    // Ranked 1 in Japan, 3 in Germany, not in the US. Germany sells best by daily
    // reports, Japan by weekly ones; there are no monthly reports.
    struct Case {
        const char* name;
        int age;
        std::optional<qint64> own, byDefault;
        QString want;
    };
    // Each preference is paired with an age whose reports would pick the other country. At 10 days
    // the daily reports favour Germany, so Japan can only come from the product's own setting; at
    // 30 days the weekly ones favour Japan, so Germany can only come from the default. The unknown
    // country 99999 falls back to the US, where the product has no rank, and so the weekly reports
    // decide.
    const QList<Case> cases = {
        {"10 days old: daily reports", 10, {}, {}, "Germany"},
        {"30 days old: weekly reports", 30, {}, {}, "Japan"},
        {"90 days old: no monthly reports, the best place", 90, {}, {}, "Japan"},
        {"ranked in its own preferred country", 10, kJP, {}, "Japan"},
        {"ranked in the default store front", 30, {}, kDE, "Germany"},
        {"a stored country that names none counts as the US", 30, 99999, {}, "Japan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved first: the sums by country are the store's.
        const auto id = on([&] {
            AnalyticsBuilder b(context);
            auto p = product(account(pacific(2013, 2, 20)), "P");
            p->setFirstSaleDate(kxf_dateBySubtractingDays(now, c.age));
            // The US is listed among the countries with sales although no US position is recorded
            // below, so it cannot be the chart shown.
            p->setCountryIdentifiersWithSales({kUS, kDE, kJP});
            if (c.own) p->setPreferredStoreCountryIdentifier(*c.own);
            rank(p, kJP, 1, 2);
            rank(p, kDE, 3, 5);
            // The daily and weekly figures point opposite ways, 10 to 2 for Germany and 50 to 1
            // for Japan, so the country shown tells which kind of report was read.
            b.record("Daily", p, pacific(2013, 2, 19), pacific(2013, 2, 19), kDE, {{"totalUnits", qint64(10)}});
            b.record("Daily", p, pacific(2013, 2, 19), pacific(2013, 2, 19), kJP, {{"totalUnits", qint64(2)}});
            b.record("Weekly", p, pacific(2013, 2, 11), pacific(2013, 2, 17), kDE, {{"totalUnits", qint64(1)}});
            b.record("Weekly", p, pacific(2013, 2, 11), pacific(2013, 2, 17), kJP, {{"totalUnits", qint64(50)}});
            platform::Error error;
            // The id is used to find the product again after the save, so it is made permanent
            // before it leaves the lambda.
            EXPECT_TRUE(context->obtainPermanentIds({p}, &error));
            return p->objectId();
        });
        saveAll();
        const QString shown = on([&] {
            auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(context, id));
            const auto summary = rankingViewDataForProductWithEndDate(*p, end, formats(c.byDefault));
            // A product without any chart to show gives "(none)", which fails the comparison with
            // a readable name.
            return summary ? summary->storeFrontName() : QStringLiteral("(none)");
        });
        EXPECT_EQ(shown.toStdString(), c.want.toStdString());
    }
    // Ranked in the US too, though worse: the US (the default preferred front) wins.
    const QString us = on([&] {
        auto p = product(account(pacific(2013, 2, 20)), "Q");
        // Neither sales reports nor a preference are set for this product, so only the positions
        // and the built-in US preference can decide between 1 and 80.
        rank(p, kJP, 1, 2);
        rank(p, kUS, 80, 90);
        return rankingViewDataForProductWithEndDate(*p, end, formats())->storeFrontName();
    });
    EXPECT_EQ(us, "United States");
    // The limits are checked on both sides: up to 14 days is daily, 15 to 59 weekly, 60 and more
    // monthly. The ages 10, 30 and 90 above fall into one band each.
    EXPECT_EQ(reportTypeForProductAge(14), "Daily");
    EXPECT_EQ(reportTypeForProductAge(15), "Weekly");
    EXPECT_EQ(reportTypeForProductAge(59), "Weekly");
    EXPECT_EQ(reportTypeForProductAge(60), "Monthly");
}

// The widget's last day, total and rank equal the analyzer's answers over the
// same store once the cached totals are rebuilt.
TEST_F(ProductDashboardData, FiguresEqualTheAnalyticsOfTheSameStore) {
    struct Product {
        const char* name;
        QList<std::pair<qint64, const char*>> days;  // units and USD revenue on 18, 19, 20 February
        std::optional<qint64> rankAtEnd;
    };
    // "Paid" earns on each day: 4 on the last and 7.75 in all. "Free" earns nothing, so both of
    // its rows fall back to units, 2 and 9. "Quiet" earned only on the 18th, so its last day shows
    // 0 units while its total is still revenue.
    const QList<Product> table = {
        {"Paid", {{3, "1.5"}, {4, "2.25"}, {5, "4"}}, 12},
        {"Free", {{7, "0"}, {0, "0"}, {2, "0"}}, std::nullopt},
        {"Quiet", {{1, "9.99"}, {0, "0"}, {0, "0"}}, 300},
    };
    QList<std::shared_ptr<TVKProduct>> products;
    on([&] {
        AnalyticsBuilder b(context);
        auto a = account(pacific(2013, 2, 20));
        for (const Product& row : table) {
            auto p = product(a, row.name);
            // Day i falls on 18 + i February. The text "0" decides the kind of units: such a day
            // is booked as free units, any other as units with revenue.
            for (int i = 0; i < row.days.size(); ++i)
                b.daily(p, pacific(2013, 2, 18 + i),
                        {{row.days[i].second == QLatin1String("0") ? "freeUnits" : "totalUnitsWithRevenue", row.days[i].first},
                         {"totalUnits", row.days[i].first},
                         {"totalRevenueInUSD", testing_support::decv(row.days[i].second)}});
            if (row.rankAtEnd) rank(p, kUS, *row.rankAtEnd, *row.rankAtEnd + 1);
            products << p;
        }
    });
    saveAll();
    on([&] {
        auto analyzer = this->analyzer("USD");
        // The widget reads cached totals, which product() left unfilled, so they are rebuilt from
        // the saved reports first. One call covers the table because its products share one
        // account.
        Calculations(products.first()->connectAccount(), analyzer->currencyConverter()).updateCacheWithFullRebuild(false);
        for (int i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(table[i].name);
            const auto& p = products[i];
            // Adds up one figure over the product's rows between two days. A row without that
            // figure counts as zero.
            const auto sum = [&](const Date& from, const Date& to, const QString& key) {
                platform::Decimal total;
                const auto rows = analyzer->dataForProductIds(ids({p}), from, to, 0);
                for (const TVKRow& row : rows->value(p->objectId()))
                    total += row.decimal(tvk_rowKey(key)).value_or(platform::Decimal());
                return total;
            };
            const platform::Decimal lastDay = sum(pacific(2013, 2, 20), pacific(2013, 2, 20), "totalRevenueWithIAds");
            // Starting on 1 February takes in every report of the table, the earliest being from
            // the 18th, so this is the lifetime total.
            const platform::Decimal total = sum(pacific(2013, 2, 1), pacific(2013, 2, 20), "totalRevenueWithIAds");
            const qint64 lastDayUnits = sum(pacific(2013, 2, 20), pacific(2013, 2, 20), "totalUnits").toInt64();
            const qint64 totalUnits = sum(pacific(2013, 2, 1), pacific(2013, 2, 20), "totalUnits").toInt64();
            const auto ranks =
                analyzer->rankingsDataForProductIds(ids({p}), {StoreFront::storeFrontForCountryCode("US")}, end, end, true);
            const auto rows = dashboardDataForRankingEndDate(*p, end, formats());
            // Repeats the widget's choice between revenue and units: "Paid" should show $4, "Free"
            // 2 and "Quiet" 0.
            const QString lastDayText =
                lastDay.toDouble() > 0.004 ? TVKCurrency::stringWithSymbol("$", lastDay, true) : QString::number(lastDayUnits);
            EXPECT_EQ(rows.value(0).value(kValue).toString().toStdString(), lastDayText.toStdString());
            // The number of units is written without separators here, which matches the widget as
            // long as the totals in the table stay below 1,000.
            const QString totalText =
                total.toInt64() >= 1 ? TVKCurrency::stringWithSymbol("$", total, true) : QString::number(totalUnits);
            EXPECT_EQ(rows.value(1).value(kValue).toString().toStdString(), totalText.toStdString());
            // The rank row is third for these three products: the ranked ones have total revenue,
            // and the unranked one has none. An unranked product with revenue would have it
            // fourth, so adding one to the table means changing this index.
            const QVariantMap ranking = rows.value(2).value(kValue).toMap();
            const auto ranked = ranks.value(p->objectId());
            if (table[i].rankAtEnd) {
                ASSERT_EQ(ranked.size(), 1);
                EXPECT_EQ(ranking.value(kRank).toLongLong(), ranked.first()->valueForKey("rank").toLongLong());
            } else {
                EXPECT_TRUE(ranked.isEmpty());
                EXPECT_TRUE(ranking.isEmpty());
            }
        }
    });
}

}  // namespace
