// Summing groups of rows: by text and whole-number keys, filled ranges, decimal
// sums, deny and promote lists, and sums over generated rows checked against the
// sums computed here.
#include "common/analytics/data_source/data_aggregator.h"

#include "data_source_test_support.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace data_source_test;
using platform::Decimal;

namespace {

QVariant dec(const char* text) { return QVariant::fromValue(Decimal::fromString(std::string_view(text))); }

// Rows 0 and 2 fall in region A and row 1 in B. The first A row has no label, so a promoted label
// has to come from a later row of the group.
KXDataSourcePtr regions() {
    return tableOf(
        {{"region", "NSString"}, {"units", "NSNumber"}, {"price", "NSDecimalNumber"}, {"code", "i"}, {"label", "NSString"}},
        {{{"region", "A"}, {"units", 1}, {"price", dec("0.1")}, {"code", 7}},
         {{"region", "B"}, {"units", 2}, {"price", dec("0.5")}, {"code", 8}, {"label", "b"}},
         {{"region", "A"}, {"units", 3}, {"price", dec("0.2")}, {"code", 9}, {"label", "a2"}}});
}

}  // namespace

TEST(DataAggregator, TextGroupsSumAndKeepTheirRows) {
    const auto source = regions();
    KXDataAggregator aggregator(KXDataAggregateStyleText, false);
    // The denied column holds numbers, so its absence from the summed rows comes from the list and
    // not from its type. The promote list also names a column the source lacks, which must add
    // nothing to the result.
    aggregator.setDenyList({"code"});
    aggregator.setPromoteList({"label", "nothere"});
    aggregator.setGroupCountName("rows");
    const auto summed = source->transform(aggregator, "region");
    ASSERT_EQ(summed->count(), 2);
    const auto a = summed->objectAtIndex(0), b = summed->objectAtIndex(1);
    EXPECT_EQ(a->objectForKey("region"), QVariant("A"));
    EXPECT_DOUBLE_EQ(a->objectForKey("units").toDouble(), 4);
    // Compared as text because 0.1 + 0.2 in binary doubles gives 0.30000000000000004; only a sum
    // kept in decimals prints 0.3.
    EXPECT_EQ(a->objectForKey("price").value<Decimal>().toString(), "0.3");  // exactly
    EXPECT_EQ(a->objectForKey("groupCount").toInt(), 2);
    EXPECT_EQ(a->objectForKey("rows").toInt(), 2);
    EXPECT_EQ(a->objectForKey("label"), QVariant("a2"));  // the first value the group has
    EXPECT_FALSE(a->contains("code"));
    EXPECT_EQ(positionsIn(*summed->fromDetailForIndex(0), *source), (QList<qsizetype>{0, 2}));
    EXPECT_DOUBLE_EQ(b->objectForKey("units").toDouble(), 2);
    EXPECT_EQ(b->objectForKey("groupCount").toInt(), 1);
    EXPECT_EQ(b->ownerDataSource(), summed);
    EXPECT_FALSE(b->propertyDictionary());
    // The column types sit on the summed table, not on its rows. The count under its chosen name,
    // rows, has a value in each row but no entry here, while groupCount has both.
    EXPECT_EQ(*summed->propertyDictionary(), (KXColumnTypes{{"region", "NSString"},
                                                            {"groupCount", "NSNumber"},
                                                            {"units", "NSNumber"},
                                                            {"price", "NSDecimalNumber"},
                                                            {"label", "NSString"}}));
    // This transform was given no separate index name, so the grouping key serves as the index key
    // as well.
    EXPECT_EQ(summed->indexKey(), "region");
    EXPECT_EQ(summed->aggregateKey(), "region");
    EXPECT_EQ(summed->sortedIndexKeys(), (QVariantList{"A", "B"}));
    // A run without a given range leaves its lowest and highest keys on the aggregator.
    EXPECT_EQ(aggregator.rangeFrom(), QVariant("A"));
    EXPECT_EQ(aggregator.rangeTo(), QVariant("B"));
}

TEST(DataAggregator, WholeNumberKeysFillTheirRange) {
    // Days 1, 3 and 1 again: day 1 sums to 5 + 1 = 6, day 3 stays 6, and day 2 exists only because
    // the range is filled.
    const auto source = tableOf({{"day", "NSNumber"}, {"units", "NSNumber"}},
                                {{{"day", 1}, {"units", 5}}, {{"day", 3}, {"units", 6}}, {{"day", 1}, {"units", 1}}});
    KXDataAggregator filling(KXDataAggregateStyleNumber, true);
    filling.setGroupCountName("rows");
    // Groups by day but stores the key under index, so the summed rows and their column types are
    // read by that name below.
    const auto summed = filling.transform(source, "day", "index");
    EXPECT_EQ(summed->valueForKey("index"), (QVariantList{qint64(1), qint64(2), qint64(3)}));
    EXPECT_EQ(doubles(*summed, "units"), (QList<double>{6, 0, 6}));
    EXPECT_EQ(summed->valueForKey("groupCount"), (QVariantList{qint64(2), qint64(0), qint64(1)}));
    // The two counts differ for a filled day: groupCount is 0, but the named count is null.
    EXPECT_EQ(summed->valueForKey("rows"), (QVariantList{qint64(2), platform::nullValue(), qint64(1)}));
    EXPECT_TRUE(summed->objectAtIndex(1)->aggregateValues().isEmpty());
    EXPECT_EQ(summed->propertyDictionary()->value("index"), "NSNumber");

    // A given range also cuts: day 1 lies outside 2 to 3 and gets no summed row, yet its group can
    // still be looked up in the dictionary of groups.
    const auto ranged = KXDataAggregator::dataAggregatorFillWithRangeFrom(2, 3);
    auto three = tableOf({{"day", "NSNumber"}, {"units", "NSNumber"}},
                         {{{"day", 1}, {"units", 1}}, {{"day", 2}, {"units", 2}}, {{"day", 3}, {"units", 3}}});
    const auto kept = ranged->transform(three, "day", "day");
    EXPECT_EQ(doubles(*kept, "day"), (QList<double>{2, 3}));
    EXPECT_TRUE(kept->dictionaryOfGroups()->contains(1));
    EXPECT_EQ(ranged->rangeFrom().toInt(), 2);  // a given range is kept

    // Both ends are included, and a start beyond the end gives an empty list.
    EXPECT_TRUE(KXDataAggregator::sortedIntegerKeysFrom(5, 3).isEmpty());
    EXPECT_EQ(KXDataAggregator::sortedIntegerKeysFrom(-1, 1), (QVariantList{qint64(-1), qint64(0), qint64(1)}));
    // This aggregator has already run over days 1 to 3, so an empty source also shows that the
    // earlier keys do not come back as rows.
    EXPECT_EQ(filling.transform(KXDataSource::create(), "day", "day")->count(), 0);
}

TEST(DataAggregator, RowsWithoutAKeyMakeNoSummedRow) {
    // The second row has no region. It is grouped under the null key, where it can still be found,
    // but its 2 units appear in no summed row.
    const auto source =
        tableOf({{"region", "NSString"}, {"units", "NSNumber"}}, {{{"region", "A"}, {"units", 1}}, {{"units", 2}}});
    KXDataAggregator aggregator(KXDataAggregateStyleText, true);  // no fill operation for texts
    const auto summed = source->transform(aggregator, "region");
    ASSERT_EQ(summed->count(), 1);
    EXPECT_TRUE(summed->dictionaryOfGroups()->contains(platform::VariantKey::null()));

    // A filling aggregator whose rows all lack the key makes no rows, not zero rows of
    // its last run's range.
    KXDataAggregator filling(KXDataAggregateStyleNumber, true);
    // Both runs must use the same aggregator: the first covers 4 to 4 and makes one row, so a
    // leftover range would show as a count of 1 instead of 0 in the second.
    const auto days = tableOf({{"day", "NSNumber"}, {"units", "NSNumber"}}, {{{"day", 4}, {"units", 1}}});
    EXPECT_EQ(filling.transform(days, "day", "day")->count(), 1);
    const auto keyless = tableOf({{"day", "NSNumber"}, {"units", "NSNumber"}}, {{{"units", 1}}});
    EXPECT_EQ(filling.transform(keyless, "day", "day")->count(), 0);
}

TEST(DataAggregator, SumsOfGeneratedRowsMatchTheSumsComputedHere) {
    // The fixed seed draws the same rows on every run, so a failure can be repeated.
    QRandomGenerator random(20130301);
    const QStringList names = {"A", "B", "C", "D", "E", "F", "G"};
    QList<QVariantMap> rows;
    QMap<QString, double> units;
    QMap<QString, Decimal> revenue;
    QMap<QString, int> counts;
    for (int i = 0; i < 400; ++i) {
        const QString region = names.at(random.bounded(int(names.size())));
        const int u = random.bounded(1000);
        // Cents with a half cent now and then, so that the decimal sum must stay exact.
        const Decimal r = Decimal::fromParts(false, random.bounded(100000), -3);
        rows << QVariantMap{{"region", region}, {"units", u}, {"revenue", QVariant::fromValue(r)}};
        // A region enters the map with zero when it is first drawn, so the map's size is the
        // number of groups to expect even if some name never comes up. The sums stay at or below
        // 400 * 999 = 399600, whole numbers a double holds exactly.
        units[region] += u;
        revenue[region] = revenue[region] + r;
        counts[region] += 1;
    }
    const auto source = tableOf({{"region", "NSString"}, {"units", "NSNumber"}, {"revenue", "NSDecimalNumber"}}, rows);
    KXDataAggregator aggregator(KXDataAggregateStyleText, false);
    const auto summed = source->transform(aggregator, "region");
    ASSERT_EQ(summed->count(), units.size());
    Decimal total;
    for (const auto& row : *summed) {
        const QString region = row->objectForKey("region").toString();
        SCOPED_TRACE(region.toStdString());
        EXPECT_DOUBLE_EQ(row->objectForKey("units").toDouble(), units.value(region));
        EXPECT_EQ(row->objectForKey("revenue").value<Decimal>(), revenue.value(region));
        EXPECT_EQ(row->objectForKey("groupCount").toInt(), counts.value(region));
        // Each group keeps one entry per source row, so this size has to agree with the group's
        // count.
        EXPECT_EQ(row->aggregateValues().size(), counts.value(region));
        total = total + row->objectForKey("revenue").value<Decimal>();
    }
    // The group sums together must equal the source's own sum over the whole column, which would
    // expose a row dropped or counted in two groups.
    EXPECT_EQ(total, source->valueForKeyPath("@sum.revenue").value<Decimal>());
}
