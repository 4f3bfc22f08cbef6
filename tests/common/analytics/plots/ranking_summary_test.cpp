// Ranking summaries: rank and change of a list over a range (entered, left,
// moved, only in between, several rankings in one hour), the "added" rule kept
// for rank + change = 400, orderings by rank and sale type, and the list texts.
#include "common/analytics/plots/ranking_summary.h"

#include "common/catalogue/product_category.h"
#include "support/analytics_fixture.h"

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using platform::Date;
using namespace testing_support;

namespace {

class RankingSummaryTest : public AnalyticsStoreFixture {};

using Rankings = TVKAppRankingSummary::Rankings;

// The builder hands out generic managed objects. The cast yields null if the object is not a
// TVKRanking, and shares ownership otherwise.
std::shared_ptr<TVKRanking> asRanking(const platform::store::ManagedObjectPtr& object) {
    return std::dynamic_pointer_cast<TVKRanking>(object);
}

}  // namespace

// The change is the rank at the start minus the rank at the end, so a positive number means a
// climb. A list without a ranking at one end counts as 400 there.
TEST_F(RankingSummaryTest, RankAndChangeOverTheRange) {
    on([&] {
        AnalyticsBuilder b(context);
        // Both bounds lie some minutes into an hour, while the daily rankings carry only a date.
        // They still match, because the ends are compared by hour.
        const Date start = pacific(2013, 3, 1, 0, 30), end = pacific(2013, 3, 5, 0, 10);
        struct Case {
            const char* name;
            QList<std::pair<int, qint64>> dayRanks;  // day of March -> rank
            // Asks for lists ranked only between the two ends to be kept as well. They come out
            // with rank 0, change 0 and marked as removed.
            bool transient;
            bool summary;
            // For example 12 to 5 gives 7, entering at 150 gives 400 - 150 = 250, and leaving from
            // 30 gives 30 - 400 = -370 with rank 0.
            qint64 rank, change;
            // Added follows from rank + change = 400, so 380 + 20 counts as well, although that
            // list did have a ranking at the start.
            bool added, removed;
            const char* changeText;
        } cases[] = {
            {"moved up", {{1, 12}, {3, 40}, {5, 5}}, false, true, 5, 7, false, false, "7"},
            {"entered", {{5, 150}}, false, true, 150, 250, true, false, " :-)"},
            {"left", {{1, 30}, {2, 3}}, false, true, 0, -370, false, true, "-370"},
            {"400 to 380 counts as added", {{1, 400}, {5, 380}}, false, true, 380, 20, true, false, " :-)"},
            {"only in between", {{2, 10}, {4, 9}}, false, false, 0, 0, false, false, ""},
            {"only in between, transient", {{2, 10}, {4, 9}}, true, true, 0, 0, false, true, "0"},
            {"moved, transient", {{1, 12}, {5, 5}}, true, true, 5, 7, false, false, "7"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto product = b.product(c.name);
            Rankings rankings;
            for (const auto& [d, rank] : c.dayRanks)
                rankings << asRanking(b.ranking("TVKAppRankingDay", product, pacific(2013, 3, d), kUS, rank));
            const auto summaries = TVKAppRankingSummary::rankingSummariesFromRankings(rankings, start, end, c.transient);
            // Must stop the case on a mismatch, since first() below needs an element.
            ASSERT_EQ(summaries.size(), c.summary ? 1 : 0);
            if (!c.summary) continue;
            const auto& s = summaries.first();
            EXPECT_EQ(s.rank(), c.rank);
            EXPECT_EQ(s.numericChange(), c.change);
            EXPECT_EQ(s.addedToChart(), c.added);
            EXPECT_EQ(s.removedFromChart(), c.removed);
            EXPECT_EQ(s.changeToDisplay(), c.changeText);
            EXPECT_EQ(s.productId(), product->objectId());
            EXPECT_EQ(s.rankingId(), rankings.first()->rankingId());
        }
    });
}

TEST_F(RankingSummaryTest, OneSummaryPerListAndTheFirstRankingOfAnHour) {
    on([&] {
        AnalyticsBuilder b(context);
        auto product = b.product("P");
        auto rival = b.competitor(product, "Rival");
        // The United States rankings of the product have two entries in the starting hour, 8 and
        // then 3. The first one counts, so the change is 8 - 6 = 2.
        Rankings rankings = {
            asRanking(b.ranking("TVKAppRankingHour", product, pacific(2013, 3, 1, 0, 5), kUS, 8)),
            asRanking(b.ranking("TVKAppRankingHour", product, pacific(2013, 3, 1, 0, 40), kUS, 3)),
            asRanking(b.ranking("TVKAppRankingHour", product, pacific(2013, 3, 1, 2), kUS, 6)),
            asRanking(b.ranking("TVKAppRankingHour", product, pacific(2013, 3, 1, 0, 20), kDE, 50)),
            asRanking(b.ranking("TVKCompetitiveRankingHour", rival, pacific(2013, 3, 1, 2), kUS, 90)),
        };
        // The start at 0:59 is later than both of those entries and the end at 2:30 is later than
        // the 2:00 ones, so only matching by hour finds them.
        const auto summaries = TVKAppRankingSummary::rankingSummariesFromRankings(rankings, pacific(2013, 3, 1, 0, 59),
                                                                                  pacific(2013, 3, 1, 2, 30), false);
        QStringList got;
        for (const auto& s : summaries)
            got << QStringLiteral("%1 %2 %3").arg(s.storeFrontName()).arg(s.rank()).arg(s.numericChange());
        // Summaries come in the order in which their lists first appear. Germany has no ranking at
        // the end, so 50 - 400 = -350, and the rival has none at the start, so 400 - 90 = 310.
        EXPECT_EQ(got, QStringList({"United States 6 2", "Germany 0 -350", "United States 90 310"}));
        EXPECT_EQ(summaries.at(2).productId(), rival->objectId());
    });
}

TEST_F(RankingSummaryTest, OrderingsAndListTexts) {
    on([&] {
        AnalyticsBuilder b(context);
        auto product = b.product("P");
        // Looked up from the category table, so the test does not depend on the identifier of the
        // overall list.
        const QString overall = ProductCategory::topOverallCategoryForProductType("iPhone")->genreId();
        const auto summary = [&](const QString& saleType, qint64 rank, const QString& genre = "6014") {
            auto r = asRanking(b.ranking("TVKAppRankingDay", product, pacific(2013, 3, 1), kUS, rank, genre));
            // The sale type must be set before the summary is built from the ranking on the next
            // line.
            r->setValueForKey("saleType", saleType);
            return TVKAppRankingSummary(*r, rank, 0);
        };
        QList<TVKAppRankingSummary> list = {
            summary("Free", 3), summary("Top Grossing", 3), summary("Paid", 0), summary("NYT Non-Fiction", 3),
            summary("Paid", 3), summary("NYT Fiction", 3),  summary("Free", 1)};
        // heuristicCompare returns a signed number, so "less than 0" turns it into the ordering
        // that the sort needs.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.heuristicCompare(b) < 0; });
        QStringList order;
        for (const auto& s : list) order << QStringLiteral("%1 %2").arg(s.rank()).arg(s.saleType());
        // Rank decides first, then sale type within rank 3. Rank 0 means off the chart and goes
        // last, although it is the smallest number.
        EXPECT_EQ(order,
                  QStringList({"1 Free", "3 NYT Fiction", "3 NYT Non-Fiction", "3 Paid", "3 Top Grossing", "3 Free", "0 Paid"}));
        // A sale type that is none of the five used above gets 5.
        EXPECT_EQ(TVKAppRankingSummary::saleTypeToPriority("Weekly"), 5);

        const auto topFree = summary("Free", 1, overall);
        const auto topGrossing = summary("Top Grossing", 1, overall);
        const auto gamesPaid = summary("Paid", 1);
        EXPECT_EQ(topFree.categoryDisplayName(), "Top Free");
        EXPECT_EQ(topGrossing.categoryDisplayName(), "Top Grossing");
        // An overall list is named "Top" and its sale type. Any other category puts the sale type
        // before the genre name.
        EXPECT_EQ(gamesPaid.categoryDisplayName(), "Paid \u2013 Games");
        EXPECT_EQ(topGrossing.saleTypeDisplayName(), "Grossing");
        EXPECT_LT(topGrossing.heuristicSaleTypeCompare(gamesPaid), 0);  // the overall list first
        EXPECT_LT(topGrossing.heuristicSaleTypeCompare(topFree), 0);  // then by sale type
        // The full name turns this round: genre, device, then sale type.
        EXPECT_EQ(gamesPaid.displayName(), "Games \u2013 iPhone \u2013 Paid");
    });
}
