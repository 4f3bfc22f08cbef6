// The Analysis tab inside the Details module: the first folder tab, the one another
// screen's "Show Analysis" lands on, and the source of the header's range figures.
#include "desktop/modules/analysis/product_dashboard_view_controller.h"

#include "../details/details_test_support.h"

using details_test::DetailsTest;
using module_test::ObjectId;

TEST_F(DetailsTest, ShowingProductsFromAnotherScreenLandsOnTheAnalysisTab) {
    const auto ids = makeAccount({"Alpha", "Beta"});
    defaults->setValue(TVKDetailsModule::kSelectedFolderKey, TVKDetailsModule::kReviewsTab);
    auto module = makeModule();
    ASSERT_EQ(module->selectedTab(), TVKDetailsModule::kReviewsTab);

    module->select({{Module::kSelectedProductsKey, QVariant::fromValue(QList<ObjectId>{ids[1]})}});
    EXPECT_EQ(module->selectedTab(), TVKDetailsModule::kAnalysisTab);
    auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->currentProductModule());
    ASSERT_TRUE(analysis);
    ASSERT_TRUE(analysis->productGroup());
    EXPECT_EQ(analysis->productGroup()->products().value(0)->name(), "Beta");
    EXPECT_EQ(module->currentDatedTab(), analysis);

    // The tab's first graph publishes the range's figures to the header.
    ASSERT_TRUE(module_test::waitFor([&] { return analysis->graphCount() > 0; }));
    ASSERT_TRUE(analysis->displayedRangeRevenueString());
    EXPECT_EQ(*analysis->displayedRangeRevenueString(), "$0");
    EXPECT_EQ(module->displayRevenueString(), "$0");
}
