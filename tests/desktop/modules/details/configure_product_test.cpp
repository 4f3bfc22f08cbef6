// The product configuration pop-over on a real store: its defaults, the sizes of its
// sections, competitors from a copied address and the visibility notice on closing.
#include "details_test_support.h"

#include "desktop/modules/details/configure_product_popover.h"

#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"

namespace {

using namespace details_test;

class ConfigureProductTest : public DetailsTest {
protected:
    std::shared_ptr<TVKProduct> product() {
        if (productId.isNull()) productId = makeAccount({"Game"}).first();
        return object<TVKProduct>(productId);
    }
    ObjectId productId;
};

TEST_F(ConfigureProductTest, DefaultsShowDefaultCountryAndWhite) {
    auto game = product();
    for (const std::optional<qint64> stored : {std::optional<qint64>(), std::optional<qint64>(999999)}) {
        game->setPreferredStoreCountryIdentifier(stored);
        TVKConfigureProductController controller;
        controller.setProduct(game);
        EXPECT_EQ(controller.selectedCountryIndex(), 0);
        EXPECT_EQ(controller.countryList().first(), "Default");
        EXPECT_EQ(controller.graphColor(), QColor(Qt::white));
    }
    TVKConfigureProductController controller;
    controller.setProduct(game);
    const QStringList countries = controller.countryList();
    QStringList sorted = countries.mid(1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(countries.mid(1), sorted);
    controller.setSelectedCountryIndex(1);
    EXPECT_TRUE(game->preferredStoreCountryIdentifier().has_value());
    TVKConfigureProductController reopened;
    reopened.setProduct(game);
    EXPECT_EQ(reopened.selectedCountryIndex(), 1);
    controller.setSelectedCountryIndex(0);
    EXPECT_FALSE(game->preferredStoreCountryIdentifier().has_value());

    controller.setGraphColor(QColor(255, 0, 0));
    EXPECT_EQ(controller.graphColor(), QColor(255, 0, 0));
    controller.resetGraphColor();
    EXPECT_TRUE(game->graphColor().isEmpty());
    EXPECT_EQ(controller.graphColor(), QColor(Qt::white));
}

TEST_F(ConfigureProductTest, SectionsGrowWithTheirRowsAndCompetitorsComeFromCopiedAddresses) {
    auto game = product();
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.view();
    EXPECT_EQ(controller.partnerHeight(), 66);
    EXPECT_EQ(controller.competitorHeight(), 60);

    const QString address = QStringLiteral("https://apps.example.com/us/app/rival/id284882215?mt=8");
    auto rival = controller.addCompetitor(&address);
    ASSERT_TRUE(rival);
    EXPECT_EQ(rival->appleIdentifier(), "284882215");
    EXPECT_EQ(controller.editingCompetitorRow(), -1);
    EXPECT_TRUE(controller.isAnimating());
    EXPECT_TRUE(module_test::waitFor([&] { return !controller.isAnimating(); }));
    EXPECT_EQ(controller.competitorHeight(), 96);

    const QString nothing = QStringLiteral("no address here");
    auto blank = controller.addCompetitor(&nothing);
    EXPECT_TRUE(blank->appleIdentifier().isEmpty());
    EXPECT_GE(controller.editingCompetitorRow(), 0);  // its name opens for the address
    for (int i = 0; i < 2; ++i) controller.addCompetitor(&address);
    EXPECT_TRUE(module_test::waitFor([&] { return !controller.isAnimating(); }));
    EXPECT_EQ(controller.competitorHeight(), 152);
    EXPECT_EQ(game->competitiveProducts().size(), 4);

    // Five partners: the partner section stops at 122.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto stored = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, productId));
        for (int i = 0; i < 5; ++i) {
            auto partner = tvk_insertIntoContext<TVKPartner>(c);
            partner->setName(QStringLiteral("P%1").arg(i));
            auto share = tvk_insertIntoContext<TVKPartnerShare>(c);
            share->setPartner(partner);
            share->setProduct(stored);
        }
    });
    QApplication::processEvents();
    TVKConfigureProductController withPartners;
    withPartners.setProduct(game);
    withPartners.sizeSections(false);
    EXPECT_EQ(withPartners.partnerHeight(), 122);
}

TEST_F(ConfigureProductTest, ClosingAfterTwoVisibilityChangesAnnouncesOnce) {
    auto game = product();
    int notices = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        TVKProductListController::kVisibilityChangedNotification, [&](const platform::Notification&) { ++notices; });
    TVKConfigureProductController controller;
    controller.setProduct(game);
    controller.setProductHidden(true);
    controller.setProductHidden(false);
    controller.popoverDidClose();
    controller.popoverDidClose();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(game->hidden());
}

}  // namespace
