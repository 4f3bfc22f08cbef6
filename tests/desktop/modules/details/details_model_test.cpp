// The Details header without a window: the all-time figures of a set of products,
// and the header model's name, picture, figures and titles as the group, the Analysis
// tab's range figures, the totals setting and the store change.
#include "desktop/modules/details/details_model.h"
#include "desktop/modules/details/details_query.h"

#include "desktop/modules/module_test_support.h"

#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"
#include "common/model/tvk_review.h"

#include <QSignalSpy>

namespace {

using module_test::dec;
using module_test::ObjectId;

// SetUp writes the account and its products through the store and keeps just their permanent ids.
// product() and group() look the objects up again for the window, so the indexes 0, 1 and 2 in the
// tests mean One, Two and Three.
class DetailsHeaderModel : public module_test::ModuleTest {
protected:
    // "Studio" with "One" (10.50, 3 units, 1 review), "Two" (2.50, 4 units, 2
    // reviews) and "Three" (100, 50 units, no review).
    void SetUp() override {
        ModuleTest::SetUp();
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(QStringLiteral("Studio"));
            // Three's figures are large on purpose: were it summed by mistake, One and Two would
            // come to 113 and 57 units instead of 13 and 7.
            const struct {
                const char* name;
                const char* revenue;
                qint64 units;
                int reviews;
            } rows[] = {{"One", "10.50", 3, 1}, {"Two", "2.50", 4, 2}, {"Three", "100", 50, 0}};
            int identifier = 400000001;
            for (const auto& row : rows) {
                auto product = addProduct(c, account, row.name);
                product->setAppleIdentifier(QString::number(identifier++));
                product->totals()->setTotalRevenueWithIAds(dec(row.revenue));
                product->totals()->setTotalUnits(row.units);
                for (int i = 0; i < row.reviews; ++i) tvk_insertIntoContext<TVKReview>(c)->setProduct(product);
                // The objects belong to this block's context, so what outlives the block is the
                // permanent id, appended in row order.
                ids.append(permanentId(c, product));
            }
            accountId = permanentId(c, account);
        });
    }
    std::shared_ptr<TVKProduct> product(int index) { return inWindow<TVKProduct>(ids[index]); }
    // Keeps the order of the indexes, so {0, 1} and {1, 0} give the same products in a different
    // order.
    std::shared_ptr<ProductGroup> group(const QList<int>& indexes) {
        ProductGroup::ProductList products;
        for (int index : indexes) products.append(product(index));
        return ProductGroup::productGroupWithProducts(products);
    }

    QList<ObjectId> ids;
    ObjectId accountId;
};

// One and Two give 10.50 + 2.50 = 13, 3 + 4 = 7 units and 1 + 2 = 3 reviews.
TEST_F(DetailsHeaderModel, TheTotalsSumOnlyTheGivenProductsAndCountTheirReviews) {
    const auto totals = tvk_detailsTotals(context, {product(0), product(1)});
    EXPECT_EQ(totals.revenue, dec("13"));
    EXPECT_EQ(totals.units, 7);
    EXPECT_EQ(totals.reviewCount, 3);
    // No products, or no context to read from, gives zero figures; the second call passes a
    // product that does have revenue, so the zeros come from the null context.
    for (const auto& none : {tvk_detailsTotals(context, {}), tvk_detailsTotals(nullptr, {product(0)})}) {
        EXPECT_EQ(none.revenue, platform::Decimal());
        EXPECT_EQ(none.units, 0);
        EXPECT_EQ(none.reviewCount, 0);
    }
}

TEST_F(DetailsHeaderModel, TheHeaderShowsTheRangeOfItsOwnGroupOrTheTotalsWhenAsked) {
    TVKDetailsModel model(&services, context, inWindow<TVKConnectAccount>(accountId));
    EXPECT_EQ(model.name(), "Studio");  // no group yet: the account
    // The result tells whether the set of products changed: true for the first group, false for
    // the same two in reverse order.
    ASSERT_TRUE(model.setProductGroup(group({0, 1})));
    EXPECT_FALSE(model.setProductGroup(group({1, 0})));  // the same products: nothing changes
    EXPECT_EQ(model.reviewCountText(), "3 reviews");

    struct Case {
        const char* name;
        bool analysisShown;
        bool showTotals;
        bool rangeOfThisGroup;
        QString revenue, revenueTitle, units, unitsTitle;
    };
    // One model runs through the cases in turn. A range of another group is not shown: under
    // Analysis the header stays blank, under Reviews it falls back to the totals. The last case
    // has a matching range, and the setting still wins with $13 and 7.
    const Case cases[] = {
        {"Analysis, nothing published yet", true, false, false, {}, {}, {}, {}},
        {"Analysis, its range", true, false, true, "$9", "revenue", "2", "units"},
        {"Reviews, the range of another group", false, false, false, "$13", "total revenue", "7", "total units"},
        {"totals asked for", true, true, true, "$13", "total revenue", "7", "total units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setAnalysisTabShown(c.analysisShown);
        defaults->setValue(TVKDetailsModel::kShowTotalsKey, c.showTotals);
        // The same $9 and 2 are handed over in each case; the group identifier decides whether
        // they belong to the header's products.
        model.setSelectedRangeFigures("$9", "2", c.rangeOfThisGroup ? model.productGroup()->uniqueIdentifier() : "other");
        EXPECT_EQ(model.displayRevenueString(), c.revenue);
        EXPECT_EQ(model.displayRevenueTitle(), c.revenueTitle);
        EXPECT_EQ(model.displayUnitsString(), c.units);
        EXPECT_EQ(model.displayUnitsTitle(), c.unitsTitle);
    }
}

// New cached totals saved elsewhere (an import) reach the header once, after the
// change notification was handled.
TEST_F(DetailsHeaderModel, SavedTotalsAreCountedAgainOnTheNextMainQueueTurn) {
    TVKDetailsModel model(&services, context, inWindow<TVKConnectAccount>(accountId));
    model.setProductGroup(group({0}));
    ASSERT_EQ(model.totals().units, 3);
    // The window holds the product's totals (only objects in use hear a merge).
    const auto inUse = product(0)->totals();
    ASSERT_EQ(inUse->totalUnits(), 3);
    // The spy starts after the group was set, so that change is not counted.
    QSignalSpy changed(&model, &TVKDetailsModel::changed);
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[0]))->totals()->setTotalUnits(30);
    });
    ASSERT_TRUE(module_test::waitFor([&] { return model.totals().units == 30; }));
    // One more turn of the event loop lets a second, queued signal arrive before the count is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
