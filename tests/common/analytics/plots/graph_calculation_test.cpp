// The graph calculation on the analytics sample store, plot set by plot set:
// standard, cumulative, rolling-average and trend series with Pacific period
// filling (weeks from the store week's Monday), in-app purchases summed into
// their parents, events, totals, and the hourly and daily ranking sets with the
// hidden pin plot. The suites run under both time zones of CI.
#include "common/analytics/plots/graph_calculation.h"

#include "common/framework/utilities/errors/kx_exception.h"
#include "support/analytics_fixture.h"
#include "support/test_helpers.h"

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
namespace platform {
// GoogleTest finds PrintTo through the namespace of the printed type, so the overload for Decimal
// has to stand in platform; in the global namespace a failed comparison would not pick it up.
static void PrintTo(const Decimal& d, std::ostream* out) { *out << d.toString().toStdString(); }
}  // namespace platform

using platform::Date;
using platform::Decimal;
using namespace testing_support;

namespace {

// "MM-dd" of a Pacific midnight, "MM-dd HH" of any other Pacific hour.
QString when(const TVKXValue& x) {
    if (!x.isDate()) return x.toString();
    // The text reads like "2013-03-05 12:00", so position 5 skips the year: five characters give
    // "03-05" and eight give "03-05 12". Dates a year apart therefore render alike, which is why
    // the yearly case below expects "01-01" twice.
    const QString text = pacificText(x.date());
    return text.endsWith("00:00") ? text.mid(5, 5) : text.mid(5, 8);
}

QStringList axis(TVKPlotSet& set) {
    QStringList out;
    for (const auto& x : set.xAxis()) out << when(x);
    return out;
}

// "name: v v v" over the set's x axis ("-" where the plot has no value).
QStringList render(TVKPlotSet& set) {
    QStringList out;
    for (const auto& plot : set.plots()) {
        QStringList values;
        // Each plot is read at the x values of the whole set, not at its own, so a period that one
        // plot lacks shows as a dash instead of shifting the later values.
        for (const auto& x : set.xAxis()) {
            const auto v = plot->value(x);
            // Three decimals keep repeating fractions comparable as text: 5 / 6 becomes 0.833 and
            // 2 / 3 becomes 0.667.
            values << (v ? v->roundedToScale(3).toString() : QStringLiteral("-"));
        }
        out << plot->name() + ": " + values.join(' ');
    }
    return out;
}

class GraphCalculationTest : public AnalyticsStoreFixture {
protected:
    TVKPlotSet run(TVKGraphCalculation& calculation) {
        auto set = calculation.runCalculation();
        // ASSERT_TRUE cannot be used in a function that returns a value. A missing result is
        // recorded as a failure and replaced by an empty set, so the caller can go on.
        EXPECT_TRUE(set.has_value());
        return set.value_or(TVKPlotSet());
    }
};

}  // namespace

// Scope 0 fills days, 1 weeks, 2 months and 3 years. A day range that starts after midnight begins
// on the next day, while weeks and months go back to the start of the period that holds the start
// date.
TEST_F(GraphCalculationTest, StandardSeriesFillPacificPeriods) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        // The axis and the plots are separate expectations, because a filled period can still be
        // 0. From 14 February the axis begins with 02-01, but February's 200 units count only when
        // the range starts on 1 February.
        struct Case {
            const char* name;
            int scope;
            Date start, end;
            QStringList axis;
            QStringList plots;
        } cases[] = {
            {"days from a Pacific midnight",
             0,
             pacific(2013, 3, 8),
             pacific(2013, 3, 10, 9),
             {"03-08", "03-09", "03-10"},
             {"A: 8 9 10"}},
            {"a start at 10:00 begins the next day",
             0,
             pacific(2013, 3, 2, 10),
             pacific(2013, 3, 4),
             {"03-03", "03-04"},
             {"A: 3 4", "B: 0 0"}},
            {"days past the data are 0",
             0,
             pacific(2013, 3, 10),
             pacific(2013, 3, 13),
             {"03-10", "03-11", "03-12", "03-13"},
             {"A: 10 0 0 0"}},
            // Summaries of periods that start before the range are not read.
            {"a week from a Wednesday starts on its Monday",
             1,
             pacific(2013, 3, 6),
             pacific(2013, 3, 12),
             {"03-04", "03-11"},
             {"A: 0 77"}},
            {"a week from a Monday keeps it", 1, pacific(2013, 3, 11), pacific(2013, 3, 12), {"03-11"}, {"A: 77"}},
            {"a week from a Sunday starts on the Monday before",
             1,
             pacific(2013, 3, 10),
             pacific(2013, 3, 11),
             {"03-04", "03-11"},
             {"A: 0 77"}},
            {"weeks from a Monday", 1, pacific(2013, 3, 4), pacific(2013, 3, 17), {"03-04", "03-11"}, {"A: 70 77"}},
            {"months", 2, pacific(2013, 2, 14), pacific(2013, 4, 2), {"02-01", "03-01", "04-01"}, {"A: 0 300 0"}},
            {"months from the first", 2, pacific(2013, 2, 1), pacific(2013, 3, 31), {"02-01", "03-01"}, {"A: 200 300"}},
            {"years", 3, pacific(2012, 1, 1), pacific(2013, 1, 1), {"01-01", "01-01"}, {"A: 1000 0"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationStandard);
            // Three products are asked for, but those without rows in the range get no plot. B
            // appears with zeros on 3 and 4 March, where it has ad revenue but no units, and is
            // absent from 8 to 10 March.
            calculation.setProductIds(ids({s.a, s.b, s.c}));
            calculation.setPropertyToGraph("paidUnits");
            calculation.setDataScope(c.scope);
            calculation.setStartDate(c.start);
            calculation.setEndDate(c.end);
            TVKPlotSet set = run(calculation);
            EXPECT_EQ(axis(set), c.axis);
            QStringList plots = render(set);
            // B may have rows in the longer periods without having sold units. Its line of zeros,
            // one for each axis entry, is taken out before comparing; for two weeks that is "B: 0
            // 0". A line for B with other values stays and fails the test.
            if (c.scope > 0) plots.removeAll(QStringLiteral("B: ") + QStringList(c.axis.size(), "0").join(' '));
            EXPECT_EQ(plots, c.plots);
        }
    });
}

// Filled weeks are the store weeks the rows carry, whatever the user's first
// weekday: a Sunday start fills from the Monday before, and the ad days of that
// Sunday land on it (no stray x values beside the filled ones).
TEST_F(GraphCalculationTest, WeeksAreStoreWeeksInEveryLocale) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        // These locales begin the week on Sunday, Monday and Saturday, so a calculation that
        // followed the user's calendar would give three different axes.
        for (const char* locale : {"en_US", "de_DE", "ar_EG"}) {
            SCOPED_TRACE(locale);
            ScopedUserLocale scoped(locale);
            auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationStandard);
            calculation.setProductIds(ids({s.a, s.b}));
            calculation.setPropertyToGraph("iAdRevenue");
            calculation.setDataScope(1);
            calculation.setStartDate(pacific(2013, 3, 3));
            calculation.setEndDate(pacific(2013, 3, 17));
            TVKPlotSet set = run(calculation);
            EXPECT_EQ(axis(set), QStringList({"02-25", "03-04", "03-11"}));
            // B's 1 of Sunday 3 March falls in the week of 25 February and its 1 of Monday 4 March
            // in the next, which gives 1 1 0. Weeks starting on Sunday would put both into one.
            EXPECT_EQ(render(set), QStringList({"A: 0 5 5", "B: 1 1 0"}));
        }
    });
}

// One calculation object serves the whole test. Each step changes a few settings and runs again,
// so products, dates and the skip flag carry over; moving or removing a step changes what the
// later ones calculate.
TEST_F(GraphCalculationTest, EmptyGraphsEventsAndTotals) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationStandard);
        calculation.setProductIds(ids({s.c}));
        calculation.setPropertyToGraph("iAdRevenue");
        calculation.setStartDate(pacific(2013, 3, 1));
        calculation.setEndDate(pacific(2013, 3, 3));
        TVKPlotSet empty = run(calculation);
        // C has no ad revenue here. The result is still a set, with one unnamed plot of zeros, so
        // a graph without data keeps its axis.
        EXPECT_EQ(render(empty), QStringList({": 0 0 0"}));
        EXPECT_FALSE(empty.hasAnnotations());
        // The optional has to hold a zero here. A sum over no rows is 0, whereas a figure that was
        // not calculated has no value at all, as the next line checks.
        EXPECT_EQ(calculation.displayUnits(), Decimal());  // no counterpart: units only
        EXPECT_FALSE(calculation.displayRevenue());

        calculation.setProductIds(ids({s.a, s.b}));
        calculation.setEndDate(pacific(2013, 3, 10));
        TVKPlotSet withEvents = run(calculation);
        QStringList events;
        withEvents.enumerateAnnotations([&](const TVKXValue& x, const QString& label, const QString& image) {
            events << pacificText(x.date()) + " " + label + (image.isEmpty() ? " (no image)" : "");
        });
        EXPECT_EQ(events, QStringList({"2013-03-01 00:00 first", "2013-03-05 12:00 middle"}));  // the end is 10 March 00:00
        EXPECT_EQ(calculation.displayUnits(), Decimal::fromInt64(7));  // ad revenue 2 + 3 of A, 1 + 1 of B

        calculation.setSkipEvents(true);
        EXPECT_FALSE(run(calculation).hasAnnotations());

        calculation.setPropertyToGraph("totalRevenueWithIAds");
        run(calculation);
        // The figure adds ad revenue to sales: 55 from the sales of 1 to 10 March, 5 from A's ads
        // and 2 from B's, 62 together.
        EXPECT_EQ(calculation.displayRevenue(), Decimal::fromInt64(55 + 5 + 2));
        ASSERT_TRUE(calculation.displayUnits());
        // Kept in a variable because the next run replaces the totals held by the calculation.
        const auto revenue = calculation.displayRevenue();
        calculation.setPropertyToGraph("totalUnits");
        run(calculation);
        EXPECT_EQ(calculation.displayRevenue(), revenue);  // units graphed, revenue over the same rows
    });
}

TEST_F(GraphCalculationTest, InAppPurchasesAndProductOrder) {
    std::shared_ptr<TVKProduct> zed, app, iap;
    on([&] {
        AnalyticsBuilder b(context);
        zed = b.product("Zed");
        app = b.product("App");
        iap = b.product("Coins");
        iap->setProductTypeIdentifier(6);
        iap->setParent(app);
        auto totals = tvk_insertIntoContext<TVKProductTotals>(context);
        // Only Zed gets totals for its whole history. App and Coins have none and count as equal,
        // which leaves their order to the display name.
        totals->setProduct(zed);
        totals->setTotalUnits(1000);
        // The values show where a sum comes from: on day 2 App has 2 and Coins 20, so the summed
        // plot of App reads 22 and Coins has no plot of its own.
        for (int d = 1; d <= 2; ++d) {
            b.daily(app, pacific(2013, 3, d), {{"paidUnits", qint64(d)}});
            b.daily(iap, pacific(2013, 3, d), {{"paidUnits", qint64(10 * d)}});
            b.daily(zed, pacific(2013, 3, d), {{"paidUnits", qint64(100)}});
        }
    });
    saveAll();  // ids are permanent from here
    on([&] {
        auto analyzer = this->analyzer();
        const TVKProductIds all = ids({zed, app, iap});
        for (const bool sum : {false, true}) {
            SCOPED_TRACE(sum);
            auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationStandard);
            calculation.setProductIds(all);
            calculation.setPropertyToGraph("paidUnits");
            calculation.setStartDate(pacific(2013, 3, 1));
            calculation.setEndDate(pacific(2013, 3, 2));
            calculation.setSumInAppPurchases(sum);
            TVKPlotSet set = run(calculation);
            // Most units of the whole history first, equal units by display name.
            EXPECT_EQ(render(set), sum ? QStringList({"Zed: 100 100", "App: 11 22"})
                                       : QStringList({"Zed: 100 100", "App: 1 2", "Coins: 10 20"}));
        }
    });
}

TEST_F(GraphCalculationTest, UnknownScopeAndKind) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationStandard);
        calculation.setProductIds(ids({s.a}));
        calculation.setPropertyToGraph("paidUnits");
        calculation.setStartDate(pacific(2013, 3, 1));
        calculation.setEndDate(pacific(2013, 3, 2));
        // Scopes run from 0 to 3, so 4 is the first one outside. The setter accepts it; the
        // exception comes from runCalculation().
        calculation.setDataScope(4);
        try {
            calculation.runCalculation();
            ADD_FAILURE() << "no exception";
        } catch (const KXException& e) {
            EXPECT_EQ(e.operation(), "TVKInvalidArgument");
            EXPECT_EQ(e.reason(), "Unrecognized date scope filling data. (4)");
        }
        // An unknown kind is treated differently from an unknown scope: the run returns no result
        // instead of throwing, and there are no totals either.
        auto unknown = TVKGraphCalculation::salesCalculation(*analyzer, {}, 9);
        EXPECT_FALSE(unknown.runCalculation());
        EXPECT_FALSE(unknown.displayUnits());

        // The callback answers true from the first question, so each kind has to return no result
        // rather than a partly filled set.
        const bool cancel = true;
        for (int kind : {0, 1, 2, 3}) {
            auto c = TVKGraphCalculation::salesCalculation(
                *analyzer, [&] { return cancel; }, kind);
            c.setProductIds(ids({s.a}));
            c.setPropertyToGraph("paidUnits");
            c.setStartDate(pacific(2013, 3, 1));
            c.setEndDate(pacific(2013, 3, 2));
            c.setRollingAverageScope(2);
            EXPECT_FALSE(c.runCalculation()) << kind;
        }
        // The lists are compared in order. Kind 1 is offered for days but not for months, and a
        // scope outside the range gives no list here instead of an exception.
        EXPECT_EQ(TVKGraphCalculation::calculationTypesForDataScope(0), QList<int>({0, 3, 1, 2}));
        EXPECT_EQ(TVKGraphCalculation::calculationTypesForDataScope(2), QList<int>({0, 3, 2}));
        EXPECT_FALSE(TVKGraphCalculation::calculationTypesForDataScope(4));
    });
}

// A running total starts from 0 at the first day of the range: A's ad revenue of 2 on 5 March and
// 3 on 6 March gives 2, 5 and then 5 again. A rolling average also reads days before the range: 8
// March averages the units 2 to 8, 35 / 7 = 5.
TEST_F(GraphCalculationTest, CumulativeRollingAverageAndTrendSeries) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        // The divisor of an average is not fixed at 7. A's first data is on 1 March, so its ad
        // revenue averages 2 / 5 = 0.4 on 5 March and 5 / 6 = 0.833 on 6 March. B begins on 3
        // March and has 2 / 3 = 0.667 on 5 March.
        struct Case {
            const char* name;
            int kind;
            const char* property;
            Date start, end;
            // Length of the rolling window, counted in periods of the scope: 7 days, or 2 weeks in
            // the last row. The cumulative rows leave it at 0.
            quint64 periods;
            QStringList plots;
        } cases[] = {
            {"cumulative: days without data repeat the total",
             3,
             "iAdRevenue",
             pacific(2013, 3, 2),
             pacific(2013, 3, 7),
             0,
             {"A: 0 0 0 2 5 5", "B: 0 1 2 2 2 2"}},
            {"cumulative ends at the range total",
             3,
             "paidUnits",
             pacific(2013, 3, 1),
             pacific(2013, 3, 10),
             0,
             {"A: 1 3 6 10 15 21 28 36 45 55", "B: 0 0 0 0 0 0 0 0 0 0"}},
            {"7 days read from 6 days before the range",
             2,
             "paidUnits",
             pacific(2013, 3, 8),
             pacific(2013, 3, 10),
             7,
             {"A: 5 6 7", "B: 0 0 0"}},
            {"averages start at a product's first data",
             2,
             "iAdRevenue",
             pacific(2013, 3, 1),
             pacific(2013, 3, 6),
             7,
             {"A: 0 0 0 0 0.4 0.833", "B: 0 0 1 1 0.667 0.5"}},
            {"weeks", 2, "paidUnits", pacific(2013, 3, 11), pacific(2013, 3, 17), 2, {"A: 73.5"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, c.kind);
            calculation.setProductIds(ids({s.a, s.b}));
            calculation.setPropertyToGraph(c.property);
            // Names are compared as QString, because == on two char pointers would compare
            // addresses. Only the weeks row uses scope 1; its average is (70 + 77) / 2 = 73.5.
            calculation.setDataScope(QString(c.name) == "weeks" ? 1 : 0);
            calculation.setStartDate(c.start);
            calculation.setEndDate(c.end);
            calculation.setRollingAverageScope(c.periods);
            TVKPlotSet set = run(calculation);
            QStringList plots = render(set);
            if (QString(c.name) == "weeks") plots.removeAll("B: 0");
            EXPECT_EQ(plots, c.plots);
            if (c.kind == 2) {
                // An average has no total for the range, so the optional stays empty for kind 2.
                EXPECT_FALSE(calculation.displayUnits());
            }
        }

        auto trend = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationTrend);
        trend.setProductIds(ids({s.a}));
        trend.setPropertyToGraph("paidUnits");
        // No dates are set: a trend has windows instead of a range, and its x values are the
        // window lengths in days, longest first.
        TVKPlotSet set = run(trend);
        EXPECT_EQ(axis(set), QStringList({"360", "180", "90", "60", "30", "15"}));
        ASSERT_EQ(set.plots().size(), 1);
        EXPECT_EQ(set.plots().first()->name(), "A");
        // A's 55 units are divided by the full 15 days of the window, not by the ten days that
        // have data. The quotient is compared exactly, without the rounding of render().
        EXPECT_EQ(set.plots().first()->value(TVKXValue(15)), dec("55").dividedBy(dec("15")));
        EXPECT_FALSE(set.hasAnnotations());

        trend.setProductIds(ids({s.c}));
        TVKPlotSet none = run(trend);
        EXPECT_EQ(render(none), QStringList({": 0 0 0 0 0 0"}));
    });
}

TEST_F(GraphCalculationTest, RankingSetsAreHourlyUpToThreeDaysAndAlwaysPinned) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        struct Case {
            const char* name;
            TVKProductIds products;
            Date start, end;
            // A range is hourly while start and end are at most three days apart. The whole day of
            // the end is drawn as well: 7 to 10 March has labels for four days, 3 * 24 + 23 = 95
            // hours. 6 to 10 March is one day longer and gets one label per day, 5.
            bool hourly;
            qsizetype labels;
            // With one product its name is left out, so the United States series of A and of its
            // competitor Rival read alike and the text occurs twice. With two products the name
            // comes first. C has no ranks in these ranges, so nothing is shown for it alone.
            QStringList displayNames;  // of the shown plots, in order
        } cases[] = {
            // 10 March 2013 is the Pacific day that springs forward: 23 hours.
            {"one day",
             ids({s.a}),
             pacific(2013, 3, 10),
             pacific(2013, 3, 10),
             true,
             23,
             {"Games \u2013 iPhone \u2013 Free \u2013 Germany", "Games \u2013 iPhone \u2013 Free \u2013 United States",
              "Games \u2013 iPhone \u2013 Free \u2013 United States"}},
            {"three whole days", ids({s.c}), pacific(2013, 3, 7), pacific(2013, 3, 10), true, 95, {}},
            {"four whole days", ids({s.c}), pacific(2013, 3, 6), pacific(2013, 3, 10), false, 5, {}},
            {"two products",
             ids({s.a, s.c}),
             pacific(2013, 3, 1),
             pacific(2013, 3, 10),
             false,
             10,
             {"A \u2013 Games \u2013 iPhone \u2013 Free \u2013 Germany",
              "A \u2013 Games \u2013 iPhone \u2013 Free \u2013 United States",
              "Rival \u2013 Games \u2013 iPhone \u2013 Free \u2013 United States"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto calculation = TVKGraphCalculation::rankingsCalculation(*analyzer, {}, {}, TVKGraphCalculationCumulative);
            calculation.setProductIds(c.products);
            calculation.setStartDate(c.start);
            calculation.setEndDate(c.end);
            TVKPlotSet set = run(calculation);
            // Rank 1 is the best place and belongs at the top, so the y axis is inverted.
            EXPECT_TRUE(set.invertYAxis());
            EXPECT_TRUE(set.skipZeroValues());
            EXPECT_EQ(set.showHours(), c.hourly);
            EXPECT_EQ(set.plotLabels().size(), c.labels);
            EXPECT_EQ(when(set.plotLabels().first()), when(TVKXValue(c.start)));
            const auto pin = set.plots().last();
            EXPECT_EQ(pin->name(), "PIN");
            EXPECT_TRUE(pin->isHidden());
            // The pin has a value at each label, so it covers the whole range even where no
            // product has a rank.
            EXPECT_EQ(pin->values().size(), c.labels);
            // With C alone the pin is the only plot, so the 400 has to come from it and does not
            // depend on any rank being shown.
            EXPECT_EQ(set.maximumYValue(), dec("400"));
            QStringList shown;
            for (const auto& plot : set.plots())
                if (!plot->isHidden()) shown << plot->displayName();
            // Own and competitor series come in no set order.
            shown.sort();
            EXPECT_EQ(shown, c.displayNames);
            EXPECT_FALSE(calculation.displayUnits());
        }
    });
}

TEST_F(GraphCalculationTest, RankingPlotsCarryTheirSeriesAndSkipZeroRanks) {
    const Sample s = sample();
    on([&] {
        AnalyticsBuilder b(context);
        // One row has rank 0 and one has rank 7, while the other days of the range have no row.
        // These three situations have to stay apart in the result.
        b.ranking("TVKAppRankingDay", s.c, pacific(2013, 3, 2), kUS, 0);
        b.ranking("TVKAppRankingDay", s.c, pacific(2013, 3, 3), kUS, 7);
    });
    saveAll();
    on([&] {
        auto analyzer = this->analyzer();
        auto calculation =
            TVKGraphCalculation::rankingsCalculation(*analyzer, {StoreFront::storeFrontForCountryIdentifier(kUS)}, {}, 0);
        calculation.setProductIds(ids({s.c}));
        calculation.setStartDate(pacific(2013, 3, 1));
        calculation.setEndDate(pacific(2013, 3, 5));
        TVKPlotSet set = run(calculation);
        // C's one series and the hidden pin, which comes last, so first() below is the series.
        ASSERT_EQ(set.plots().size(), 2);
        const auto plot = set.plots().first();
        // The name ends in the number of the country, while the tooltip shows the country's name.
        // Only the end is compared; what precedes it is left open.
        EXPECT_TRUE(plot->name().endsWith("Games \u2013 iPhone \u2013 Free \u2013 840")) << plot->name().toStdString();
        EXPECT_EQ(set.plotWithName(plot->name()), plot);
        EXPECT_EQ(plot->tooltipValues(), QStringList({"C", "Games", "Free \u2013 iPhone", "United States"}));
        QStringList values;
        for (const auto& x : set.plotLabels()) {
            // The value is asked of the set, which applies the rule for zeros: rank 0 on 2 March
            // comes back as NaN, while a day without a row gives no value.
            const auto v = set.yValue(*plot, x);
            values << (!v ? "-" : (v->isNaN() ? "nan" : v->toString()));
        }
        EXPECT_EQ(values, QStringList({"-", "nan", "7", "-", "-"}));
    });
}

// Products combined by the store give what combining the products' plots gives,
// with the same totals, whichever figures the store reads for them; a rolling average keeps its plot per product (averages
// start at each product's first data) and one product keeps its own plot.
TEST_F(GraphCalculationTest, CombinedProductsEqualTheirPlotsCombined) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer("EUR");
        // The rows vary kind, figure and scope, so that summing in the store is checked for each
        // of them. The last row names a figure that does not exist: it still has to give a result,
        // and the same one both ways.
        struct Case {
            int kind;
            const char* property;
            int scope;
            Date start, end;
        } cases[] = {
            {0, "totalRevenueWithIAds", 0, pacific(2013, 2, 25), pacific(2013, 3, 14)},
            {0, "paidUnits", 1, pacific(2013, 3, 1), pacific(2013, 3, 31)},
            {0, "freeUnits", 2, pacific(2013, 1, 1), pacific(2013, 4, 30)},
            {0, "iAdRevenue", 3, pacific(2012, 1, 1), pacific(2013, 12, 31)},
            {3, "totalRevenue", 0, pacific(2013, 3, 1), pacific(2013, 3, 12)},
            {3, "paidUnits", 2, pacific(2013, 1, 1), pacific(2013, 3, 31)},
            {0, "totalRevenue", 0, pacific(2013, 3, 1), pacific(2013, 3, 12)},
            {0, "impressions", 0, pacific(2013, 3, 1), pacific(2013, 3, 12)},
            {0, "totalUnits", 1, pacific(2013, 3, 1), pacific(2013, 3, 31)},
            {0, "noSuchFigure", 0, pacific(2013, 3, 1), pacific(2013, 3, 12)},
        };
        // Between the two calls for a row only the combined name varies, so any difference in the
        // results comes from the combining. An empty name leaves one plot per product.
        const auto calculate = [&](const Case& c, const TVKProductIds& products, const QString& combinedName) {
            auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, c.kind);
            calculation.setProductIds(products);
            calculation.setPropertyToGraph(c.property);
            calculation.setDataScope(c.scope);
            calculation.setStartDate(c.start);
            calculation.setEndDate(c.end);
            calculation.setSkipEvents(true);
            calculation.setCombinedPlotName(combinedName);
            TVKPlotSet set = run(calculation);
            return std::make_tuple(set, calculation.displayRevenue(), calculation.displayUnits());
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.property) + " kind " + std::to_string(c.kind) + " scope " + std::to_string(c.scope));
            auto [perProduct, revenue, units] = calculate(c, ids({s.a, s.b, s.c}), QString());
            auto [combined, combinedRevenue, combinedUnits] = calculate(c, ids({s.a, s.b, s.c}), "Total");
            TVKPlotSet expected = perProduct.plotSetByCombiningPlotsIntoPlotNamed("Total");
            EXPECT_EQ(render(combined), render(expected));
            // render() lists values by position without their dates, so equal lines could still
            // hide shifted periods.
            EXPECT_EQ(axis(combined), axis(expected));
            EXPECT_EQ(combinedRevenue, revenue);
            EXPECT_EQ(combinedUnits, units);
        }
        auto [single, r, u] = calculate(cases[0], ids({s.a}), "Total");
        ASSERT_EQ(single.plots().size(), 1);
        EXPECT_EQ(single.plots().first()->name(), "A");
        const Case average{2, "paidUnits", 0, pacific(2013, 3, 1), pacific(2013, 3, 6)};
        // Set up by hand because calculate() sets no window length, which a rolling average needs.
        auto calculation = TVKGraphCalculation::salesCalculation(*analyzer, {}, TVKGraphCalculationRollingAverage);
        calculation.setProductIds(ids({s.a, s.b}));
        calculation.setPropertyToGraph(average.property);
        calculation.setStartDate(average.start);
        calculation.setEndDate(average.end);
        calculation.setRollingAverageScope(7);
        calculation.setCombinedPlotName("Total");
        TVKPlotSet averages = run(calculation);
        // Both plots remain although a combined name is set. A's averages count from 1 March and
        // B's from 3 March, so their divisors differ and the averages cannot be taken from one
        // summed series.
        EXPECT_EQ(averages.plots().size(), 2);
    });
}
