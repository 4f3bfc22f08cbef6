// The Analysis tab's model without a window, over a real data folder: the computed
// set and the range's totals for the choices, the choices kept in the document's
// settings and brought back by the next model, a newer computation whose start drops
// an older one's result, and events added and renamed through the model, saved to the
// file or, when the store refuses, told and taken back.
#include "desktop/modules/analysis/analysis_model.h"
#include "desktop/modules/analysis/product_events_model.h"

#include "../module_test_support.h"
#include "graph_waits.h"
#include "pacific_dates.h"

#include "common/document/document_settings.h"
#include "common/model/product_group.h"
#include "common/model/tvk_event.h"

using module_test::ObjectId;
using platform::Date;

namespace {

// Seeds two products' daily figures into a real store, then drives the Analysis model with no view
// and checks its plots, totals, saved choices and events. Figures and events are written through
// the root context, while the model gets its products from the window's context, so ids rather
// than objects pass between the two. A test normally calls start(), changes a choice and calls
// settle() before it reads computed(), because graphs arrive later than the call that asks for
// them. Event tests compare the model's list with what storedEvents() reads back through the root.
class AnalysisModelTest : public module_test::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        services.alerts->answerNextWith(0);
        // Alpha: 3 units and $2 a day, March 1-10 2024; Beta: 1 unit and $1 a day, March 1-5.
        const auto ids = inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName("Studio");
            QList<ObjectId> out;
            for (const auto& [name, days, units, revenue] : {std::tuple{"Alpha", 10, 3, 2}, std::tuple{"Beta", 5, 1, 1}}) {
                auto product = addProduct(c, account, name);
                for (int day = 1; day <= days; ++day) {
                    auto summary = tvk_insertIntoContext<TVKDailySummary>(c);
                    summary->setProduct(product);
                    summary->setStartDate(analysis_test::pacific(2024, 3, day));
                    summary->setEndDate(analysis_test::pacific(2024, 3, day));
                    summary->setPaidUnits(units);
                    summary->setTotalUnits(units);
                    summary->setTotalRevenueInUSD(platform::Decimal::fromInt64(revenue));
                }
                // The ids must be permanent ones, since they outlive this block and are looked up
                // again from another context.
                out << permanentId(c, product);
            }
            return out;
        });
        // The order follows the seeding loop, Alpha first; value() gives an empty id instead of
        // failing when the block returned fewer.
        alpha = ids.value(0);
        beta = ids.value(1);
        QApplication::processEvents();
    }
    // The model goes first because it was built on the fixture's services and context, which the
    // base class then takes down.
    void TearDown() override {
        model.reset();
        ModuleTest::TearDown();
    }

    // The model comes back with its products set but not started, so a test can look at it before
    // start() computes anything.
    std::unique_ptr<TVKAnalysisModel> makeModel(const QList<ObjectId>& ids) {
        auto made = std::make_unique<TVKAnalysisModel>(&services, context);
        ProductGroup::ProductList products;
        for (const auto& id : ids) products << inWindow<TVKProduct>(id);
        made->setProductGroup(ProductGroup::productGroupWithProducts(products));
        return made;
    }
    // The count is read through the member at each call, so a model must be in place, and one that
    // replaced another is followed without further change.
    void settle() {
        analysis_test::settleGraphs([&] { return model->graphCount(); });
    }
    // Sets the range to the ten seeded days after the first graph has settled, so expected values
    // don't depend on the range a started model picks for itself.
    void start(const QList<ObjectId>& ids) {
        model = makeModel(ids);
        model->start();
        settle();
        model->setStartDateEndDate(analysis_test::pacific(2024, 3, 1), analysis_test::pacific(2024, 3, 10));
        settle();
    }
    // Plot name -> its values in x order.
    QMap<QString, QList<double>> computed() const {
        QMap<QString, QList<double>> out;
        // With no graph applied yet the map is empty, so a comparison fails on an empty list
        // instead of reading through null.
        if (!model->lastPlotSet()) return out;
        for (const auto& plot : model->lastPlotSet()->plots()) {
            // Going through a map keyed by x sorts the values, whatever order the plot yields them
            // in; dates become seconds so that they sort as numbers.
            QMap<double, double> byX;
            for (auto it = plot->values().constBegin(); it != plot->values().constEnd(); ++it)
                byX[it.key().isDate() ? it.key().date().referenceSeconds() : it.key().number().toDouble()] =
                    it.value().toDouble();
            out[plot->name()] = byX.values();
        }
        return out;
    }
    // The product's events as the file holds them: "name/type", sorted; "unsaved" while
    // the root has changes to write.
    QStringList storedEvents(const ObjectId& productId) {
        QStringList out;
        root->performAndWait([&] {
            // "unsaved" stands alone in the list, so a wait for "Launch/0" can't end on a change
            // the root holds but hasn't written.
            if (root->hasChanges()) {
                out << "unsaved";
                return;
            }
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(root, productId));
            for (const auto& e : product ? product->events() : QList<std::shared_ptr<TVKEvent>>())
                out << QString("%1/%2").arg(e->name()).arg(e->eventType());
        });
        out.sort();
        return out;
    }

    ObjectId alpha, beta;
    std::unique_ptr<TVKAnalysisModel> model;
};

TEST_F(AnalysisModelTest, ComputesTheChosenPropertyOfTheGroupAndTheRangesTotals) {
    start({alpha, beta});
    ASSERT_EQ(model->choices().graphProperty, "totalRevenue");
    EXPECT_EQ(model->minDate(), analysis_test::pacific(2024, 3, 1));
    EXPECT_EQ(model->dateBar().startDate(), analysis_test::pacific(2024, 3, 1));
    EXPECT_EQ(computed().value("Alpha"), QList<double>(10, 2));
    // Beta has figures for five days only; what its plot holds for March 6-10 is left out of the
    // comparison.
    EXPECT_EQ(computed().value("Beta").mid(0, 5), QList<double>(5, 1));
    // Alpha's 10 days of $2 and Beta's 5 days of $1: 20 + 5 = 25.
    EXPECT_EQ(model->displayedRangeRevenueString(), QString("$25"));
    ASSERT_TRUE(model->displayedRangeUnits());
    // Units over the same days: 10 × 3 + 5 × 1 = 35.
    EXPECT_EQ(model->displayedRangeUnits()->toDouble(), 35);
    EXPECT_FALSE(model->isLoadingGraph());
    EXPECT_FALSE(model->showEvents());  // two apps

    // Units, cumulated, over three days.
    model->chooseProperty("paidSales");
    settle();
    model->chooseCalculationItem({{"graphCalculation", 3}});
    settle();
    model->setStartDateEndDate(analysis_test::pacific(2024, 3, 2), analysis_test::pacific(2024, 3, 4));
    settle();
    // The running sum begins at the range's first day: counted from March 1 it would be 6, 9, 12.
    EXPECT_EQ(computed().value("Alpha"), (QList<double>{3, 6, 9}));
    EXPECT_EQ(computed().value("Beta"), (QList<double>{1, 2, 3}));
    // The total adds the plain daily units, 3 × (3 + 1) = 12, not the cumulated points, which
    // would add up to 24.
    EXPECT_EQ(model->displayedRangeUnits()->toDouble(), 12);
}

TEST_F(AnalysisModelTest, ChoicesAreSavedInTheDocumentsSettingsAndRestoredByTheNextModel) {
    start({alpha});
    model->chooseProperty("paidSales");
    settle();
    model->chooseReportTypeItem({{"index", 1}});
    settle();
    model->chooseCalculationItem({{"graphCalculation", 2}, {"averageScope", 12}});
    settle();
    // No settle() follows, so the chart index has to be in the settings by the time this call
    // returns.
    model->setChartIndex(2);
    const TVKDocumentSettings& settings = document->settings();
    EXPECT_EQ(settings.objectForKey(TVKDocumentSettings::kProductDashboardGraphPropertyKey).toString(), "paidSales");
    EXPECT_EQ(settings.objectForKey(TVKDocumentSettings::kProductDashboardDataScopeCalculationKey).toInt(), 1);
    EXPECT_EQ(settings.objectForKey(TVKDocumentSettings::kProductDashboardGraphCalculationKey).toInt(), 2);
    EXPECT_EQ(settings.objectForKey(TVKDocumentSettings::kProductDashboardRollingAverageKey).toInt(), 12);
    EXPECT_EQ(settings.objectForKey(TVKDocumentSettings::kProductDashboardSelectedChartKey).toInt(), 2);

    // Not before it starts: a model that has not started keeps the defaults.
    model = makeModel({alpha});
    // Gives the event loop time to run, so a computation begun too early would show in the count
    // below.
    QTest::qWait(100);
    EXPECT_EQ(model->choices().graphProperty, "totalRevenue");
    EXPECT_EQ(model->graphCount(), 0);
    model->start();
    settle();
    EXPECT_EQ(model->choices().graphProperty, "paidSales");
    EXPECT_EQ(model->choices().selectedReportTypeIndex, 1);
    EXPECT_EQ(model->choices().graphCalculation, 2);
    EXPECT_EQ(model->choices().rollingAverageScope, 12);
    EXPECT_EQ(model->choices().chartIndex, 2);
    // The report type is restored in two places, the choices and the date bar, and they have to
    // agree.
    EXPECT_EQ(model->dateBar().dataScope(), 1);
}

TEST_F(AnalysisModelTest, ANewerComputationDropsTheResultOfAnOlderOne) {
    start({alpha});
    QList<qsizetype> applied;  // the days of each applied set
    // Connected after start() has settled, so only sets applied from here on are recorded.
    QObject::connect(model.get(), &TVKAnalysisModel::graphApplied, [&] { applied << computed().value("Alpha").size(); });
    // The data queue busy: both computations wait, the older one replaced before it runs.
    analysis_test::BusyDataQueue busy(*services.dataModel);
    // The two ranges differ in length, 2 days against 6, so the size of an applied set tells which
    // computation it came from.
    model->setStartDateEndDate(analysis_test::pacific(2024, 3, 1), analysis_test::pacific(2024, 3, 2));
    model->updateGraph();
    model->setStartDateEndDate(analysis_test::pacific(2024, 3, 1), analysis_test::pacific(2024, 3, 6));
    model->updateGraph();
    EXPECT_TRUE(model->isLoadingGraph());
    // The queue has to be freed before settle(), as neither computation can run while it is held.
    busy.release();
    settle();
    // Without this check the loop below would pass when nothing was applied at all.
    ASSERT_FALSE(applied.isEmpty());
    for (const qsizetype days : applied) EXPECT_EQ(days, 6) << "an older range's graph was applied";
    EXPECT_FALSE(model->isLoadingGraph());
}

TEST_F(AnalysisModelTest, EventsAreAddedAndSavedThroughTheModelAndARefusedSaveIsToldAndTakenBack) {
    start({alpha});
    ProductEventsModel& events = model->events();
    ASSERT_TRUE(events.showEvents());
    EXPECT_EQ(events.rangeStart(), analysis_test::pacific(2024, 3, 1));

    // Added at the range's start and saved; the graph is computed again for its marker.
    const int graphs = model->graphCount();
    std::shared_ptr<TVKEvent> added;
    QObject::connect(&events, &ProductEventsModel::eventAdded, &events,
                     [&](const std::shared_ptr<TVKEvent>& event) { added = event; });
    events.addEvent();
    ASSERT_TRUE(module_test::waitFor([&] { return added != nullptr; }));
    EXPECT_EQ(events.events(), QList<std::shared_ptr<TVKEvent>>{added});
    EXPECT_EQ(added->start(), analysis_test::pacific(2024, 3, 1));
    // The list shows the event before the file is sure to hold it, hence a separate wait; a new
    // event has this name and type 0.
    ASSERT_TRUE(module_test::waitFor([&] { return storedEvents(alpha) == QStringList{"Untitled Event/0"}; }));
    EXPECT_TRUE(module_test::waitFor([&] { return model->graphCount() > graphs; }));
    events.renameEvent(added, "Launch");
    ASSERT_TRUE(module_test::waitFor([&] { return storedEvents(alpha) == QStringList{"Launch/0"}; }));

    // Refused: told once, and the list shows what the file holds.
    module_test::refuse(document->storePath(),
                        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKEvent BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    // A rename updates an existing row, so the trigger on UPDATE stops it, while inserts still
    // pass until the second trigger is added.
    events.renameEvent(added, "Relaunch");
    ASSERT_TRUE(module_test::waitFor([&] { return module_test::refusalsOf(*services.alerts) == 1; }));
    EXPECT_TRUE(module_test::waitFor([&] { return events.events().size() == 1 && events.events()[0]->name() == "Launch"; }));
    // This also shows that the root kept no pending change from the refused rename, or the list
    // would read "unsaved".
    EXPECT_EQ(storedEvents(alpha), QStringList{"Launch/0"});

    // The first trigger stays in the file, so this one needs a name of its own; it stops the
    // insert that a new event causes.
    module_test::refuse(document->storePath(),
                        "CREATE TRIGGER refuseNew BEFORE INSERT ON TVKEvent BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    events.addEvent();
    // The count runs on from the refused rename, so the second refusal makes it 2.
    ASSERT_TRUE(module_test::waitFor([&] { return module_test::refusalsOf(*services.alerts) == 2; }));
    EXPECT_TRUE(module_test::waitFor([&] { return events.events().size() == 1; })) << "the refused event is still listed";
    EXPECT_EQ(storedEvents(alpha), QStringList{"Launch/0"});
}

}  // namespace
