// The Analysis tab over the shared analytics sample store: what it draws equals the
// analytics layer's plot set for the same choices (read back from the graph's data
// source), in-app purchases added into their apps, the forced scope and chart of the
// ranking and averaged properties, "Trend" from the report types, a burst of range
// changes, and an empty group.
#include "analysis_tab_store.h"
#include "graph_waits.h"

#include "desktop/graphs/line_graph_view_controller.h"
#include "desktop/graphs/legend_view.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/shell/app_services.h"

#include "common/catalogue/store_front.h"
#include "common/document/data_model.h"
#include "common/document/document_settings.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "platform/foundation/user_defaults.h"
#include "platform/plot/scatter_plot.h"
#include "platform/plot/xy_graph.h"
#include "support/totals_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using analysis_tab_test::PlottedValues;
using platform::Date;
using platform::store::ObjectId;
using testing_support::pacific;

namespace {

// Gives each test its own sample store and a live tab over it. A test changes a choice, lets the
// graphs settle, then reads the choices, the chart or the plotted values. The order of the members
// matters: they are destroyed from the last to the first, so the store outlives the context, the
// services and the tab that use it.
class AnalysisTab : public ::testing::Test {
protected:
    void SetUp() override {
        // The tab gets a child context of the store's root, and group() looks its products up in
        // the same one.
        window = tvk_mainThreadChildContext(store.root());
        services.dataModel = std::make_shared<TVKDataModel>(store.root());
        services.defaults = &store.defaults();
        tab = std::make_unique<KXProductDashboardViewController>(&services, window);
        // The view is really shown, because isVisible() is false for any widget whose window is
        // hidden and several tests rely on it.
        QWidget* view = tab->view();
        view->resize(900, 560);
        view->show();
    }
    void TearDown() override {
        // The tab goes first, then the events still queued run while the store and the context
        // exist.
        tab.reset();
        QApplication::processEvents();
    }

    // Builds the group from the window context's own objects, in the order of the ids. An empty
    // list gives a group without products.
    std::shared_ptr<ProductGroup> group(const QList<ObjectId>& ids) {
        ProductGroup::ProductList products;
        for (const auto& id : ids) products << std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(window, id));
        return ProductGroup::productGroupWithProducts(products);
    }
    // Waits for a new graph, then until no other follows for a moment.
    void settle() {
        analysis_test::settleGraphs([&] { return tab->graphCount(); });
    }
    void showGroup(const QList<ObjectId>& ids) {
        tab->setProductGroup(group(ids));
        settle();
    }
    void showRange(const Date& start, const Date& end) {
        tab->setStartDateEndDate(start, end);
        settle();
    }
    // The line graph's values as its plots read them from the graph's data source.
    PlottedValues plotted() {
        PlottedValues out;
        TVKLineGraphViewController* chart = tab->lineGraph();
        TVKPlotSet* set = chart->plotSet();
        // Nothing drawn yet reads as an empty map, so a test that compares should first know that
        // values are expected.
        if (!set || !chart->graph()) return out;
        for (const auto& plot : set->plots()) {
            auto* graphPlot = chart->graph()->plotWithIdentifier(plot->identifier());
            // A plot of the set that the graph does not show is left out, so it appears as a
            // missing name in the comparison.
            if (!graphPlot) continue;
            const qsizetype records = chart->numberOfRecordsForPlot(*graphPlot);
            for (qsizetype i = 0; i < records; ++i) {
                // The x value comes from the plot set and the y value from the chart's data
                // source, at the same record index. A mismatch between the two therefore shows up
                // as a wrong value under a date.
                const TVKXValue x = set->xValueForPlot(*plot, i);
                const double key = x.isDate() ? x.date().referenceSeconds() : x.number().toDouble();
                out[plot->name()][key] = chart->numberForPlot(*graphPlot, platform::plot::ScatterPlot::FieldY, i);
            }
        }
        return out;
    }
    // Describes to the analytics layer the choices a test has made in the tab. The dates are read
    // from the tab at the time of the call, so call this only once the range has settled. In-app
    // purchases stay separate, and events are skipped since only plot values are compared.
    TVKAnalysisGraphRequest request(const QString& summaryKey, int calculation, int scope, quint64 rolling,
                                    const QList<ObjectId>& ids) const {
        TVKAnalysisGraphRequest r;
        r.summaryKey = summaryKey;
        r.calculation = calculation;
        r.dataScope = scope;
        r.rollingAverageScope = rolling;
        r.productIds = ids;
        r.sumInAppPurchases = false;
        r.skipEvents = true;
        const auto calendar = tvk_pacificUSCalendar();
        // The range is widened to whole Pacific days: from the start of the first day to the end
        // of the last.
        r.startDate = tvk_dateForStartOfDayWithDate(calendar, tab->startDate());
        r.endDate = tvk_dateForEndOfDayWithDate(calendar, tab->endDate());
        return r;
    }

    analysis_tab_test::SampleStore store;
    ManagedObjectContextPtr window;
    AppServices services;
    std::unique_ptr<KXProductDashboardViewController> tab;
};

// Sets each combination of choices in the tab and compares the drawn values with the analytics
// layer's for the same request. The three products differ in their data: sales on ten days, ad
// days only, and D with sales on six.
TEST_F(AnalysisTab, DrawsTheAnalyticsPlotSetOfTheSameChoices) {
    const ObjectId d = store.addProduct("D", 6, 5);
    showGroup({store.a, store.b, d});
    // Index 1 is the line graph, the chart plotted() reads.
    tab->setChartIndex(1);
    showRange(pacific(2013, 3, 1), pacific(2013, 3, 10));
    // Shows that the tab took the range as given; the requests below are built from its dates.
    ASSERT_EQ(tab->startDate(), pacific(2013, 3, 1));

    // Holds each choice twice: as the tab is told it (property, calculationItem) and as the
    // request states it (summaryKey, calculation, rolling). The rolling average, for example, is
    // chosen as calculation 2 with averageScope 7 and requested as calculation 2 with rolling 7.
    // The scope serves both sides.
    struct Case {
        const char* name;
        QString property, summaryKey;
        QVariantMap calculationItem;
        int scope;
        int calculation;
        quint64 rolling;
    };
    const Case cases[] = {
        {"total revenue", "totalRevenue", "totalRevenueWithIAds", {{"graphCalculation", 0}}, 0, 0, 0},
        {"paid units", "paidSales", "paidUnits", {{"graphCalculation", 0}}, 0, 0, 0},
        {"cumulative", "paidSales", "paidUnits", {{"graphCalculation", 3}}, 0, 3, 0},
        {"rolling average", "paidSales", "paidUnits", {{"graphCalculation", 2}, {"averageScope", 7}}, 0, 2, 7},
        {"weekly", "paidSales", "paidUnits", {{"graphCalculation", 0}}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab->chooseProperty(c.property);
        settle();
        // The report type carries over from one case to the next, so it is chosen only when it
        // differs. Only the last case asks for a scope other than 0.
        if (tab->choices().selectedReportTypeIndex != c.scope) {
            tab->chooseReportTypeItem({{"index", c.scope}});
            settle();
        }
        tab->chooseCalculationItem(c.calculationItem);
        settle();
        const PlottedValues expected =
            store.expected(request(c.summaryKey, c.calculation, c.scope, c.rolling, {store.a, store.b, d}));
        // Two empty maps would be equal, so the comparison means something only when values are
        // expected.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(plotted(), expected);
    }
}

// Checks both ways of showing purchases. With two apps each one's purchases are added to it: 1 +
// 10 = 11 for One and 2 + 20 = 22 for Two. With a single app they become plots of their own, and
// Solo keeps its 3 units instead of 3 + 3 * 7 = 24.
TEST_F(AnalysisTab, InAppPurchasesAreAddedIntoTheirAppsOnlyWhenSeveralAppsAreShown) {
    const ObjectId one = store.addProduct("One", 3, 1);
    store.addProduct("One Coins", 3, 10, one);
    const ObjectId two = store.addProduct("Two", 3, 2);
    store.addProduct("Two Coins", 3, 20, two);
    const ObjectId solo = store.addProduct("Solo", 3, 3);
    for (const char* name : {"Solo Gems", "Solo Gold", "Solo Keys"}) store.addProduct(name, 3, 7, solo);
    // Runs what the saves may have queued before the products are looked up in the window context.
    QApplication::processEvents();

    tab->setChartIndex(1);
    showGroup({one, two});
    showRange(pacific(2013, 3, 1), pacific(2013, 3, 3));
    tab->chooseProperty("totalSales");
    settle();
    PlottedValues values = plotted();
    // The names are compared as a whole, so a purchase drawn beside its app would fail here even
    // if the sums were right.
    EXPECT_EQ(values.keys(), (QStringList{"One", "Two"}));
    EXPECT_EQ(values.value("One").value(pacific(2013, 3, 2).referenceSeconds()), 11);
    EXPECT_EQ(values.value("Two").value(pacific(2013, 3, 2).referenceSeconds()), 22);

    tab->setProductGroup(group({solo}));
    settle();
    values = plotted();
    EXPECT_EQ(values.keys(), (QStringList{"Solo", "Solo Gems", "Solo Gold", "Solo Keys"}));
    EXPECT_EQ(values.value("Solo").value(pacific(2013, 3, 2).referenceSeconds()), 3);
}

TEST_F(AnalysisTab, RankingAndAveragedPropertiesForceTheDailyScopeAndTheLineGraph) {
    showGroup({store.a});
    for (const char* property : {"rankings", "iAdECPM", "iAdFillRate", "iAdClickThroughRate"}) {
        SCOPED_TRACE(property);
        // Every pass starts again from a plain property with the weekly scope and chart 0.
        // Otherwise the second property would find scope 0 and chart 1 left by the first, and pass
        // without forcing anything.
        tab->chooseProperty("paidSales");
        settle();
        tab->chooseReportTypeItem({{"index", 1}});
        settle();
        tab->setChartIndex(0);
        ASSERT_EQ(tab->choices().selectedReportTypeIndex, 1);

        tab->chooseProperty(property);
        settle();
        EXPECT_EQ(tab->choices().graphProperty, property);
        EXPECT_EQ(tab->choices().selectedReportTypeIndex, 0);
        EXPECT_EQ(tab->choices().chartIndex, 1);
        EXPECT_EQ(tab->currentChart(), tab->lineGraph());
        // The legend and the ranking pane take turns: rankings show the pane, the three ad
        // properties the legend.
        EXPECT_EQ(tab->lineGraph()->legendView()->isVisible(), QString(property) != "rankings");
        EXPECT_EQ(tab->rankingPaneSlot()->isVisible(), QString(property) == "rankings");
        // Only the ranking graph has a store front to choose ("US" when none is saved).
        EXPECT_EQ(tab->controls()->storeFrontButton()->isVisibleTo(tab->controls()), QString(property) == "rankings");
        // A store front has to be set for the ad properties too, although its button is hidden
        // then; the next line reads its name.
        ASSERT_TRUE(tab->choices().storeFront);
        EXPECT_EQ(tab->controls()->storeFrontButton()->text(), tab->choices().storeFront->name());
    }
}

// Folds and unfolds the section three ways: by mouse, by the accessible press action, and by
// choosing the ranking graph. Heights are polled because the section moves with an animation.
TEST_F(AnalysisTab, TheEventsSectionFoldsByItsTriangleAndForTheRankingGraph) {
    showGroup({store.a});
    tab->chooseProperty("totalRevenue");
    settle();
    ProductEventsSection* events = tab->eventsSection();
    ASSERT_TRUE(events->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events->isAnimating(); }, 5000));
    // Measured only once the section is at rest, since every later unfolding has to come back to
    // exactly this height.
    const int open = events->height();
    EXPECT_GT(open, SilkHeaderView::kBandHeight + 3 * ProductEventsSection::kRowHeight);  // rows to see, not one
    // A click while the section moves is ignored: each waits for the last move's end.
    const auto clickTriangle = [&] {
        // A failed ASSERT leaves only this lambda, not the test; the click is then skipped and the
        // height check after the call fails as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !events->isAnimating(); }, 5000));
        QTest::mouseClick(events, Qt::LeftButton, {}, events->chevronRect().center().toPoint());
    };
    clickTriangle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return events->height() == SilkHeaderView::kBandHeight; }, 5000));
    clickTriangle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return events->height() == open; }, 5000));
    // A screen reader hears the title and folds the section as the triangle does.
    QAccessibleInterface* section = QAccessible::queryAccessibleInterface(events);
    ASSERT_TRUE(section && section->actionInterface());
    EXPECT_EQ(section->text(QAccessible::Name), "Events");
    EXPECT_EQ(section->text(QAccessible::Value), events->title());
    // The press action waits for the end of the last move, as the clicks do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events->isAnimating(); }, 5000));
    section->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events->height() == SilkHeaderView::kBandHeight; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events->isAnimating(); }, 5000));
    section->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events->height() == open; }, 5000));

    // The section is open again at this point, so the fold that follows comes from the property
    // alone. The collapsed state is read at once, the height only when the animation gets there.
    tab->chooseProperty("rankings");
    settle();
    EXPECT_TRUE(events->collapsed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events->height() == SilkHeaderView::kBandHeight; }, 5000));
}

// Shows a group with ad data first, so that an ad property can be chosen, then swaps in product C,
// which has none. The property list shrinks from 18 to 12 entries, and the chosen property, no
// longer on offer, gives way to total revenue.
TEST_F(AnalysisTab, AnIAdPropertyFallsBackToTotalRevenueForAGroupWithoutAdData) {
    showGroup({store.a});
    tab->chooseProperty("iAdImpressions");
    settle();
    EXPECT_TRUE(tab->choices().iAdAvailable);
    EXPECT_EQ(tab->choices().propertyItems().size(), 18);

    tab->setProductGroup(group({store.c}));
    settle();
    // Waited for rather than read at once, so the fallback may also come after the graph has
    // settled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab->choices().graphProperty == "totalRevenue"; }, 5000));
    EXPECT_FALSE(tab->choices().iAdAvailable);
    EXPECT_EQ(tab->choices().propertyItems().size(), 12);
}

// Trend is picked in the report type list but is also a calculation, so both titles have to read
// "Trend". While it is shown there is no range to choose, hence no date selection and no preset
// buttons.
TEST_F(AnalysisTab, TrendIsChosenWithTheReportTypeAndLeftByAnotherReportType) {
    showGroup({store.a});
    // Trend's index is a string, where the other report types have numbers.
    tab->chooseReportTypeItem({{"index", "trend"}});
    settle();
    EXPECT_EQ(tab->choices().graphCalculationTitle(), "Trend");
    EXPECT_EQ(tab->choices().selectedReportTypeTitle(), "Trend");
    EXPECT_FALSE(tab->dateSelectionView()->isVisible());
    EXPECT_TRUE(tab->presetButtons().isEmpty());
    ASSERT_TRUE(tab->lastPlotSet());
    // Trend x values are numbers of days.
    TVKPlotSet* shown = tab->currentChart()->plotSet();
    ASSERT_TRUE(shown && !shown->plots().isEmpty());
    EXPECT_TRUE(shown->formattedLabelAtIndex(0, false).endsWith(" days"));

    // Leaving by a numbered report type has to reset the calculation to 0 as well, and bring back
    // the date selection and its five presets.
    tab->chooseReportTypeItem({{"index", 1}});
    settle();
    EXPECT_EQ(tab->choices().graphCalculation, 0);
    EXPECT_EQ(tab->choices().selectedReportTypeIndex, 1);
    EXPECT_TRUE(tab->dateSelectionView()->isVisible());
    EXPECT_EQ(tab->presetButtons().size(), 5);
}

TEST_F(AnalysisTab, SavedChoicesAreRestoredAndCorrectedAtTheNextUpdate) {
    // Trend saved with the weekly scope (no such pair is offered), a bar chart of rankings.
    store.defaults().setValue(TVKDocumentSettings::kProductDashboardGraphCalculationKey, 1);
    // The tab was already built in SetUp, so the saved values can take effect only if they are
    // read later, here when the group is shown.
    store.defaults().setValue(TVKDocumentSettings::kProductDashboardDataScopeCalculationKey, 1);
    store.defaults().setValue(TVKDocumentSettings::kProductDashboardStoreFrontKey, "XX");
    showGroup({store.a});
    // Of the pair that does not go together the scope is kept and the calculation gives way.
    EXPECT_EQ(tab->choices().graphCalculation, 0);
    EXPECT_EQ(tab->choices().selectedReportTypeIndex, 1);
    EXPECT_EQ(tab->choices().storeFront, nullptr);  // a code no store front has

    // A rolling average of 30 days becomes one of 3 months at the monthly scope.
    tab->chooseReportTypeItem({{"index", 0}});
    settle();
    tab->chooseCalculationItem({{"graphCalculation", 2}, {"averageScope", 30}});
    settle();
    EXPECT_EQ(tab->choices().graphCalculationTitle(), "Rolling Average \u2013 30 Days");
    tab->chooseReportTypeItem({{"index", 2}});
    settle();
    // The calculation itself survives the change of scope; only its window is replaced, 30 giving
    // way to 3.
    EXPECT_EQ(tab->choices().graphCalculation, 2);
    EXPECT_EQ(tab->choices().rollingAverageScope, 3);
}

// Sets five ranges without waiting in between and records the span of every graph the tab applies.
// More than one graph may be applied, but each has to show the last range.
TEST_F(AnalysisTab, ABurstOfRangeChangesEndsWithTheLastRangesGraphAndAppliesNoEarlierOne) {
    showGroup({store.a});
    QList<std::pair<Date, Date>> applied;
    QObject::connect(tab.get(), &KXProductDashboardViewController::graphApplied, [&] {
        // A missing plot set or an empty axis is recorded as null dates, which then fail the
        // comparison below instead of going unnoticed.
        const QList<TVKXValue> xs = tab->lastPlotSet() ? tab->lastPlotSet()->sortedXAxis() : QList<TVKXValue>();
        applied.append({xs.isEmpty() ? Date() : xs.first().date(), xs.isEmpty() ? Date() : xs.last().date()});
    });
    // The ranges are three days long and overlap, from March 1-3 up to March 5-7. A graph of an
    // earlier one would give itself away by its first date.
    for (int first = 1; first <= 5; ++first) tab->setStartDateEndDate(pacific(2013, 3, first), pacific(2013, 3, first + 2));
    settle();
    // Without this the loop would pass when no graph had been applied at all.
    ASSERT_FALSE(applied.isEmpty());
    for (const auto& range : applied) {
        EXPECT_EQ(range.first, pacific(2013, 3, 5));
        EXPECT_EQ(range.second, pacific(2013, 3, 7));
    }
}

// A group without products still has to end in a graph: a plot set exists, with at most one plot
// drawn from it, and the smallest and largest dates are the same.
TEST_F(AnalysisTab, AnEmptyGroupGraphsNoProductsBetweenTodayAndToday) {
    tab->setProductGroup(group({}));
    settle();
    EXPECT_EQ(tab->minDate(), tab->maxDate());
    EXPECT_FALSE(tab->choices().iAdAvailable);
    EXPECT_FALSE(tab->showEvents());
    ASSERT_TRUE(tab->lastPlotSet());
    EXPECT_TRUE(plotted().isEmpty() || plotted().size() <= 1);
}

// Holds up the data queue to make the loading state last long enough to be seen, then releases it
// and checks that the state ends with the new graph.
TEST_F(AnalysisTab, AGraphThatTakesAMomentIsDimmedUnderABusyIndicatorUntilItIsDrawn) {
    showGroup({store.a});
    QWidget* overlay = tab->loadingOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(tab->isLoadingGraph());
    EXPECT_FALSE(overlay->isVisible());

    // The data queue busy with other work: the new range's graph waits behind it.
    analysis_test::BusyDataQueue busy(*services.dataModel);
    // Compared below to tell the old graph from the new one: the same count means nothing new was
    // drawn, a higher one that the graph arrived.
    const int before = tab->graphCount();
    QAbstractButton* all = nullptr;
    for (QAbstractButton* button : tab->presetButtons())
        if (button->text() == QLatin1String("All")) all = button;
    ASSERT_TRUE(all);
    all->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible(); }, 10000)) << "no sign that the graph loads";
    EXPECT_TRUE(tab->isLoadingGraph());
    // The overlay is up while the old graph is still the current one, so it dims a chart that
    // stays in place.
    EXPECT_EQ(tab->graphCount(), before);
    EXPECT_TRUE(overlay->geometry().contains(tab->currentChart()->view()->geometry()));

    // The release has to come before the wait, because the new graph cannot be computed while the
    // queue is held.
    busy.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->graphCount() > before; }, 10000));
    // Read without waiting: by the time the count has risen, the loading state must already be
    // over.
    EXPECT_FALSE(tab->isLoadingGraph());
    EXPECT_FALSE(overlay->isVisible());
}

// Goes from Daily to each longer report type and back. The product's daily reports lie far in the
// past, so a range taken from today's date would show at once.
TEST_F(AnalysisTab, ReportTypesKeepTheRangeOfTheDataAndLabelTheirOwnUnits) {
    // Only daily reports (as a folder of daily downloads has): the weeks, months and
    // years are the data's, never today's, and back at Daily the range is not one day.
    const ObjectId d = store.addProduct("D", 10, 5);
    showGroup({d});
    showRange(pacific(2013, 3, 1), pacific(2013, 3, 10));
    const QString day = tab->currentChart()->plotSet()->formattedLabelAtIndex(0, false);

    struct Case {
        int scope;
        const char* label;  // of the first x value
    };
    // March 1, 2013 is a Friday, so its week begins on Monday, February 25, before the first
    // report.
    const Case cases[] = {{1, "Week of Feb 25"}, {2, "Mar 2013"}, {3, "2013"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        tab->chooseReportTypeItem({{"index", c.scope}});
        settle();
        // The bounds are loose because a longer unit may widen the range to whole weeks, months or
        // years. The end must still fall before 2014, which leaves room for all of 2013 but not
        // for today.
        EXPECT_LE(tab->startDate(), pacific(2013, 3, 1));
        EXPECT_GE(tab->endDate(), pacific(2013, 3, 10));
        EXPECT_LT(tab->endDate(), pacific(2014, 1, 1)) << "the range ran to today";
        TVKPlotSet* set = tab->currentChart()->plotSet();
        ASSERT_TRUE(set && !set->plotLabels().isEmpty());
        EXPECT_EQ(set->formattedLabelAtIndex(0, false), c.label);

        // Returning to Daily checks the way back too, and makes every scope start from the same
        // report type.
        tab->chooseReportTypeItem({{"index", 0}});
        settle();
        EXPECT_LE(tab->startDate(), pacific(2013, 3, 1));
        EXPECT_GE(tab->endDate(), pacific(2013, 3, 10));
        EXPECT_EQ(tab->currentChart()->plotSet()->formattedLabelAtIndex(0, false).size() > 0, true);
    }
    tab->chooseReportTypeItem({{"index", QStringLiteral("trend")}});
    settle();
    tab->chooseReportTypeItem({{"index", 0}});
    settle();
    // The two dates have to lie more than 172800 seconds, or two days, apart.
    EXPECT_GT(tab->endDate().referenceSeconds() - tab->startDate().referenceSeconds(), 2 * 86400.0)
        << "one day left selected after Trend";
    EXPECT_FALSE(day.isEmpty());
}

TEST_F(AnalysisTab, WeeksMonthsAndYearsWithoutReportsOfTheirOwnAddUpTheirDays) {
    // Daily reports only (March 1-10 2013, 5 units and $5 a day): every report type
    // shows the product by name with the units and revenue of the days in its range,
    // as its totals say (not an unnamed plot of 0 under "$0 0").
    const ObjectId d = store.addProduct("D", 10, 5);
    tab->setChartIndex(1);
    showGroup({d});
    showRange(pacific(2013, 3, 1), pacific(2013, 3, 10));
    // Scope 0 is the daily view itself; the other three have no reports of their own and must be
    // summed from the days.
    for (int scope : {0, 1, 2, 3}) {
        SCOPED_TRACE(scope);
        tab->chooseReportTypeItem({{"index", scope}});
        settle();
        const PlottedValues values = plotted();
        // Exactly one plot, under the product's name; an extra or unnamed one fails here.
        ASSERT_EQ(values.keys(), QStringList{"D"});
        double sum = 0;
        for (double v : values.value("D")) sum += v;
        // At least one day's 5 units. The full sum is not fixed, as the range may change with the
        // scope; it is checked against the tab's own totals instead.
        EXPECT_GE(sum, 5);
        // addProduct() stores the same number as units and as dollars, so one sum checks both
        // totals: ten days of 5 give 50 units and "$50".
        EXPECT_EQ(tab->displayedRangeRevenueString(), QStringLiteral("$%1").arg(sum));
        ASSERT_TRUE(tab->displayedRangeUnits());
        EXPECT_EQ(tab->displayedRangeUnits()->toDouble(), sum);
    }
}

// Checks what a screen reader is told: the name of each button follows the current choice, while
// the description says what the button chooses.
TEST_F(AnalysisTab, GraphChoicesReadAsTheChoiceTheyShowAndDescribeWhatTheyChoose) {
    showGroup({store.a});
    tab->chooseProperty("paidSales");
    settle();
    // Returns name and description, or an empty list for a button without an accessible interface,
    // so that the comparison fails instead of the test crashing.
    const auto read = [](QAbstractButton* button) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        return face ? QStringList{face->text(QAccessible::Name), face->text(QAccessible::Description)} : QStringList();
    };
    TVKGraphChoiceControls* controls = tab->controls();
    EXPECT_EQ(read(controls->propertyButton()), (QStringList{"Paid Sales", "Graph Property"}));
    EXPECT_EQ(read(controls->calculationButton()), (QStringList{"Standard", "Graph Calculation"}));
    EXPECT_EQ(read(controls->reportTypeButton()), (QStringList{"Daily Reports", "Report Type"}));
    tab->chooseReportTypeItem({{"index", "trend"}});
    settle();
    // The name has to change with the choice; value(0) gives an empty string if nothing could be
    // read.
    EXPECT_EQ(read(controls->reportTypeButton()).value(0), "Trend");
}

}  // namespace
