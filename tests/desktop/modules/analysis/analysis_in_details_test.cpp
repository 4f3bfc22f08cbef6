// The Analysis tab inside the Details module: the first folder tab, the one another
// screen's "Show Analysis" lands on, and the source of the header's range figures.
#include "desktop/modules/analysis/analysis_tab.h"

#include "../details/details_test_support.h"

#include "desktop/graphs/xy_graph_view_controller.h"
#include "desktop/modules/analysis/graph_choice_controls.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/entities/entity_classes.h"
#include "support/totals_fixture.h"

#include "platform/foundation/key_value_coding.h"

#include <QPointer>

#include <thread>

using details_test::DetailsTest;
using module_test::ObjectId;

TEST_F(DetailsTest, ShowingProductsFromAnotherScreenLandsOnTheAnalysisTab) {
    const auto ids = makeAccount({"Alpha", "Beta"});
    // Stored before the module is made, so that it opens on Reviews. Otherwise the module might
    // already be on the Analysis tab and the switch below would prove nothing.
    defaults->setValue(TVKDetailsModule::kSelectedFolderKey, TVKDetailsModule::kReviewsTab);
    auto module = makeModule();
    ASSERT_EQ(module->selectedTab(), TVKDetailsModule::kReviewsTab);

    // Only the products are passed, no tab: the choice of the Analysis tab has to follow from the
    // selection itself.
    module->select({{Module::kSelectedProductsKey, QVariant::fromValue(QList<ObjectId>{ids[1]})}});
    EXPECT_EQ(module->selectedTab(), TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->currentProductModule());
    ASSERT_TRUE(analysis);
    ASSERT_TRUE(analysis->productGroup());
    EXPECT_EQ(analysis->productGroup()->products().value(0)->name(), "Beta");
    EXPECT_EQ(module->currentDatedTab(), analysis);

    // The tab's first graph publishes the range's figures to the header.
    ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > 0; }));
    // The figure is optional, and none means that no graph has published one yet. It must be
    // present before it is read; a range without revenue still publishes "$0".
    ASSERT_TRUE(analysis->displayedRangeRevenueString());
    EXPECT_EQ(*analysis->displayedRangeRevenueString(), "$0");
    EXPECT_EQ(module->displayRevenueString(), "$0");
}

TEST_F(DetailsTest, CombiningProductsChosenOnAnotherThreadComputesTheGraphAgainOnTheMainThread) {
    const auto ids = makeAccount({"Alpha", "Beta"});
    auto module = makeModule();
    module->selectTab(TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->tabAt(TVKDetailsModule::kAnalysisTab));
    ASSERT_TRUE(analysis);
    module->setSelectedApps(ids);
    // Waits for loading to end as well as for a first graph. A graph still on its way would raise
    // the count later and pass for the one the setting should cause.
    ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > 0 && !analysis->isLoadingGraph(); }));
    const int before = analysis->graphCount();
    std::thread([&] {
        // Writes the opposite of the stored value, so the setting really changes whatever its
        // default is.
        defaults->setValue(KXProductDashboardViewController::kCombineProductsKey,
                           !defaults->boolForKey(KXProductDashboardViewController::kCombineProductsKey));
    }).join();
    // Checked right after the join, before the main thread has handled any events: the write may
    // have queued work but must not have started it.
    EXPECT_FALSE(analysis->isLoadingGraph());  // nothing ran on the writer's thread
    EXPECT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > before; }));
}

TEST_F(DetailsTest, TheGraphControlsComeBackAfterAVisitToTheReviewsTab) {
    makeAccount({"Alpha", "Beta"});
    auto module = makeModule();
    module->selectTab(TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->tabAt(TVKDetailsModule::kAnalysisTab));
    ASSERT_TRUE(analysis);
    // A QPointer turns null when its widget is deleted, so the checks below notice a destroyed
    // strip instead of reading freed memory.
    QPointer<TVKGraphChoiceControls> controls = analysis->controls();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->isVisible());

    // Two rounds, because a strip could survive being swapped out once and still be lost the next
    // time.
    for (int visit = 0; visit < 2; ++visit) {
        module->selectTab(TVKDetailsModule::kReviewsTab);
        QApplication::processEvents();
        ASSERT_TRUE(controls) << "the Reviews tab's strip took the Analysis strip's place for good";
        EXPECT_FALSE(controls->isVisible());
        module->selectTab(TVKDetailsModule::kAnalysisTab);
        QApplication::processEvents();
        ASSERT_TRUE(controls);
        EXPECT_TRUE(controls->isVisible());
        // A strip that lost its parent could still be visible as a window of its own, so its place
        // inside the module is checked too.
        EXPECT_TRUE(module->view()->isAncestorOf(controls));
        // A visible strip can still hold hidden children, so each control is asked separately.
        for (QWidget* control : std::initializer_list<QWidget*>{controls->propertyButton(), controls->calculationButton(),
                                                                controls->reportTypeButton(), controls->chartSelectionView()})
            EXPECT_TRUE(control && control->isVisible()) << (control ? control->accessibleName().toStdString() : "");
    }
}


TEST_F(DetailsTest, TheHeaderShowsTheSelectedGroupsFiguresWhicheverTabIsShown) {
    // Alpha sells 1,200 a day on March 1-10, 2013; Beta 2. Their all-time totals differ
    // from both ranges.
    QList<ObjectId> ids;
    // The account is built by hand instead of with makeAccount, because the test needs daily sales
    // and totals that disagree.
    accountId = inStore([&](const ManagedObjectContextPtr& c) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
        account->setName(QStringLiteral("Studio"));
        const struct {
            const char* name;
            // Over ten days Alpha sells 12,000 units against a total of 11,565, and Beta takes $20
            // against a total of $7. Beta's units come to 20 either way, so its revenue and the
            // captions tell the two sources apart.
            qint64 daily, totalUnits, totalRevenue;
        } products[] = {{"Alpha", 1200, 11565, 500}, {"Beta", 2, 20, 7}};
        for (const auto& p : products) {
            auto product = addProduct(c, account, QString::fromLatin1(p.name));
            product->setAppleIdentifier(QString::number(400000000 + nextIdentifier++));
            product->totals()->setTotalUnits(p.totalUnits);
            product->totals()->setTotalRevenueWithIAds(platform::Decimal::fromInt64(p.totalRevenue));
            // The daily number serves as units and as dollars, so each unit brings $1.
            const QVariant dollars = QVariant::fromValue(platform::Decimal::fromInt64(p.daily));
            for (int day = 1; day <= 10; ++day) {
                auto summary = tvk_insertIntoContext(QStringLiteral("TVKDailySummary"), c);
                summary->setValueForKey("product", platform::objectVariant(product));
                for (const char* key : {"startDate", "endDate"})
                    summary->setValueForKey(key, QVariant::fromValue(testing_support::pacific(2013, 3, day)));
                // The paid and the total figures are set alike, here and for revenue below, so the
                // result does not depend on which of them the graph sums.
                for (const char* key : {"paidUnits", "totalUnits"}) summary->setValueForKey(key, p.daily);
                for (const char* key : {"totalRevenueInUSD", "totalRevenueWithIAdsInUSD"}) summary->setValueForKey(key, dollars);
            }
            // Only ids leave the block: the objects belong to the context they were made in, and
            // the module looks them up in its own.
            ids.append(permanentId(c, product));
        }
        return permanentId(c, account);
    });
    auto module = makeModule();
    module->selectTab(TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->tabAt(TVKDetailsModule::kAnalysisTab));
    ASSERT_TRUE(analysis);
    auto showRange = [&] {
        // Read before the range is set, so the wait ends with a graph computed after the change
        // and not with the one already there. A failed wait leaves only this lambda, and the test
        // goes on.
        const int before = analysis->graphCount();
        // The end is the last minute of March 10, so that day's sales are within the range.
        analysis->setStartDateEndDate(testing_support::pacific(2013, 3, 1), testing_support::pacific(2013, 3, 10, 23, 59));
        ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > before; }));
        QTest::qWait(200);
    };
    module->setSelectedApps({ids[0]});
    ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > 0; }));
    showRange();
    EXPECT_EQ(module->nameLabel()->text(), "Alpha");
    ASSERT_TRUE(analysis->displayedRangeUnits());
    // Grouped like every other screen.
    const QString alphaUnits = tvk_formatUnitsAsString(analysis->displayedRangeUnits()->toDouble());
    // The expected text is built from the tab's own figure, so this checks that the header passes
    // it on and groups it, not the sum itself.
    EXPECT_EQ(module->displayUnitsString(), alphaUnits);
    EXPECT_EQ(module->displayUnitsTitle(), "units");

    // Reviews shown: the Analysis tab does not follow the selection, so its range
    // figures are Alpha's; the header shows Beta's own all-time figures instead.
    module->selectTab(TVKDetailsModule::kReviewsTab);
    // Selected while Reviews is shown, so the Analysis tab still holds Alpha's range when the
    // header is read.
    module->setSelectedApps({ids[1]});
    QApplication::processEvents();
    EXPECT_EQ(module->nameLabel()->text(), "Beta");
    EXPECT_EQ(module->displayUnitsString(), "20");
    EXPECT_EQ(module->displayUnitsTitle(), "total units");
    EXPECT_EQ(module->displayRevenueString(), "$7");
    EXPECT_EQ(module->displayRevenueTitle(), "total revenue");

    // Back on the Analysis tab, Beta's range.
    const int before = analysis->graphCount();
    // Coming back has to start a new graph, because the selection changed while the tab was
    // hidden. Until that graph is done the tab's range figures are still Alpha's, hence the wait.
    module->selectTab(TVKDetailsModule::kAnalysisTab);
    ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > before; }));
    QTest::qWait(200);
    ASSERT_TRUE(analysis->displayedRangeUnits());
    EXPECT_EQ(module->displayUnitsString(), tvk_formatUnitsAsString(analysis->displayedRangeUnits()->toDouble()));
    EXPECT_EQ(module->displayUnitsTitle(), "units");
    EXPECT_EQ(module->displayRevenueString(), *analysis->displayedRangeRevenueString());
}

TEST_F(DetailsTest, AtTheSmallestWindowTheGraphKeepsItsAxisAndLegendInView) {
    // The module's share of a 960 × 600 account window (sidebar, menus and status line off).
    makeAccount({"Alpha", "Beta"});
    auto module = makeModule();
    // Resized before the tab is chosen, so the graph is laid out at this size from the start.
    module->view()->resize(888, 530);
    module->selectTab(TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->tabAt(TVKDetailsModule::kAnalysisTab));
    ASSERT_TRUE(analysis);
    ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > 0; }));
    QApplication::processEvents();
    QWidget* chart = analysis->currentChart()->view();
    // The chart sits several widgets deep, so its corner is mapped into the module's coordinates
    // before the two rectangles are compared.
    const QRect shown(chart->mapTo(module->view(), QPoint(0, 0)), chart->size());
    // The bottom of a QRect is its top plus its height minus one, so at a height of 530 the lowest
    // row that still fits is 529.
    EXPECT_TRUE(module->view()->rect().contains(shown))
        << "the graph reaches below the module: " << shown.bottom() << " > " << module->view()->height();
    // Fitting inside the module could also be met by squeezing the chart flat, so a least height
    // is required as well.
    EXPECT_GE(chart->height(), 200);
}
