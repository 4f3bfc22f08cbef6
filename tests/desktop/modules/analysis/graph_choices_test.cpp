// The Analysis tab's choices: the offered properties, calculations and presets, the
// forced scope and chart, trend in and out, the rolling average carried across
// scopes, and the saved state restored and corrected.
#include "desktop/modules/analysis/graph_choices.h"

#include "common/catalogue/store_front.h"
#include "common/document/document_settings.h"
#include "platform/foundation/user_defaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reduces the choice items to their titles, in order, so that a whole list can be compared at
// once.
QStringList names(const QList<QVariantMap>& items) {
    QStringList out;
    for (const auto& item : items) out << item.value("name").toString();
    return out;
}

// The six extra properties come only with iAd data. An unknown property does not fail: its title
// is empty and its data property falls back to "units".
TEST(GraphChoices, PropertiesOfferedWithAndWithoutIAdData) {
    EXPECT_EQ(KXGraphChoices::graphProperties(false).size(), 12);
    EXPECT_EQ(KXGraphChoices::graphProperties(true).size(), 18);
    EXPECT_FALSE(KXGraphChoices::graphProperties(false).contains("iAdRevenue"));
    EXPECT_EQ(KXGraphChoices::graphProperties(true).last(), "rankings");
    EXPECT_EQ(KXGraphChoices::titleForGraphProperty("promoCodes"), "Promo Codes");
    EXPECT_EQ(KXGraphChoices::dataPropertyForGraphProperty("totalRevenue"), "totalRevenueWithIAds");
    EXPECT_EQ(KXGraphChoices::titleForGraphProperty("nonsense"), "");
    EXPECT_EQ(KXGraphChoices::dataPropertyForGraphProperty("nonsense"), "units");
}

// Each case starts from scope 2 and chart 2, values that a restricted property has to change. The
// two are corrected at different moments: the scope is expected to be 0 right after
// setGraphProperty(), while the chart is looked at only after validateSelection().
TEST(GraphChoices, ForcedScopeAndChartPerProperty) {
    const struct {
        const char* property;
        bool scopes, countries, bar, line, area;
        QStringList calculations;  // at the daily scope
    } cases[] = {
        {"rankings", false, true, false, true, false, {"Standard"}},
        {"iAdECPM",
         false,
         false,
         false,
         true,
         false,
         {"Standard", "Cumulative", "Rolling Average \u2013 7 Days", "Rolling Average \u2013 15 Days",
          "Rolling Average \u2013 30 Days"}},
        {"iAdFillRate", false, false, false, true, false, {}},
        {"iAdClickThroughRate", false, false, false, true, false, {}},
        {"totalSales", true, false, true, true, true, {}},
    };
    for (const auto& c : cases) {
        KXGraphChoices choices;
        choices.iAdAvailable = true;
        choices.selectedReportTypeIndex = 2;
        choices.chartIndex = 2;
        choices.setGraphProperty(c.property);
        EXPECT_EQ(choices.canSelectScopes(), c.scopes) << c.property;
        EXPECT_EQ(choices.selectedReportTypeIndex, c.scopes ? 2 : 0) << c.property;
        EXPECT_EQ(choices.canSelectCountries(), c.countries) << c.property;
        EXPECT_EQ(KXGraphChoices::chartTypeSupportsGraphProperty(0, c.property), c.bar) << c.property;
        EXPECT_EQ(KXGraphChoices::chartTypeSupportsGraphProperty(1, c.property), c.line) << c.property;
        EXPECT_EQ(KXGraphChoices::chartTypeSupportsGraphProperty(2, c.property), c.area) << c.property;
        choices.validateSelection();
        // Chart 2, the area chart, stays where the property allows it; otherwise the choice falls
        // to 1, the line chart, which all the properties in the table support.
        EXPECT_EQ(choices.chartIndex, c.area ? 2 : 1) << c.property;
        // An empty list in the table means that the calculations are not compared for that
        // property, not that it offers none.
        if (!c.calculations.isEmpty()) {
            EXPECT_EQ(names(choices.calculationItems()), c.calculations) << c.property;
        }
    }
}

// The averages are counted in the unit of the scope: days for 0, weeks for 1 and years for 3.
// Comparing the full lists also proves that Trend is absent from them.
TEST(GraphChoices, CalculationListsPerScopeNeverOfferTrend) {
    const struct {
        qint64 scope;
        QStringList names;
    } cases[] = {
        {0,
         {"Standard", "Cumulative", "Rolling Average \u2013 7 Days", "Rolling Average \u2013 15 Days",
          "Rolling Average \u2013 30 Days"}},
        {1,
         {"Standard", "Cumulative", "Rolling Average \u2013 4 Weeks", "Rolling Average \u2013 12 Weeks",
          "Rolling Average \u2013 24 Weeks", "Rolling Average \u2013 52 Weeks"}},
        {3,
         {"Standard", "Cumulative", "Rolling Average \u2013 2 Years", "Rolling Average \u2013 3 Years",
          "Rolling Average \u2013 5 Years"}},
    };
    for (const auto& c : cases) {
        KXGraphChoices choices;
        choices.selectedReportTypeIndex = c.scope;
        EXPECT_EQ(names(choices.calculationItems()), c.names) << c.scope;
    }
}

// Trend is picked as a report type but stored as a calculation at the daily scope: choosing it
// from scope 2 gives scope 0 with calculation 1. While it is on, dates cannot be selected and
// there are no presets. Choosing the weekly item must therefore set both the scope to 1 and the
// calculation back to 0.
TEST(GraphChoices, TrendComesAndGoesWithTheReportType) {
    KXGraphChoices choices;
    choices.selectedReportTypeIndex = 2;
    choices.chooseReportTypeItem(KXGraphChoices::reportTypeItems().last());
    EXPECT_EQ(choices.selectedReportTypeIndex, 0);
    EXPECT_EQ(choices.graphCalculationTitle(), "Trend");
    EXPECT_EQ(choices.selectedReportTypeTitle(), "Trend");
    EXPECT_FALSE(choices.canSelectDates());
    EXPECT_TRUE(choices.presetsForPresetPicker().isEmpty());
    choices.chooseReportTypeItem(KXGraphChoices::reportTypeItems().at(1));
    EXPECT_EQ(choices.graphCalculation, 0);
    EXPECT_EQ(choices.selectedReportTypeTitle(), "Weekly Reports");
    EXPECT_EQ(choices.presetsForPresetPicker(), (QList<qint32>{4, 6, 7, 8, 1}));

    // A saved weekly trend turns standard at the next update.
    choices.graphCalculation = 1;
    // Trend belongs to the daily scope, and the scope is still 1 here, so the calculation is put
    // back to 0 and the return value reports the correction.
    EXPECT_TRUE(choices.validateSelection());
    EXPECT_EQ(choices.graphCalculation, 0);
}

TEST(GraphChoices, RollingAverageFollowsTheScope) {
    KXGraphChoices choices;
    // Item 4 of the daily list is the 30-day average: calculation 2 with an average scope of 30.
    choices.chooseCalculationItem(choices.calculationItems().at(4));
    EXPECT_EQ(choices.graphCalculation, 2);
    EXPECT_EQ(choices.rollingAverageScope, 30);
    choices.selectedReportTypeIndex = 2;
    // The monthly scope does not keep the 30: the average becomes 3, shown as 3 Months, and the
    // calculation remains a rolling average.
    choices.validateSelection();
    EXPECT_EQ(choices.rollingAverageScope, 3);
    EXPECT_EQ(choices.graphCalculationTitle(), "Rolling Average \u2013 3 Months");
    choices.chooseCalculationItem(choices.calculationItems().first());
    // Standard has no averaging window, so the number is cleared and not left at 3.
    EXPECT_EQ(choices.rollingAverageScope, 0);
}

// The order of each list counts, as it is compared whole. A scope that does not exist, such as 7,
// gives no presets, and a title that matches no preset gives 0, a number that neither list
// contains.
TEST(GraphChoices, PresetButtons) {
    EXPECT_EQ(KXGraphChoices::presetsForDataScope(0, 0), (QList<qint32>{2, 3, 4, 6, 7, 8, 1}));
    EXPECT_EQ(KXGraphChoices::presetsForDataScope(3, 0), (QList<qint32>{8, 9, 10, 1}));
    EXPECT_TRUE(KXGraphChoices::presetsForDataScope(7, 0).isEmpty());
    EXPECT_EQ(KXGraphChoices::presetForTitle("5 Years"), 10);
    EXPECT_EQ(KXGraphChoices::presetForTitle("This Year"), 0);
}

// The three parts share one settings object and must stay in this order: fresh reads it while
// nothing has been saved, restored reads what chosen wrote, and the last part overwrites only the
// store front.
TEST(GraphChoices, SavedStateIsRestoredAsItWas) {
    QTemporaryDir folder;
    platform::UserDefaults defaults(folder.filePath("defaults.conf"));
    TVKDocumentSettings settings(defaults);

    KXGraphChoices fresh;
    fresh.restoreFiltersFromDefaults(settings);
    EXPECT_EQ(fresh.graphProperty, "totalRevenue");
    ASSERT_NE(fresh.storeFront, nullptr);
    EXPECT_EQ(fresh.storeFront->countryCode(), "US");

    KXGraphChoices chosen;
    chosen.iAdAvailable = true;
    chosen.setGraphProperty("paidSales");
    chosen.selectedReportTypeIndex = 1;
    // An item written by hand in the form calculationItems() gives. The 12 fits the weekly scope
    // set just before, whose list has an average of 12 weeks.
    chosen.chooseCalculationItem({{"graphCalculation", 2}, {"averageScope", 12}});
    chosen.chartIndex = 2;
    chosen.storeFront = StoreFront::storeFrontForCountryCode("DE");
    chosen.saveFilters(settings);
    // A new object, so the values checked can only have come from the settings.
    KXGraphChoices restored;
    restored.restoreFiltersFromDefaults(settings);
    EXPECT_EQ(restored.graphProperty, "paidSales");
    EXPECT_EQ(restored.selectedReportTypeIndex, 1);
    EXPECT_EQ(restored.graphCalculation, 2);
    EXPECT_EQ(restored.rollingAverageScope, 12);
    EXPECT_EQ(restored.chartIndex, 2);
    // Compares the store front objects themselves, not their country codes.
    EXPECT_EQ(restored.storeFront, chosen.storeFront);

    // A saved code that matches no store front leaves none selected and replaces the DE restored
    // before. This differs from a code that was never saved, which gives US.
    settings.setObject("ZZ", TVKDocumentSettings::kProductDashboardStoreFrontKey);
    restored.restoreFiltersFromDefaults(settings);
    EXPECT_EQ(restored.storeFront, nullptr);
}

}  // namespace
