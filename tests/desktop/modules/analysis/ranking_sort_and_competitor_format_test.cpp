// Ranking rows sort with zeros and missing values last; competitor cells show the
// name or the identifier and read typed text back.
#include "desktop/modules/analysis/app_ranking_summary_sort_descriptor.h"
#include "desktop/modules/analysis/tvk_competitive_product_url_formatter.h"

#include <QVariantMap>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Sorts small hand-built rows and compares the resulting order as text, then checks comparison
// results pair by pair, and lastly tries the competitor cell formatter on its own. Rows are
// variant maps in which an invalid rank leaves the key out, so a missing rank stays distinct from
// a rank of 0. The descriptor serves both as the sort predicate and as a three-way comparison, and
// its reversed copy runs on the same data.
QVariant row(const QVariant& rank) {
    QVariantMap map{{"name", "row"}};
    if (rank.isValid()) map.insert("rank", rank);
    return map;
}

// The list is taken by value, so the caller's rows stay unsorted and can be sorted again with
// another descriptor.
QString order(QList<QVariant> rows, const AppRankingSummarySortDescriptor& descriptor) {
    std::stable_sort(rows.begin(), rows.end(), descriptor);
    QStringList ranks;
    for (const auto& r : rows) {
        const QVariant rank = r.toMap().value("rank");
        ranks << (rank.isValid() ? rank.toString() : "missing");
    }
    return ranks.join(", ");
}

TEST(RankingSortDescriptor, ZerosAndMissingValuesSortLast) {
    const QList<QVariant> rows{row(3), row(0), row(QVariant()), row(1)};
    const AppRankingSummarySortDescriptor ascending("rank");
    EXPECT_EQ(order(rows, ascending), "1, 3, 0, missing");
    // Reversing turns the present ranks around, zero included, so 0 moves to the front, while the
    // row without a rank stays at the end.
    EXPECT_EQ(order(rows, ascending.reversedSortDescriptor()), "0, 3, 1, missing");
    EXPECT_EQ(order({row(QVariant()), row(0), row(7), row(QVariant()), row(2)}, ascending), "2, 7, 0, missing, missing");
}

TEST(RankingSortDescriptor, ComparisonResultsInBothDirections) {
    const AppRankingSummarySortDescriptor up("rank", true);
    const AppRankingSummarySortDescriptor down = up.reversedSortDescriptor();
    EXPECT_TRUE(up.ascending());
    EXPECT_FALSE(down.ascending());
    EXPECT_EQ(down.key(), "rank");
    const struct {
        QVariant a, b;
        int ascending, descending;
    } cases[] = {
        {5, 5, 0, 0},  // equal values: same both ways
        {5, 5.0, 0, 0},  // numbers by value
        {0, 0, 0, 0},
        {QVariant(), QVariant(), 0, 0},
        {QVariant(), 4, 1, 1},  // missing after in both directions
        {4, QVariant(), -1, -1},
        {0, 4, 1, -1},
        {4, 0, -1, 1},
        {2, 9, -1, 1},
        {9, 2, 1, -1},
    };
    // A reversed descriptor can't simply negate each result: for 0 against 4 the sign flips from 1
    // to -1, but for a missing rank against 4 it is 1 both ways.
    for (const auto& c : cases) {
        EXPECT_EQ(up.compareObject(row(c.a), row(c.b)), c.ascending)
            << c.a.toString().toStdString() << " " << c.b.toString().toStdString();
        EXPECT_EQ(down.compareObject(row(c.a), row(c.b)), c.descending)
            << c.a.toString().toStdString() << " " << c.b.toString().toStdString();
    }
    EXPECT_EQ(AppRankingSummarySortDescriptor::invertResult(-1), 1);
    EXPECT_EQ(AppRankingSummarySortDescriptor::invertResult(0), 0);
}

TEST(CompetitiveProductUrlFormatter, ShowsNameOrIdentifierAndAcceptsAnyText) {
    const TVKCompetitiveProductUrlFormatter formatter;
    const QVariantMap named{{"name", "Rival"}, {"url", "123456"}};
    const QVariantMap unnamed{{"url", "https://store.example/app/id99"}};
    EXPECT_EQ(formatter.stringForObjectValue(named), "Rival");
    EXPECT_EQ(formatter.stringForObjectValue(unnamed), "https://store.example/app/id99");
    EXPECT_EQ(formatter.editingStringForObjectValue(named), "123456");
    // A value that isn't a map gives empty text, be it a string, a number or an invalid variant.
    EXPECT_TRUE(formatter.stringForObjectValue(QString("Rival")).isEmpty());
    EXPECT_TRUE(formatter.editingStringForObjectValue(42).isEmpty());
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isEmpty());

    for (const QString& typed : {QString("id284417350"), QString()}) {
        QVariant value;
        // Starts non-empty so that the check below shows a successful parse clears an old message.
        QString error = "stale";
        EXPECT_TRUE(formatter.getObjectValue(&value, typed, &error));
        EXPECT_EQ(value.toMap(), (QVariantMap{{"url", typed}}));
        EXPECT_TRUE(error.isEmpty());
    }
}

}  // namespace
