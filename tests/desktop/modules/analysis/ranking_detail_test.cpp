// Ranking tables: row order, colours and ticks, heights; the pane's group order, the
// hourly or daily source by range, and unticked rows carried from load to load.
#include "desktop/modules/analysis/ranking_detail_rows.h"
#include "desktop/modules/analysis/ranking_detail_controller.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "desktop/graphs/color_strategy.h"

#include <gtest/gtest.h>

namespace {

constexpr int kNoRanking = -1;  // the chart has no ranking that day: no sortable rank

QVariantMap row(const QString& id, int sortableRank, const QString& category = "Games", const QString& product = "Alpha",
                const QString& store = "United States") {
    QVariantMap r{
        {"rankingId", id}, {"category", category}, {"productName", product}, {"storeFrontName", store}, {"productId", product}};
    r.insert("rank", sortableRank == kNoRanking ? 0 : sortableRank);
    if (sortableRank != kNoRanking) r.insert("sortableRank", sortableRank);
    return r;
}

QStringList ids(const QList<QVariantMap>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.value("rankingId").toString();
    return out;
}

platform::Date pacificDay(int d, int h = 0) {
    platform::DateComponents c;
    c.year = 2015;
    c.month = 3;
    c.day = d;
    c.hour = h;
    return tvk_pacificUSCalendar().dateFromComponents(c);
}

TEST(RankingDetailTable, RowsSortColourAndTick) {
    const QList<QColor> palette{Qt::red, Qt::blue, Qt::green};
    TVKColorStrategy strategy(palette);
    TVKRankingDetailController table;
    table.setColorStrategy(&strategy);
    table.setStartingColor(Qt::blue);
    table.setSummaries({row("none", kNoRanking, "Apps"), row("b", 4, "Music"), row("a", 4, "Books"), row("out", 0, "Aaa"),
                        row("top", 1, "Zzz")});
    // Ranked rows from the top; out of the chart at the end hour (0) after them; no
    // ranking at all last; equal ranks by category.
    EXPECT_EQ(ids(table.summaries()), QStringList({"top", "a", "b", "out", "none"}));
    EXPECT_EQ(table.summaries().first().value("color").value<QColor>(), QColor(Qt::blue));
    EXPECT_NE(table.summaries().at(1).value("color").value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(ids(table.selectedSummaries()), ids(table.summaries()));

    // Without a starting colour the first row takes the next free colour, and later rows derive from it.
    TVKRankingDetailController second;
    second.setColorStrategy(&strategy);
    second.setSummaries({row("x", 1), row("y", 2)});
    EXPECT_EQ(second.startingColor(), QColor(Qt::red));
    EXPECT_EQ(second.summaries().first().value("color").value<QColor>(), QColor(Qt::red));

    TVKRankingDetailController plain;
    plain.setSummaries({row("x", 1)});
    EXPECT_EQ(plain.summaries().first().value("color").value<QColor>(), QColor(Qt::white));
}

TEST(RankingDetailTable, TicksAndTheirReports) {
    TVKRankingDetailController table;
    table.setSummaries({row("a", 1), row("b", 2), row("c", 3)});
    int reports = 0;
    table.setOnSelectionChanged([&] { ++reports; });
    table.setChecked(1, false);
    EXPECT_EQ(ids(table.selectedSummaries()), QStringList({"a", "c"}));
    EXPECT_EQ(table.uncheckedSummaryIds(), QSet<QString>({"b"}));
    table.checkNone();
    EXPECT_TRUE(table.selectedSummaries().isEmpty());
    EXPECT_EQ(table.uncheckedSummaryIds(), QSet<QString>({"a", "b", "c"}));
    table.checkAll();
    EXPECT_TRUE(table.uncheckedSummaryIds().isEmpty());
    EXPECT_EQ(reports, 3);
    table.setUncheckedSummaryIds({"c", "gone"});  // silent
    EXPECT_EQ(ids(table.selectedSummaries()), QStringList({"a", "b"}));
    EXPECT_EQ(reports, 3);
}

TEST(RankingDetailTable, HeightFollowsTheRows) {
    TVKRankingDetailController table;
    EXPECT_EQ(table.height(), 38);
    table.setSummaries({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_EQ(table.height(), 116);
    EXPECT_EQ(TVKRankingDetailController::rowHeight(0), 25);
    EXPECT_EQ(TVKRankingDetailController::rowHeight(2), 23);
}

TEST(RankingDetailPane, HourlyRankingsForRangesOfThreeDaysOrLess) {
    EXPECT_TRUE(ranking_detail::usesHourlyRankings(pacificDay(1), pacificDay(1, 23)));
    EXPECT_TRUE(ranking_detail::usesHourlyRankings(pacificDay(1), pacificDay(4)));
    EXPECT_FALSE(ranking_detail::usesHourlyRankings(pacificDay(1), pacificDay(5)));
    EXPECT_FALSE(ranking_detail::usesHourlyRankings(pacificDay(1), pacificDay(31)));
}

TEST(RankingDetailPane, GroupsOrderByNameThenRankThenStoreFront) {
    const QList<QList<QVariantMap>> groups{
        {row("1", 5, "Games", "beta")},
        {row("2", 9, "Games", "Alpha", "Germany"), row("3", 7, "Music", "Alpha", "Germany")},
        {row("4", 7, "Games", "Alpha", "Canada")},
        {row("5", 2, "Games", "Alpha", "Spain")},
        {row("6", 1, "Games", "Gamma")},
    };
    QStringList order;
    for (const auto& group : ranking_detail::orderedGroups(groups)) order << group.first().value("rankingId").toString();
    // A lower-case name does not fall behind the capitalised ones.
    EXPECT_EQ(order, QStringList({"5", "4", "2", "1", "6"}));
}

// The pane's lifecycle: tables built with the carried set, removed at the next load.
TEST(RankingDetailPane, UntickedRowsStayUntickedAcrossLoads) {
    QSet<QString> unchecked;
    auto load = [&](const QList<QVariantMap>& rows) {
        auto table = std::make_unique<TVKRankingDetailController>();
        table->setSummaries(rows);
        table->setUncheckedSummaryIds(unchecked);
        return table;
    };
    auto unload = [&](const TVKRankingDetailController& table) {
        unchecked = ranking_detail::carriedUncheckedIds(unchecked, {&table});
    };

    auto first = load({row("games-us", 3), row("music-us", 8)});
    first->setChecked(0, false);
    unload(*first);
    // Another store front without that chart: the untick is not forgotten.
    auto second = load({row("music-us", 8)});
    EXPECT_EQ(ids(second->selectedSummaries()), QStringList({"music-us"}));
    unload(*second);
    auto third = load({row("games-us", 3), row("music-us", 8), row("new", 9)});
    EXPECT_EQ(ids(third->selectedSummaries()), QStringList({"music-us", "new"}));

    // Ticking it again is remembered too.
    third->setChecked(0, true);
    unload(*third);
    auto fourth = load({row("games-us", 3)});
    EXPECT_EQ(ids(fourth->selectedSummaries()), QStringList({"games-us"}));

    // A load without tables leaves the set alone.
    fourth->checkNone();
    unload(*fourth);
    EXPECT_EQ(ranking_detail::carriedUncheckedIds(unchecked, {}), QSet<QString>({"games-us"}));
}

}  // namespace
