// The products a product-group step works on: its ids or all regular products, the
// per-product test unless forced.
#include "common/download_import/product_group_step.h"

#include "store_steps_fixture.h"

namespace {

using namespace store_steps_fixture;

// Stands in for a real product-group step. It records which products loadProductGroup hands over
// and how often the per-product test was consulted on the way.
class PickyStep : public TVKProductGroupStep {
public:
    bool shouldDownloadForProduct(const std::shared_ptr<TVKProduct>& product) const override {
        ++asked;
        return product->name() != QLatin1String("Skipped");
    }
    QStringList names;
    // Mutable because the test that counts is const, and atomic so that a count made on the step's
    // thread can be read from the test's.
    mutable std::atomic<int> asked{0};

protected:
    void runStep() override {
        const auto group = loadProductGroup();
        for (const auto& product : group->products()) names << product->name();
        // The names are compared as whole lists, so sorting keeps the expectations independent of
        // the order in which the group is loaded.
        names.sort();
        done();
    }
};

class ProductGroupStepTest : public StoreStepsTest {
protected:
    std::shared_ptr<PickyStep> runWith(const TVKProductGroupStep::ProductIds& ids, bool force) {
        // run waits for the step to end, so names and asked are complete when the step is
        // returned.
        auto step = TVKProductGroupStep::stepWithProductIds<PickyStep>(ids, force, std::weak_ptr<TVKDocument>());
        EXPECT_TRUE(run(step));
        return step;
    }
};

TEST_F(ProductGroupStepTest, IdsOrAllRegularProductsAndThePerProductTest) {
    const auto kept = addProduct(QStringLiteral("Kept"), QStringLiteral("1"));
    const auto skipped = addProduct(QStringLiteral("Skipped"), QStringLiteral("2"));
    const auto purchase = addProduct(QStringLiteral("Purchase"), QStringLiteral("3"));
    const auto hidden = addProduct(QStringLiteral("Hidden"), QStringLiteral("4"));
    // addProduct makes everything a visible iPhone app, so these two are turned into irregular
    // products afterwards.
    on(root, [&] {
        purchase->setProductTypeIdentifier(TVKProduct::kTypeInAppPurchase);
        hidden->setHiddenApp(true);
        ASSERT_TRUE(tvk_save(root));
    });
    EXPECT_EQ(runWith({}, false)->names, QStringList{"Kept"});
    const auto forced = runWith({}, true);
    EXPECT_EQ(forced->names, (QStringList{"Kept", "Skipped"}));
    EXPECT_EQ(forced->asked.load(), 0);
    // Naming a product by id does not exempt it from the per-product test.
    EXPECT_EQ(runWith({skipped->objectId(), kept->objectId()}, false)->names, QStringList{"Kept"});
    // Only an in-app purchase: nothing is left without force.
    EXPECT_TRUE(runWith({purchase->objectId()}, false)->names.isEmpty());
}

}  // namespace
