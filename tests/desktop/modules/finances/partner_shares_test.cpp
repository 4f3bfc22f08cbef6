// Partners' shares: which products are offered, where a new share starts, and
// which split values are taken.
#include "desktop/modules/finances/partner_shares.h"

#include "desktop/modules/finances/add_share_model.h"

#include "common/model/tvk_partner_share.h"
#include "support/partners_fixture.h"

using namespace testing_support;

namespace {

// Runs the rules for partner shares over managed objects: which products can be offered, where
// splits start, which values and months they may take, and what the pop-over's model hands back.
// The tests that use objects insert an account first, then hang products and usually a partner
// from it. A product's sale dates are set before it is shared, because the new share's splits take
// their start from them. Dates are built in Pacific time, the calendar in which the months are
// counted.
class PartnerSharesTest : public PartnersStoreFixture {};

// Sharing, hiding and removing each take a product out on their own. What has none of these stays,
// whether it is an app or a purchase hung from one.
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
        // Has to come before candidateProducts is asked: this share is all that sets "Shared"
        // apart from "Open".
        partner_shares::addShare(partner, shared, pacific(2014, 1, 1), context);
        // Sorted, so that the check rests on which products come back and not on their order.
        auto names = [](const QList<std::shared_ptr<TVKProduct>>& products) {
            QStringList out;
            for (const auto& p : products) out << p->name();
            out.sort();
            return out;
        };
        EXPECT_EQ(names(partner_shares::candidateProducts(partner)), (QStringList{"Open", "Open Coins"}));
    });
}

// The start is the earlier of the first sale and the first ad sale, or now when there is neither,
// moved to day 1 of its Pacific month with the time of day kept: 17 March 10:00 gives 1 March
// 10:00.
TEST_F(PartnerSharesTest, ANewShareStartsOnTheFirstOfItsFirstSalesMonthAtHalf) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        const platform::Date now = pacific(2014, 5, 20, 9);
        // A null sale or adSale means there was none of that kind.
        struct Case {
            const char* name;
            platform::Date sale, adSale, start;
        };
        // In "ads first" 3 February 08:00 comes before 17 March 10:00, so the start is 1 February
        // 08:00. "never sold" falls back to now, 20 May 2014 09:00, and starts on 1 May 09:00.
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
            // One split for sales and one for ads, both at 0.5, which is what makes the share
            // simple.
            ASSERT_EQ(share->splits().size(), 2);
            EXPECT_TRUE(share->isSimpleSplit());
            EXPECT_EQ(share->percentSummary(), "50%");
            // A split applies from its start on, that instant included; one second earlier there
            // is none to find.
            EXPECT_EQ(share->salesSplitForDate(c.start)->startDate(), c.start);
            EXPECT_FALSE(share->iAdSplitForDate(c.start.addingSeconds(-1)));
        }
    });
}

// The result is a fraction from 0 to 1, both ends allowed. A percentage is divided by 100 and
// spaces around the number or the sign are dropped, so " 50 % " gives 0.5, while 1.5 and -0.1 are
// out of range and a decimal comma is not read.
TEST_F(PartnerSharesTest, SplitValuesMustReadAsAFractionOrPercentage) {
    struct Case {
        const char* text;
        const char* value;  // "none": refused
    };
    const Case cases[] = {{"0.25", "0.25"}, {"25%", "0.25"}, {" 50 % ", "0.5"}, {".5", "0.5"},   {"1", "1"},
                          {"0", "0"},       {"abc", "none"}, {"", "none"},      {"1.5", "none"}, {"-0.1", "none"},
                          {"12,5", "none"}, {"NaN", "none"}, {"50%%", "none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(partner_shares::parseSplitValue(QString::fromUtf8(c.text))), c.value);
    }
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        auto share =
            partner_shares::addShare(partner, addProduct(account, "A", 1, pacific(2013, 1, 1)), pacific(2014, 1, 1), context);
        // The simple editor has one value for the whole share, so it is written to the sales split
        // and the ad split alike and the summary can still give a single percentage.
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

// Ticks belong to products and not to row numbers, so they outlast a search that hides them;
// handing back takes the products that are both ticked and shown at that moment.
TEST_F(PartnerSharesTest, ThePopoverShowsHeadingsKeepsHiddenTicksAndHandsBackOnlyShownOnes) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto app = addProduct(account, "Puzzle", 1, pacific(2013, 1, 1));
        auto coins = addProduct(account, "Puzzle Coins", 6, pacific(2013, 1, 1), app);
        auto hints = addProduct(account, "Puzzle Hints", 6, pacific(2013, 1, 1), app);
        auto other = addProduct(account, "Atlas", 1, pacific(2013, 1, 1));
        TVKAddPartnerShareModel popover;
        // Tells two outcomes apart: an empty list means "add" with nothing ticked, and no list at
        // all means the choice was cancelled.
        std::optional<QList<std::shared_ptr<TVKProduct>>> received;
        int calls = 0;
        // Set once and used by all three rounds below, so finishing a round must not drop the
        // callback.
        popover.setCallback([&](const auto& products) {
            received = products;
            ++calls;
        });
        // Writes the rows as text: a heading in square brackets, a ticked row with a star behind
        // it.
        auto shown = [&] {
            QStringList out;
            for (const auto& row : popover.shownRows())
                out << (row.heading ? QStringLiteral("[%1]").arg(row.name) : row.name) + (row.checked ? "*" : "");
            return out;
        };
        // The app itself is no candidate: it heads its two purchases.
        popover.setProductList({hints, coins, other});
        EXPECT_EQ(shown(), (QStringList{"Atlas", "[Puzzle]", "Puzzle Coins", "Puzzle Hints"}));

        popover.setChecked(0, true);  // Atlas
        // Row numbers count the rows shown now. The heading does not match "coin" and goes too, so
        // row 0 is Puzzle Coins.
        popover.setSearchText(QStringLiteral("coin"));
        popover.setChecked(0, true);  // Puzzle Coins
        popover.setSearchText(QString());
        EXPECT_EQ(shown(), (QStringList{"Atlas*", "[Puzzle]", "Puzzle Coins*", "Puzzle Hints"}));
        // The search has to be in place when addShare runs: of the ticked Atlas and Puzzle Coins
        // only the second matches it.
        popover.setSearchText(QStringLiteral("puzzle"));
        popover.addShare();
        ASSERT_EQ(calls, 1);
        ASSERT_TRUE(received);
        ASSERT_EQ(received->size(), 1);  // Atlas was hidden by the search
        EXPECT_EQ(received->first(), coins);
        EXPECT_TRUE(popover.shownRows().isEmpty());  // back to idle

        // The last round emptied the model, so it needs a new list. Atlas was ticked in that
        // round, and the empty result below shows that the tick did not carry over.
        popover.setProductList({other});
        popover.addShare();
        ASSERT_TRUE(received);
        EXPECT_TRUE(received->isEmpty());  // nothing ticked: an empty list
        popover.setProductList({other});
        popover.cancel();
        // The round before left a list in place, so finding none here shows that cancelling did
        // call back.
        EXPECT_FALSE(received);  // cancelled: nothing
        EXPECT_EQ(calls, 3);
    });
}

}  // namespace

namespace {

QStringList months(const QList<std::shared_ptr<TVKPartnerSplit>>& splits) {
    QStringList out;
    for (const auto& split : splits) out << partner_shares::monthLabel(split->startDate());
    return out;
}

// The new start is the later of this month and the month after the last split of the same type.
// With now in July 2015 and the last split in July 2013 the first call gives July 2015; the second
// finds July taken and gives August. The ad splits are counted apart and do not move.
TEST_F(PartnerSharesTest, ANewSplitStartsAfterTheLastButNeverBeforeThisMonth) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        const platform::Date now = pacific(2015, 7, 20, 9);
        // Its one sales split and one ad split began two years ago.
        auto share = partner_shares::addShare(partner, addProduct(account, "A", 1, pacific(2013, 7, 4, 10)), now, context);
        ASSERT_TRUE(partner_shares::addSplit(share, TVKPartnerSplit::kSalesSplitType, now, context));
        ASSERT_TRUE(partner_shares::addSplit(share, TVKPartnerSplit::kSalesSplitType, now, context));
        EXPECT_EQ(months(partner_shares::splitsOfType(share, TVKPartnerSplit::kSalesSplitType)),
                  (QStringList{"Jul 2013", "Jul 2015", "Aug 2015"}));
        EXPECT_EQ(months(partner_shares::splitsOfType(share, TVKPartnerSplit::kIAdSplitType)), QStringList{"Jul 2013"});
        EXPECT_FALSE(share->isSimpleSplit());
        const auto added = partner_shares::splitsOfType(share, TVKPartnerSplit::kSalesSplitType).last();
        EXPECT_EQ(show(added->calculationValue()), "0.5");
        EXPECT_EQ(added->calculationType(), 0);

        // Every ad split gone: the next one opens this month; the share earns the
        // partner nothing on ads meanwhile.
        for (const auto& split : partner_shares::splitsOfType(share, TVKPartnerSplit::kIAdSplitType))
            ASSERT_TRUE(tvk_delete(split));
        EXPECT_FALSE(share->iAdSplitForDate(now));
        EXPECT_FALSE(share->isSimpleSplit());
        // There is no single value to show for a share that is not simple, so the text is empty
        // and not a zero.
        EXPECT_EQ(partner_shares::simpleSplitValue(share, now), "");
        // With no ad split left to follow, only the limit of this month counts.
        partner_shares::addSplit(share, TVKPartnerSplit::kIAdSplitType, now, context);
        EXPECT_EQ(months(partner_shares::splitsOfType(share, TVKPartnerSplit::kIAdSplitType)), QStringList{"Jul 2015"});
        // A 31st in the month before: the next month is still the one after it.
        auto late = partner_shares::addShare(partner, addProduct(account, "B", 1, pacific(2015, 1, 5)), now, context);
        // 31 August 23:00 Pacific is already 1 September in UTC, and September has no 31st. Both
        // the wrong calendar and a plain step of one month could miss September.
        partner_shares::splitsOfType(late, 0).first()->setStartDate(pacific(2015, 8, 31, 23));
        partner_shares::addSplit(late, TVKPartnerSplit::kSalesSplitType, now, context);
        EXPECT_EQ(months(partner_shares::splitsOfType(late, 0)), (QStringList{"Aug 2015", "Sep 2015"}));
    });
}

// A split may go from the month after its older neighbour to the month before its newer one. The
// first is held by the month of the earliest date instead, and the last by December five years
// after now: 2015 gives December 2020.
TEST_F(PartnerSharesTest, MonthLimitsKeepEverySplitStrictlyBetweenItsNeighbours) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = partner_shares::addPartner(account, context);
        const platform::Date now = pacific(2015, 7, 20, 9);
        auto share = partner_shares::addShare(partner, addProduct(account, "A", 1, pacific(2013, 3, 4, 10)), now, context);
        // The fixture's addSplit puts a split at the date it is given; partner_shares::addSplit
        // would choose the month itself.
        addSplit(share, 0, pacific(2014, 2, 1, 10), "0.2");
        addSplit(share, 0, pacific(2014, 9, 1), "0.3");
        // Oldest first, which is what lets a row number name a split and its neighbours.
        const auto splits = partner_shares::splitsOfType(share, 0);
        ASSERT_EQ(months(splits), (QStringList{"Mar 2013", "Feb 2014", "Sep 2014"}));
        // In the middle of a month and a day, to show that the limit is cut back to 1 November at
        // midnight.
        const platform::Date earliest = pacific(2012, 11, 17, 15);
        // Midnight of the first of each month, Pacific.
        struct Case {
            int row;
            platform::Date min, max;
        };
        const Case cases[] = {{0, pacific(2012, 11, 1), pacific(2014, 1, 1)},
                              {1, pacific(2013, 4, 1), pacific(2014, 8, 1)},
                              {2, pacific(2014, 3, 1), pacific(2020, 12, 1)}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.row);
            const auto limits = partner_shares::monthLimits(splits, c.row, earliest, now);
            EXPECT_EQ(limits.min, c.min) << partner_shares::monthLabel(limits.min).toStdString();
            EXPECT_EQ(limits.max, c.max) << partner_shares::monthLabel(limits.max).toStdString();
        }
        // June 2013 lies within the limits found for row 1, April 2013 to August 2014.
        partner_shares::moveSplitToMonth(splits[1], pacific(2013, 6, 1));
        EXPECT_EQ(splits[1]->startDate(), pacific(2013, 6, 1));
    });
}

}  // namespace
