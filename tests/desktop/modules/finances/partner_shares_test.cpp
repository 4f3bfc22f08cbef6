// Partners' shares: which products are offered, where a new share starts, and
// which split values are taken.
#include "desktop/modules/finances/partner_shares.h"

#include "common/model/tvk_partner_share.h"
#include "support/partners_fixture.h"

using namespace testing_support;

namespace {

class PartnerSharesTest : public PartnersStoreFixture {};

TEST_F(PartnerSharesTest, CandidatesLeaveOutSharedHiddenAndRemovedProducts) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        ASSERT_TRUE(partner);
        EXPECT_EQ(partner->name(), "A Partner");
        auto shared = addProduct(account, "Shared", 1, pacific(2013, 1, 1));
        auto hidden = addProduct(account, "Hidden", 1, pacific(2013, 1, 1));
        hidden->setHiddenApp(true);
        auto removed = addProduct(account, "Removed", 1, pacific(2013, 1, 1));
        removed->setRemovedFromStore(true);
        auto open = addProduct(account, "Open", 1, pacific(2013, 1, 1));
        auto coins = addProduct(account, "Open Coins", 6, pacific(2013, 1, 1), open);
        partner_shares::addShare(partner, shared, pacific(2014, 1, 1), context);
        auto names = [](const QList<std::shared_ptr<TVKProduct>>& products) {
            QStringList out;
            for (const auto& p : products) out << p->name();
            out.sort();
            return out;
        };
        EXPECT_EQ(names(partner_shares::candidateProducts(partner)), (QStringList{"Open", "Open Coins"}));
    });
}

TEST_F(PartnerSharesTest, ANewShareStartsOnTheFirstOfItsFirstSalesMonthAtHalf) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        const platform::Date now = pacific(2014, 5, 20, 9);
        struct Case {
            const char* name;
            platform::Date sale, adSale, start;
        };
        const Case cases[] = {
            {"sold", pacific(2013, 3, 17, 10), platform::Date(), pacific(2013, 3, 1, 10)},
            // The first of the month in Pacific time, where a UTC calendar says the 2nd.
            {"late evening", pacific(2013, 3, 1, 22), platform::Date(), pacific(2013, 3, 1, 22)},
            {"ads first", pacific(2013, 3, 17, 10), pacific(2013, 2, 3, 8), pacific(2013, 2, 1, 8)},
            {"never sold", platform::Date(), platform::Date(), pacific(2014, 5, 1, 9)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto product = addProduct(account, c.name, 1, c.sale);
            if (!c.adSale.isNull()) product->setFirstIAdSaleDate(c.adSale);
            auto share = partner_shares::addShare(partner, product, now, context);
            ASSERT_TRUE(share);
            ASSERT_EQ(share->splits().size(), 2);
            EXPECT_TRUE(share->isSimpleSplit());
            EXPECT_EQ(share->percentSummary(), "50%");
            EXPECT_EQ(share->salesSplitForDate(c.start)->startDate(), c.start);
            EXPECT_FALSE(share->iAdSplitForDate(c.start.addingSeconds(-1)));
        }
    });
}

TEST_F(PartnerSharesTest, SplitValuesMustReadAsAFractionOrPercentage) {
    struct Case {
        const char* text;
        const char* value;  // "none": refused
    };
    const Case cases[] = {{"0.25", "0.25"}, {"25%", "0.25"}, {" 50 % ", "0.5"}, {".5", "0.5"}, {"1", "1"},
                          {"0", "0"},       {"abc", "none"}, {"", "none"},      {"1.5", "none"}, {"-0.1", "none"},
                          {"12,5", "none"}, {"NaN", "none"}, {"50%%", "none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(partner_shares::parseSplitValue(QString::fromUtf8(c.text))), c.value);
    }
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        auto share = partner_shares::addShare(partner, addProduct(account, "A", 1, pacific(2013, 1, 1)),
                                              pacific(2014, 1, 1), context);
        ASSERT_TRUE(partner_shares::setSimpleSplitValue(share, dec("0.3")));
        EXPECT_EQ(share->percentSummary(), "30%");
        // A share with a second dated split is not simple: the simple editor leaves it.
        addSplit(share, 0, pacific(2013, 6, 1), "0.1");
        EXPECT_FALSE(partner_shares::setSimpleSplitValue(share, dec("0.9")));
    });
}

}  // namespace

#include "desktop/modules/finances/add_share_popover.h"

namespace {

TEST_F(PartnerSharesTest, ThePopoverShowsHeadingsKeepsHiddenTicksAndHandsBackOnlyShownOnes) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto app = addProduct(account, "Puzzle", 1, pacific(2013, 1, 1));
        auto coins = addProduct(account, "Puzzle Coins", 6, pacific(2013, 1, 1), app);
        auto hints = addProduct(account, "Puzzle Hints", 6, pacific(2013, 1, 1), app);
        auto other = addProduct(account, "Atlas", 1, pacific(2013, 1, 1));
        TVKAddPartnerShareViewController popover;
        std::optional<QList<std::shared_ptr<TVKProduct>>> received;
        int calls = 0;
        popover.setAddShareCallback([&](const auto& products) {
            received = products;
            ++calls;
        });
        auto shown = [&] {
            QStringList out;
            for (const auto& row : popover.listForTable())
                out << (row.heading ? QStringLiteral("[%1]").arg(row.name) : row.name) + (row.checked ? "*" : "");
            return out;
        };
        // The app itself is no candidate: it heads its two purchases.
        popover.setProductList({hints, coins, other});
        EXPECT_EQ(shown(), (QStringList{"Atlas", "[Puzzle]", "Puzzle Coins", "Puzzle Hints"}));

        popover.setChecked(0, true);                 // Atlas
        popover.setSearchText(QStringLiteral("coin"));
        popover.setChecked(0, true);                 // Puzzle Coins
        popover.setSearchText(QString());
        EXPECT_EQ(shown(), (QStringList{"Atlas*", "[Puzzle]", "Puzzle Coins*", "Puzzle Hints"}));
        popover.setSearchText(QStringLiteral("puzzle"));
        popover.addShare();
        ASSERT_EQ(calls, 1);
        ASSERT_TRUE(received);
        ASSERT_EQ(received->size(), 1);              // Atlas was hidden by the search
        EXPECT_EQ(received->first(), coins);
        EXPECT_TRUE(popover.listForTable().isEmpty());  // back to idle

        popover.setProductList({other});
        popover.addShare();
        ASSERT_TRUE(received);
        EXPECT_TRUE(received->isEmpty());            // nothing ticked: an empty list
        popover.setProductList({other});
        popover.cancel();
        EXPECT_FALSE(received);                      // cancelled: nothing
        EXPECT_EQ(calls, 3);
    });
}

}  // namespace
