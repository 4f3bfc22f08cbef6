// The product analyzer's rankings, events and ad availability on the sample store:
// daily series with the trailing hourly ranks of the end day, hourly mode, store
// fronts, the first day's bounds of own and competitor rankings, first and last
// ranks, and events at the range's ends.
#include "common/analytics/product_analyzer.h"

#include "support/analytics_fixture.h"

using platform::Date;
using namespace testing_support;

namespace {

class ProductAnalyzerRankings : public AnalyticsStoreFixture {};

// "<entity> <rank>" of each ranking, in order.
QStringList describe(const ManagedObjectList& rankings) {
    // The letter tells hourly from daily rankings by the ending of the entity name, so a rank of
    // the wrong granularity shows up in a comparison.
    QStringList out;
    for (const auto& r : rankings)
        out << QStringLiteral("%1 %2").arg(r->entity()->name().endsWith("Hour") ? "H" : "D", r->valueForKey("rank").toString());
    return out;
}

// The sample's daily ranks are a base plus the day of the month, so days(1, 9, 10) runs from "D
// 11" to "D 19" and a wrong day is visible from its rank.
QStringList days(int from, int to, int base) {
    QStringList out;
    for (int d = from; d <= to; ++d) out << QStringLiteral("D %1").arg(base + d);
    return out;
}

QStringList interleaved(int from, int to) {
    // US (10 + day, through the 9th) and DE (20 + day) rankings of each day, by date.
    QStringList out;
    // Days 1 to 9 give two entries each and day 10 only the German one, so interleaved(1, 10) has
    // 19.
    for (int d = from; d <= to; ++d) {
        if (d <= 9) out << QStringLiteral("D %1").arg(10 + d);
        out << QStringLiteral("D %1").arg(20 + d);
    }
    return out;
}

}  // namespace

TEST_F(ProductAnalyzerRankings, DailySeriesGetTheLastHourOfTheEndDayWhenAListStopsEarly) {
    const Sample s = sample();
    on([&] {
        // The this-> is needed because the new local variable already hides the method of the same
        // name inside its own initializer.
        auto analyzer = this->analyzer();
        const QList<const StoreFront*> us = {StoreFront::storeFrontForCountryIdentifier(kUS)};
        const QList<const StoreFront*> de = {StoreFront::storeFrontForCountryIdentifier(kDE)};
        // Sorts only the last n entries and leaves those before them in place. With n = 0 the
        // exact order is compared, and with n equal to the length only the contents are.
        const auto sortedTail = [](QStringList list, int n) {
            QStringList tail = list.mid(list.size() - n);
            tail.sort();
            return list.mid(0, list.size() - n) + tail;
        };
        struct Case {
            const char* name;
            // An empty list stands for all store fronts.
            QList<const StoreFront*> storeFronts;
            Date start, end;
            bool hourly;
            QStringList expected;
            int unorderedTail;  // rankings of one date, and appended hours, come in no set order
        };
        // In the first case the tail of 21 is the whole list, 19 daily ranks and 2 hourly ones.
        // The case starting at 10 o'clock still expects "D 11", since own rankings are read from
        // the start of the first day.
        const QList<Case> cases = {
            // US stops on the 9th: the last hour of the 10th of both lists of A.
            {"all countries",
             {},
             pacific(2013, 3, 1),
             pacific(2013, 3, 10),
             false,
             interleaved(1, 10) + QStringList{"H 109", "H 9"},
             21},
            {"a list ending on the end day adds nothing", de, pacific(2013, 3, 1), pacific(2013, 3, 10), false, days(1, 10, 20),
             0},
            {"a list ending a day early", us, pacific(2013, 3, 1), pacific(2013, 3, 10), false,
             days(1, 9, 10) + QStringList{"H 9"}, 0},
            {"the first day from its start", us, pacific(2013, 3, 1, 10), pacific(2013, 3, 9), false, days(1, 9, 10), 0},
            {"hourly mode", us, pacific(2013, 3, 10), pacific(2013, 3, 10, 23), true, {"H 1", "H 5", "H 9"}, 0},
        };
        for (const Case& c : cases) {
            const auto result = analyzer->rankingsDataForProductIds(ids({s.a}), c.storeFronts, c.start, c.end, c.hourly);
            Date previous;
            int dailies = 0;
            for (const auto& r : result.value(s.a->objectId())) {
                // Hourly ranks appended to a daily series come in no set order, so they are left
                // out of the date check. In hourly mode they are the series itself and are
                // checked.
                if (r->entity()->name().endsWith("Hour") && !c.hourly) continue;
                const Date date = r->valueForKey("date").value<Date>();
                EXPECT_FALSE(date < previous) << c.name << ": dates ascending";
                previous = date;
                ++dailies;
            }
            // Keeps the date check from passing on an empty result, where the loop above would
            // never run.
            EXPECT_GT(dailies, 0) << c.name;
            EXPECT_EQ(result.size(), 1) << c.name;
            EXPECT_EQ(sortedTail(describe(result.value(s.a->objectId())), c.unorderedTail),
                      sortedTail(c.expected, c.unorderedTail))
                << c.name;
        }
        // Without products the result is empty, and the product c, asked for over all store
        // fronts, gets no entry either.
        EXPECT_TRUE(analyzer->rankingsDataForProductIds({}, {}, pacific(2013, 3, 1), pacific(2013, 3, 10), false).isEmpty());
        EXPECT_TRUE(
            analyzer->rankingsDataForProductIds(ids({s.c}), {}, pacific(2013, 3, 1), pacific(2013, 3, 10), false).isEmpty());
    });
}

// Competitors' rankings are keyed by the competitor and start at the start date
// itself, not at the start of its day.
TEST_F(ProductAnalyzerRankings, CompetitorRankingsUseTheStartDateAsGiven) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        const auto whole =
            analyzer->competitiveRankingsDataForProductIds(ids({s.a}), {}, pacific(2013, 3, 1), pacific(2013, 3, 10), false);
        // The rival's daily ranks end on the 9th, a day before the end of the range, so the last
        // hour of the 10th is appended, as with own rankings.
        EXPECT_EQ(describe(whole.value(s.rival->objectId())), days(1, 9, 30) + QStringList{"H 207"});
        const auto late =
            analyzer->competitiveRankingsDataForProductIds(ids({s.a}), {}, pacific(2013, 3, 1, 10), pacific(2013, 3, 9), false);
        // The start at 10 o'clock drops the first day's rank, 31, where own rankings would keep
        // theirs.
        EXPECT_EQ(describe(late.value(s.rival->objectId())), days(2, 9, 30));
        const auto hours =
            analyzer->competitiveRankingsDataForProductIds(ids({s.a}), {}, pacific(2013, 3, 10), pacific(2013, 3, 11), true);
        // Hourly mode returns both hours of the 10th, while the daily series above took only the
        // later one, 207.
        EXPECT_EQ(describe(hours.value(s.rival->objectId())), (QStringList{"H 202", "H 207"}));
    });
}

TEST_F(ProductAnalyzerRankings, FirstAndLastRanksAreTheTwoDaysAndTheLastHourOfEachList) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        // The start is at 15 o'clock, yet the ranks of the first day are found, so the day counts
        // as a whole.
        const auto result = analyzer->firstAndLastRanksForProductIds(ids({s.a}), pacific(2013, 3, 1, 15), pacific(2013, 3, 10));
        QStringList ranks = describe(result.value(s.a->objectId()));
        // Two ranks for the first day, one for the last day and two hourly ones. The check must
        // stop the test, because ranks[2] is read below.
        ASSERT_EQ(ranks.size(), 5);
        // The two lists share a date and come in no set order, so each pair is sorted before it is
        // compared.
        QStringList first = ranks.mid(0, 2);
        first.sort();
        EXPECT_EQ(first, (QStringList{"D 11", "D 21"}));
        // Only the German list has a daily rank on the 10th, since the United States list stops on
        // the 9th.
        EXPECT_EQ(ranks[2], "D 30");
        QStringList hours = ranks.mid(3);
        hours.sort();
        EXPECT_EQ(hours, (QStringList{"H 109", "H 9"}));
    });
}

TEST_F(ProductAnalyzerRankings, EventsAtTheEndsOfTheRangeAndAdAvailability) {
    const Sample s = sample();
    on([&] {
        auto analyzer = this->analyzer();
        const auto names = [](const ManagedObjectList& events) {
            QStringList out;
            for (const auto& e : events) out << e->valueForKey("name").toString();
            return out;
        };
        // The last second of the 10th, which is where the event "last" is expected to be found.
        const Date lastSecond = pacific(2013, 3, 10, 23, 59).addingSeconds(59);
        // Both ends of the range are inclusive.
        EXPECT_EQ(names(analyzer->eventsForProductIds(ids({s.a}), pacific(2013, 3, 1), lastSecond)),
                  (QStringList{"first", "middle", "last"}));
        // Moving each bound inwards by one second loses the first and the last event, which places
        // them exactly on the bounds.
        EXPECT_EQ(
            names(analyzer->eventsForProductIds(ids({s.a}), pacific(2013, 3, 1).addingSeconds(1), lastSecond.addingSeconds(-1))),
            QStringList{"middle"});
        EXPECT_TRUE(analyzer->eventsForProductIds({}, pacific(2013, 3, 1), lastSecond).isEmpty());

        EXPECT_TRUE(analyzer->iAdRevenueAvailableForProductIds(ids({s.b})));
        // One product with ad revenue is enough: c alone gives false below, but together with a
        // the answer is true.
        EXPECT_TRUE(analyzer->iAdRevenueAvailableForProductIds(ids({s.a, s.c})));
        EXPECT_FALSE(analyzer->iAdRevenueAvailableForProductIds(ids({s.c})));
        EXPECT_FALSE(analyzer->iAdRevenueAvailableForProductIds({}));
    });
}
