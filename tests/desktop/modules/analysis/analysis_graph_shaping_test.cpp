// How the Analysis tab shapes a computed plot set for its chart: the five largest
// plots and "Other" or one combined plot, the ranking plots ticked in the pane,
// weekend bands, the revenue total's fraction digits, and Pacific days named as
// Pacific days in any zone.
#include "desktop/modules/analysis/graph_loading.h"

#include "common/money/currency_converter.h"
#include "platform/foundation/number_formatter.h"
#include "platform/foundation/user_defaults.h"
#include "support/totals_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using platform::Date;
using platform::Decimal;
using testing_support::pacific;

namespace {

// Covers March 2013 with one entry per Pacific day, starting at firstDay, and gives each the same
// value. dailyValues(1, 3, 4) puts 4 on March 1, 2 and 3, so a plot's total is days × value, here
// 12.
TVKPlotValues dailyValues(int firstDay, int days, qint64 value) {
    TVKPlotValues values;
    for (int d = 0; d < days; ++d) values.insert(TVKXValue(pacific(2013, 3, firstDay + d)), Decimal::fromInt64(value));
    return values;
}

// Keeps the order of the set, so comparing the result with a list checks the drawing order as well
// as the names.
QStringList plotNames(const TVKPlotSet& set) {
    QStringList names;
    for (const auto& plot : set.plots()) names << plot->name();
    return names;
}

// Fields not set here keep the defaults of TVKAnalysisShaping. A test whose result depends on
// scope, calculation or weekend bands either sets them itself or relies on those defaults.
TVKAnalysisShaping shaping(const QString& property, bool combine = false) {
    TVKAnalysisShaping s;
    s.graphProperty = property;
    s.combineProducts = combine;
    return s;
}

// Runs the block with the process in another zone, then restores it.
template <class F>
void inZone(const char* zone, F&& block) {
    // setenv may invalidate the pointer getenv returned, so the text is copied before the zone
    // changes. Afterwards the pointer is only compared with null, which tells an unset TZ from an
    // empty one.
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    // A fatal assertion inside the block returns from the lambda only, so the zone is still
    // restored before the next test runs.
    block();
    if (saved) ::setenv("TZ", restore.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace

// Plot Pi has the value i on three days, so the totals run from 3 for P1 to 21 for P7 and no two
// plots tie for a place among the five.
TEST(AnalysisGraphShaping, SevenProductsGiveFivePlotsAndOtherOrOneCombinedPlot) {
    TVKPlotSet seven;
    for (int i = 1; i <= 7; ++i) seven.addPlot(QStringLiteral("P%1").arg(i), dailyValues(1, 3, i));

    // The plots go in smallest first and must come out largest first, with "Other" at the end
    // whatever its own total is.
    const TVKPlotSet five = tvk_shapeAnalysisPlotSet(seven, shaping("totalRevenue"));
    EXPECT_EQ(plotNames(five), (QStringList{"P7", "P6", "P5", "P4", "P3", TVKPlotSet::otherName()}));
    // "Other" holds P1 + P2 at every day.
    EXPECT_EQ(five.plots().last()->value(TVKXValue(pacific(2013, 3, 2))), Decimal::fromInt64(3));

    // Each day of the combined plot is 1 + 2 + ... + 7 = 28. Its name comes from the graph
    // property, since no single product's name would fit.
    const TVKPlotSet combined = tvk_shapeAnalysisPlotSet(seven, shaping("totalRevenue", true));
    ASSERT_EQ(plotNames(combined), QStringList{"Total Revenue"});
    EXPECT_EQ(combined.plots().first()->value(TVKXValue(pacific(2013, 3, 1))), Decimal::fromInt64(28));

    TVKPlotSet one;
    // With a single plot there is nothing to combine, so it keeps its product name even though
    // combining is on.
    one.addPlot("Solo", dailyValues(1, 3, 4));
    EXPECT_EQ(plotNames(tvk_shapeAnalysisPlotSet(one, shaping("paidSales", true))), QStringList{"Solo"});
    // The source set keeps its plots.
    EXPECT_EQ(seven.plots().size(), 7);
}

TEST(AnalysisGraphShaping, RankingGraphDrawsOnlyTickedRankingsInTheirColours) {
    TVKPlotSet rankings;
    rankings.addPlot("r-games", dailyValues(1, 4, 10));
    rankings.addPlot("r-music", dailyValues(1, 4, 20));
    rankings.addPlot("r-books", dailyValues(1, 4, 30));
    // Taken before shaping, as the reference for both checks below: leaving plots out must not
    // shorten the x axis.
    const QList<TVKXValue> labels = rankings.plotLabels();

    TVKAnalysisShaping s = shaping("rankings");
    // The second entry has no colour on purpose. Its plot must then report no colour at all
    // instead of borrowing one from its neighbour.
    s.selectedRanks = {{{"rankingId", "r-music"}, {"color", QColor(Qt::red)}}, {{"rankingId", "r-books"}}};
    const TVKPlotSet shaped = tvk_shapeAnalysisPlotSet(rankings, s);
    const QStringList names = plotNames(shaped);
    // Compared as sets, because this test does not fix the order in which ticked rankings are
    // drawn.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"r-music", "r-books"}));
    EXPECT_EQ(shaped.plotWithName("r-music")->color(), QColor(Qt::red));
    EXPECT_FALSE(shaped.plotWithName("r-books")->color().has_value());
    EXPECT_EQ(TVKPlotSet(shaped).plotLabels(), labels);

    // Nothing ticked: an empty graph over the same days.
    s.selectedRanks.clear();
    // With no plots left, the labels can't be derived from plot values, so shaping has to carry
    // the days over from the source set.
    TVKPlotSet none = tvk_shapeAnalysisPlotSet(rankings, s);
    EXPECT_TRUE(none.plots().isEmpty());
    EXPECT_EQ(none.plotLabels(), labels);
}

TEST(AnalysisGraphShaping, WeekendBandsOnlyAtTheDailyScopeAndNotUnderTrend) {
    TVKPlotSet set;
    set.addPlot("A", dailyValues(1, 7, 1));  // Friday 1 to Thursday 7 March 2013
    struct Case {
        const char* name;
        // As the case names show, scope 0 is daily, 1 weekly and 2 monthly; calculation 0 is
        // standard, 1 trend, 2 rolling average and 3 cumulative.
        int scope, calculation;
        bool highlight;
        QList<int> banded;  // days of March
    };
    const Case cases[] = {
        {"daily standard", 0, 0, true, {2, 3}},
        {"daily cumulative", 0, 3, true, {2, 3}},
        {"daily rolling average", 0, 2, true, {2, 3}},
        {"daily trend", 0, 1, true, {}},
        {"weekly", 1, 0, true, {}},
        {"monthly", 2, 0, true, {}},
        {"bands switched off", 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVKAnalysisShaping s = shaping("paidSales");
        s.dataScope = c.scope;
        s.calculation = c.calculation;
        s.highlightWeekends = c.highlight;
        const TVKPlotSet shaped = tvk_shapeAnalysisPlotSet(set, s);
        QList<int> banded;
        // A set without bands may have no test to call, so its presence is checked first. A
        // missing test and one that answers false for all seven days both count as no bands.
        for (int d = 1; d <= 7; ++d)
            if (shaped.highlightTest() && shaped.highlightTest()(TVKXValue(pacific(2013, 3, d)))) banded << d;
        EXPECT_EQ(banded, c.banded);
    }
}

TEST(AnalysisGraphShaping, PacificDaysKeepTheirWeekdayAndLabelWestOfPacific) {
    // Honolulu is behind Pacific time: a Pacific midnight is the evening before there.
    TVKPlotSet set;
    set.addPlot("A", dailyValues(1, 3, 1));
    TVKAnalysisShaping s = shaping("paidSales");
    inZone("Pacific/Honolulu", [&] {
        // Shaping, the weekend test and the labels all run inside the other zone, so a use of
        // local time in any of them shows up. Midnight on March 1 in Pacific time is 22:00 on
        // February 28 in Honolulu.
        TVKPlotSet shaped = tvk_shapeAnalysisPlotSet(set, s);
        // Saturday 2 and Sunday 3 March are the weekend, Friday 1 March is not.
        EXPECT_FALSE(shaped.highlightTest()(TVKXValue(pacific(2013, 3, 1))));
        // This is the telling day: read in local time it would be Friday evening and get no band.
        // Sunday would pass either way, as it would still read as Saturday.
        EXPECT_TRUE(shaped.highlightTest()(TVKXValue(pacific(2013, 3, 2))));
        EXPECT_TRUE(shaped.highlightTest()(TVKXValue(pacific(2013, 3, 3))));
        const QString label = shaped.formattedLabelAtIndex(0, false);
        const QString full = shaped.formattedLabelAtIndex(0, true);
        EXPECT_FALSE(label.contains("2/28")) << label.toStdString();
        EXPECT_TRUE(full.contains("Friday") && full.contains("March 1")) << full.toStdString();
    });
}

TEST(AnalysisGraphShaping, RevenueTotalDropsFractionDigitsAtZeroAndFromTen) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults"));
    // Stored in a temporary directory, so the user's own settings are neither read nor changed,
    // and written before the converter is built from them.
    defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, "USD");
    CurrencyConverter converter(nullptr, nullptr, defaults);
    struct Case {
        const char* amount;
        const char* text;
    };
    // 9.5 is below ten and keeps two digits, while 10 and 250.75 lose theirs, the latter rounding
    // up to 251. Zero is below ten too but is shown without digits.
    const Case cases[] = {{"0", "$0"}, {"9.5", "$9.50"}, {"250.75", "$251"}, {"10", "$10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(tvk_rangeRevenueString(converter, Decimal::fromString(std::string_view(c.amount))), c.text);
    }
    // No total gives an empty text, which keeps "nothing known" apart from a real zero, shown as
    // "$0".
    EXPECT_TRUE(tvk_rangeRevenueString(converter, std::nullopt).isEmpty());
}

TEST(AnalysisGraphShaping, ValueTextsFollowTheProperty) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults"));
    defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, "USD");
    auto converter = std::make_shared<const CurrencyConverter>(nullptr, nullptr, defaults);
    // The formatter is shared as const, so it is configured inside the lambda before it is handed
    // over.
    auto formatter = std::make_shared<const platform::NumberFormatter>([] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal, "en_US");
        f.setMaximumFractionDigits(0);
        return f;
    }());
    TVKPlotSet set;
    auto plot = set.addPlot("A", {{TVKXValue(Decimal::fromInt64(3)), Decimal::fromString(std::string_view("1234.6"))},
                                  {TVKXValue(Decimal::fromInt64(4)), Decimal::fromString(std::string_view("7.25"))}});

    // The axis text follows the same rule as the range total: 1234.6 loses its digits and 7.25
    // keeps them. The detail text keeps the cents of the larger amount as well.
    tvk_setAnalysisValueTexts(set, "totalRevenue", 1, 0, converter, formatter);
    EXPECT_EQ(set.formattedYValue(*plot, TVKXValue(Decimal::fromInt64(3))), "$1,235");
    EXPECT_EQ(set.formattedYValue(*plot, TVKXValue(Decimal::fromInt64(4))), "$7.25");
    EXPECT_EQ(set.formattedYDetailValue(*plot, TVKXValue(Decimal::fromInt64(3))), "$1,234.60");
    EXPECT_EQ(set.formatValue(TVKXValue(Decimal::fromInt64(3)), false), "3 days");

    // Setting the texts again on the same set replaces the earlier ones: the same 1234.6 now goes
    // through the plain formatter, without a currency sign.
    tvk_setAnalysisValueTexts(set, "paidSales", 0, 0, converter, formatter);
    EXPECT_EQ(set.formattedYValue(*plot, TVKXValue(Decimal::fromInt64(3))), "1,235");
    EXPECT_EQ(set.formatValue(TVKXValue(Decimal::fromInt64(3)), false), "3");

    // The texts do not keep the converter alive.
    converter.reset();
    // The pointer passed here is null after the reset. Revenue then falls back to the bare number:
    // no currency sign, and not the formatter's text either, which would round 7.25 to 7.
    tvk_setAnalysisValueTexts(set, "totalRevenue", 0, 0, converter, formatter);
    EXPECT_EQ(set.formattedYValue(*plot, TVKXValue(Decimal::fromInt64(4))), "7.25");
}
