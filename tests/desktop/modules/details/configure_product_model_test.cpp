// The product configuration pop-over's model without a window: competitors typed in
// and asked about.
#include "details_test_support.h"

#include "desktop/modules/details/configure_product_model.h"

#include "common/model/tvk_competitive_product.h"

namespace {

using namespace details_test;

// Runs the model over one stored product with a lookup that answers within the same call, naming
// the competitor "Rival " plus its identifier. Each lookup also appends the identifier to a list,
// so a test can tell from that list how often the model asked and about what.
class ConfigureProductModelTest : public DetailsTest {
protected:
    void SetUp() override {
        DetailsTest::SetUp();
        model.setProduct(object<TVKProduct>(makeAccount({"Game"}).first()));
        model.setLookupSource([this]() -> TVKCompetitiveProduct::ProductInfoLookup {
            return [this](const QString& identifier, const QString&, auto done) {
                asked << identifier;
                // The empty icon bytes leave the competitor without an icon, so a second round of
                // asking can't be skipped on account of an icon.
                done(TVKCompetitiveProductInfo{QStringLiteral("Rival ") + identifier, QByteArray()});
            };
        });
    }
    TVKConfigureProductModel model{services.alerts};
    QStringList asked;
};

TEST_F(ConfigureProductModelTest, TypedCompetitorsKeepAnIdentifierOrSayWhyNot) {
    auto competitor = model.addCompetitor(QStringLiteral("https://apps.example/app/id123456789"));
    ASSERT_TRUE(competitor);
    EXPECT_EQ(competitor->appleIdentifier(), "123456789");
    struct Case {
        const char* typed;
        bool kept;
        const char* identifier;
        bool saysWhy;
    };
    // The cases build on each other in row 0: the refused text leaves 123456789 from the add
    // above, the padded number is trimmed and replaces it, and the empty text clears it without a
    // message.
    const Case cases[] = {
        {"not an address", false, "123456789", true},
        {" 987654321 ", true, "987654321", false},
        {"", true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(model.editCompetitor(0, QString::fromUtf8(c.typed)), c.kept);
        EXPECT_EQ(model.sortedCompetitors().first()->appleIdentifier(), c.identifier);
        EXPECT_EQ(!model.competitorMessage().isEmpty(), c.saysWhy);
    }
    EXPECT_FALSE(model.editCompetitor(5, QStringLiteral("123")));
    model.removeCompetitor(0);
    EXPECT_TRUE(model.sortedCompetitors().isEmpty());
    // The removal may reach the store later, so the count is polled; -1 keeps a failed count from
    // passing as zero.
    EXPECT_TRUE(module_test::waitFor([&] {
        return inStore([&](const ManagedObjectContextPtr& c) {
                   return tvk_countInContext(QStringLiteral("TVKCompetitiveProduct"), c).value_or(-1);
               }) == 0;
    }));
}

// Each competitor without an icon is asked about once per pop-over; "update" asks again.
TEST_F(ConfigureProductModelTest, ACompetitorIsAskedAboutOnceUnlessUpdated) {
    model.addCompetitor(QStringLiteral("111111111"));
    model.addCompetitor(QStringLiteral("no identifier"));
    model.askAboutCompetitorsWithoutIcons();
    model.askAboutCompetitorsWithoutIcons();
    EXPECT_EQ(asked, QStringList{"111111111"});
    // Finds the row with an identifier without assuming a sort order: if the first has none, it is
    // row 1. Called afresh each time, since a new name could move the rows.
    auto identified = [&] {
        const auto competitors = model.sortedCompetitors();
        return competitors.first()->appleIdentifier().isEmpty() ? 1 : 0;
    };
    EXPECT_TRUE(module_test::waitFor([&] { return model.sortedCompetitors().at(identified())->name() == "Rival 111111111"; }));
    model.updateCompetitiveProduct(identified());
    EXPECT_EQ(asked, (QStringList{"111111111", "111111111"}));
}

}  // namespace
