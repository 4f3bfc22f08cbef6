// The graph of many products apart, computed from the products' sums first (the
// largest plots' periods and the rest summed per period), draws exactly what the
// full set of plots folded into its five largest and "Other" draws: the plots, their
// order and colours, every value, and the range's totals, in the display currency
// (converted at each day's own rate) and in USD (summed by the store).
#include "common/analytics/plots/graph_calculation.h"

#include "support/analytics_fixture.h"
#include "support/test_helpers.h"

using platform::Date;
using namespace testing_support;

namespace {

// "name [colour]: v v v" over the set's x axis, values exact; then the totals.
QStringList drawn(TVKPlotSet set, const TVKGraphCalculation& calculation) {
    // Both sets to be compared go through this fold, including the one already calculated as five
    // plots and the rest, so a difference in order, colour or the contents of "Other" shows up in
    // the lines.
    TVKPlotSet shown = set.plotSetWithPlotCount(5);
    QStringList out;
    for (const auto& plot : shown.plots()) {
        QStringList values;
        for (const auto& x : shown.xAxis()) {
            const auto v = plot->value(x);
            // No rounding here: a sum converted at a single rate instead of day by day has to
            // show, even if it differs only in the last digits.
            values << (v ? v->toString() : QStringLiteral("-"));
        }
        out << plot->name() + " [" + (plot->color() ? plot->color()->name() : QStringLiteral("none")) + "]: " + values.join(' ');
    }
    const auto text = [](const std::optional<platform::Decimal>& d) { return d ? d->toString() : QStringLiteral("none"); };
    // A missing total reads "none", which keeps it apart from a total of 0.
    out << "revenue " + text(calculation.displayRevenue()) << "units " + text(calculation.displayUnits());
    return out;
}

class LargestPlots : public AnalyticsStoreFixture {};

}  // namespace

TEST_F(LargestPlots, DrawWhatTheFullSetFoldedIntoFiveAndOtherDraws) {
    // Keeps the products by name for the second block, where their ids are read after saveAll().
    QHash<QString, std::shared_ptr<TVKProduct>> p;
    on([&] {
        AnalyticsBuilder b(context);
        for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "Coins"})
            p.insert(name, b.product(name));
        p["Coins"]->setProductTypeIdentifier(6);
        p["Coins"]->setParent(p["Bravo"]);
        p["Alpha"]->setGraphColor("#336699");
        // Most units of the whole history: first among equal sums.
        auto totals = tvk_insertIntoContext<TVKProductTotals>(context);
        totals->setProduct(p["Delta"]);
        totals->setTotalUnits(500);
        const auto day = [&](const char* name, int d, qint64 units, const char* revenue) {
            b.daily(p[name], pacific(2013, 3, d), {{"paidUnits", units}, {"totalRevenueInUSD", decv(revenue)}});
        };
        for (int d = 1; d <= 6; ++d) day("Alpha", d, 4, "10.25");
        for (int d = 1; d <= 3; ++d) day("Bravo", d, 1, "5");
        // Coins earns 4 * 4 = 16, just above Bravo's 15. Summed into Bravo it makes 31 and frees a
        // place, so that Hotel's 7 moves up among the five largest.
        for (int d = 2; d <= 5; ++d) day("Coins", d, 2, "4");
        for (int d = 1; d <= 6; ++d) day("Charlie", d, 1, "2.5");  // 15, as Bravo alone and Delta
        for (int d = 4; d <= 6; ++d) day("Delta", d, 1, "5");
        day("Echo", 20, 9, "99");  // no row in early March
        for (int d = 1; d <= 6; ++d) day("Foxtrot", d, 3, "0");  // units, no revenue
        // With Coins on its own, Golf's 1.1, Hotel's 7 and Foxtrot's 0 are the smallest sums of 1
        // to 6 March, and "Other" holds 8.1 in USD.
        day("Golf", 6, 1, "1.1");
        b.iAdDay(p["Hotel"], pacific(2013, 3, 2), "3.5", 40);  // ad days only
        b.iAdDay(p["Hotel"], pacific(2013, 3, 3), "3.5", 40);
        b.iAdDay(p["Alpha"], pacific(2013, 3, 4), "2", 7);
        // The rate changes twice inside the range, so equal sums in USD need not be equal in EUR:
        // Bravo earns its 15 on days 1 to 3 and Delta on days 4 to 6. Ranking by the USD sums and
        // converting afterwards could choose or order the plots wrongly.
        b.rate("EUR", 2, pacific(2013, 3, 1), "0.9");
        b.rate("EUR", 2, pacific(2013, 3, 3), "1.3");
        b.rate("EUR", 2, pacific(2013, 3, 5), "0.7");
    });
    saveAll();
    on([&] {
        const QStringList everyProduct = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "Coins"};
        // The largest plots depend on the range. From 1 to 6 March Alpha leads with 24 units
        // before Foxtrot with 18; from 5 to 20 March Echo leads with 9, before Alpha with 8 and
        // Foxtrot with 6.
        struct Case {
            const char* name;
            const char* property;
            int scope;
            const char* currency;
            bool sumInAppPurchases;
            QStringList products;
            Date start, end;
            // Plots in the calculated set before drawn() folds it. Six are the five largest and
            // the rest. Echo has no row from 1 to 6 March, so the case with four products has 3,
            // while Echo alone still gives one plot.
            qsizetype plots;
        } cases[] = {
            {"revenue with ad days", "totalRevenueWithIAds", 0, "USD", false, everyProduct, pacific(2013, 3, 1),
             pacific(2013, 3, 6), 6},
            {"revenue at each day's rate", "totalRevenueWithIAds", 0, "EUR", false, everyProduct, pacific(2013, 3, 1),
             pacific(2013, 3, 6), 6},
            {"in-app purchases in their app", "totalRevenueWithIAds", 0, "USD", true, everyProduct, pacific(2013, 3, 1),
             pacific(2013, 3, 6), 6},
            {"in-app purchases in their app, each day's rate", "totalRevenueWithIAds", 0, "EUR", true, everyProduct,
             pacific(2013, 3, 1), pacific(2013, 3, 6), 6},
            {"units by week", "paidUnits", 1, "USD", false, everyProduct, pacific(2013, 3, 1), pacific(2013, 3, 20), 6},
            {"ad figures without a counterpart", "impressions", 0, "USD", false, everyProduct, pacific(2013, 3, 1),
             pacific(2013, 3, 6), 6},
            {"a later range ranks anew", "paidUnits", 0, "USD", false, everyProduct, pacific(2013, 3, 5), pacific(2013, 3, 20),
             6},
            {"fewer than six products",
             "totalRevenueWithIAds",
             0,
             "EUR",
             false,
             {"Alpha", "Charlie", "Echo", "Delta"},
             pacific(2013, 3, 1),
             pacific(2013, 3, 6),
             3},
            {"six products",
             "paidUnits",
             0,
             "USD",
             false,
             {"Alpha", "Bravo", "Charlie", "Delta", "Foxtrot", "Golf"},
             pacific(2013, 3, 1),
             pacific(2013, 3, 6),
             6},
            {"no product has rows in the range",
             "paidUnits",
             0,
             "USD",
             false,
             {"Echo"},
             pacific(2013, 3, 1),
             pacific(2013, 3, 6),
             1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The display currency belongs to the analyzer, so each case makes its own.
            auto analyzer = this->analyzer(c.currency);
            TVKProductIds products;
            for (const QString& name : c.products) products << p.value(name)->objectId();
            const auto calculate = [&](qsizetype largest) {
                auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationStandard);
                calculation.setProductIds(products);
                calculation.setPropertyToGraph(c.property);
                calculation.setDataScope(c.scope);
                calculation.setStartDate(c.start);
                calculation.setEndDate(c.end);
                calculation.setSumInAppPurchases(c.sumInAppPurchases);
                // 0 asks for the full set, which is the reference; 5 asks for the five largest and
                // the rest summed.
                calculation.setLargestPlotCount(largest);
                auto set = calculation.runCalculation();
                EXPECT_TRUE(set);
                // The lines are made here because drawn() reads the totals of this run from the
                // calculation, which ends with the lambda.
                return std::make_pair(set.value_or(TVKPlotSet()), drawn(set.value_or(TVKPlotSet()), calculation));
            };
            const auto [full, expected] = calculate(0);
            const auto [largest, seen] = calculate(5);
            // Compared as one std::string, because GoogleTest then prints a line by line
            // difference, one line per plot or total.
            EXPECT_EQ(seen.join("\n").toStdString(), expected.join("\n").toStdString());
            EXPECT_EQ(largest.plots().size(), c.plots);
            EXPECT_LE(largest.plots().size(), full.plots().size());
        }
    });
}
