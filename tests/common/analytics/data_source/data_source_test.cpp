// The table: construction, rows, slices, filters, sorting, groups and drill-down.
#include "common/analytics/data_source/data_aggregator.h"
#include "common/analytics/data_source/data_source.h"
#include "common/framework/utilities/errors/kx_exception.h"

#include "data_source_test_support.h"
#include "support/model_store.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

using namespace data_source_test;
using platform::Date;
using testing_support::CapturedLog;
using testing_support::utc;

namespace {

// Row i holds the value i, so a row's position and its original value are the same number in the
// slice tests.
KXDataSourcePtr tenRows() {
    QList<double> values;
    for (int i = 0; i < 10; ++i) values << i;
    return numbers(values);
}

// Rows (region, units): A1, B2, A3, C4 aggregated by region.
KXDataSourcePtr aggregatedByRegion(KXDataSourcePtr* source = nullptr) {
    // Four rows with two "A" rows give three groups, so a group index and a source row index
    // differ, which the drill-down checks rely on.
    auto table = tableOf({{"region", "NSString"}, {"units", "NSNumber"}}, {{{"region", "A"}, {"units", 1}},
                                                                           {{"region", "B"}, {"units", 2}},
                                                                           {{"region", "A"}, {"units", 3}},
                                                                           {{"region", "C"}, {"units", 4}}});
    // Hands out the table before grouping, so a test can match detail rows against the very rows
    // they came from. Callers that don't need it pass nothing.
    if (source) *source = table;
    KXDataAggregator aggregator(KXDataAggregateStyleText, false);
    return table->transform(aggregator, "region");
}

}  // namespace

TEST(DataSourceTable, SlicesShareRowsAndClampAtTheEnds) {
    const auto table = tenRows();
    struct Case {
        const char* name;
        KXDataSourcePtr slice;
        QList<qsizetype> rows;
    };
    // The capture must exist before the list below, since the slices are made while that list is
    // built.
    CapturedLog log;
    // Both ends of arrayFromTo are inclusive: 2 to 4 gives three rows. Requests that reach past
    // the end are shortened to the rows there are, so 8 with length 5 gives rows 8 and 9, and a
    // start beyond the end gives an empty table.
    const QList<Case> cases = {
        {"from 2 to 4", table->arrayFromTo(2, 4), {2, 3, 4}},
        {"8 length 5", table->arrayFrom(8, 5), {8, 9}},
        {"to end from 12", table->arrayToEndFrom(12), {}},
        {"to end from 7", table->arrayToEndFrom(7), {7, 8, 9}},
        {"from end 12", table->arrayFromEnd(12), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"from end 2", table->arrayFromEnd(2), {8, 9}},
        {"from beginning 3", table->arrayFromBeginning(3), {0, 1, 2}},
        {"reverse", table->arrayFromBeginning(3)->reverse(), {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(positionsIn(*c.slice, *table), c.rows);
        EXPECT_NE(c.slice->propertyDictionary(), table->propertyDictionary());  // a copy of the types
    }
    // Three of the slices reach past the end, yet the whole list may log this warning just once.
    EXPECT_EQ(log.count("Warning: Invalid date range."), 1);
    // A cell written through a slice is seen through the source.
    table->arrayFromTo(2, 2)->setValueForKeyAt(99, "v", 0);
    // Row 0 of the slice is row 2 of the source: slices copy the list of rows, not the rows.
    EXPECT_EQ(table->valueForKeyAt("v", 2).toInt(), 99);
}

TEST(DataSourceTable, RemovingPastTheEndLogsAndKeepsEveryRow) {
    auto table = tenRows();
    CapturedLog log;
    // With ten rows, index 10 is the first one out of range. The call logs and returns without
    // throwing.
    table->removeObjectAtIndex(10);
    EXPECT_EQ(table->count(), 10);
    EXPECT_TRUE(log.contains("INDEX OUT OF BOUNDS in KXDataSource:removeObjectAtIndex~226 10 10"));
    table->removeObjectAtIndex(0);
    EXPECT_EQ(table->count(), 9);
    // After one removal index 9 is past the end, and objectAtIndex answers null, which callers
    // have to check.
    EXPECT_EQ(table->objectAtIndex(9), nullptr);
}

TEST(DataSourceTable, RowsMadeByTheTableShareItsTypes) {
    auto table = KXDataSource::create();
    auto row = table->addNewObject();
    // The row holds the same type table as its owner, not a copy, which is why a column added to
    // the table later shows up in the row.
    EXPECT_EQ(row->propertyDictionary(), table->propertyDictionary());
    EXPECT_EQ(row->ownerDataSource(), table);
    table->addProperty("units", "NSNumber");
    EXPECT_EQ(row->propertyDictionary()->value("units"), "NSNumber");

    auto plain = KXDataSourceObject::create();
    // addObject takes the row in without giving it types. aquireDataSourceObject shares the
    // table's types and adds the row as well, so the plain row is now in the table twice and the
    // count is 3.
    table->addObject(plain);
    EXPECT_FALSE(plain->propertyDictionary());
    table->aquireDataSourceObject(plain);
    EXPECT_EQ(plain->propertyDictionary(), table->propertyDictionary());
    EXPECT_EQ(table->count(), 3);

    auto other = KXDataSource::createWithPropertyList({{"units", "d"}, {"name", "NSString"}});
    other->addNewObject();
    // Adding another table merges its types, and the incoming entry wins: "units" changes from
    // "NSNumber" to "d".
    table->addObjectsFromArray(*other);
    EXPECT_EQ(*table->propertyDictionary(), (KXColumnTypes{{"units", "d"}, {"name", "NSString"}}));
    // A bare row list brings rows but no types, so the count rises from 4 to 5 while the type
    // table stays at two entries.
    table->addObjectsFromArray(KXRowList{KXDataSourceObject::create()});
    EXPECT_EQ(table->count(), 5);
    EXPECT_EQ(table->propertyDictionary()->size(), 2);
}

TEST(DataSourceTable, TablesFromObjectsAndFromPairs) {
    auto first = KXDataSourceObject::create();
    first->setObject(1, "a");
    first->setObject("x", "b");
    first->setPropertyDictionary(std::make_shared<KXColumnTypes>(KXColumnTypes{{"a", "NSNumber"}, {"b", "NSString"}}));
    auto second = KXDataSourceObject::create();
    second->setObject(2, "a");
    // The types are copied from the first row, so later changes to the table's types leave that
    // row's own table alone. The second row comes without types and gets none.
    const auto table = KXDataSource::createWithArray(KXRowList{first, second});
    ASSERT_EQ(table->count(), 2);
    EXPECT_EQ(*table->propertyDictionary(), *first->propertyDictionary());
    EXPECT_NE(table->propertyDictionary(), first->propertyDictionary());
    EXPECT_EQ(table->objectAtIndex(1)->dictionary(), (QVariantMap{{"a", 2}}));
    EXPECT_EQ(table->objectAtIndex(1)->ownerDataSource(), table);
    EXPECT_FALSE(table->objectAtIndex(1)->propertyDictionary());

    // The name list limits both the cells and the types to "b".
    const auto only = KXDataSource::createWithArray(QVariantList{platform::objectVariant(first)}, {"b"});
    EXPECT_EQ(*only->propertyDictionary(), (KXColumnTypes{{"b", "NSString"}}));
    EXPECT_EQ(only->objectAtIndex(0)->dictionary(), (QVariantMap{{"b", "x"}}));
    EXPECT_EQ(KXDataSource::createWithArray(QVariantList())->count(), 0);

    // A key of 86400 seconds is one day after the epoch, which gives 2 January 1970.
    const auto seconds = KXDataSource::createWithKeyValuePair({{86400, 5}}, KXDataSourceKeyTypeSeconds, "units");
    ASSERT_EQ(seconds->count(), 1);
    EXPECT_EQ(seconds->valueForKeyAt("date", 0).value<Date>(), utc(1970, 1, 2));
    EXPECT_EQ(seconds->valueForKeyAt("units", 0).toInt(), 5);
    EXPECT_EQ(*seconds->propertyDictionary(), (KXColumnTypes{{"date", "NSDate"}, {"units", "NSNumber"}}));
    // Rows come out in key order, not in the order written: 1 before 3.
    const auto byNumber = KXDataSource::createWithKeyValuePair({{3, "c"}, {1, "a"}}, KXDataSourceKeyTypeNumber, "name");
    EXPECT_EQ(byNumber->valueForKey("number"), (QVariantList{1.0, 3.0}));
    EXPECT_EQ(byNumber->propertyDictionary()->value("name"), "NSString");
    // A key type of 3 is not handled: the result is an empty table without types, not an
    // exception.
    const auto unknown = KXDataSource::createWithKeyValuePair({{86400, 5}}, 3, "units");
    EXPECT_EQ(unknown->count(), 0);
    EXPECT_TRUE(unknown->propertyDictionary()->isEmpty());
}

TEST(DataSourceTable, FiltersAndSortsWithTheStorePredicates) {
    const auto table = tableOf({{"region", "NSString"}, {"units", "NSNumber"}, {"day", "NSDate"}},
                               {{{"region", "B"}, {"units", 3}, {"day", QVariant::fromValue(utc(2013, 1, 3))}},
                                {{"region", "A"}, {"units", 5}, {"day", QVariant::fromValue(utc(2013, 1, 1))}},
                                {{"region", "a"}, {"units", 1}},
                                {{"region", "A"}, {"units", 2}, {"day", QVariant::fromValue(utc(2013, 1, 2))}}});
    struct Case {
        const char* name;
        KXDataSourcePtr result;
        QList<qsizetype> rows;
    };
    // The units add up to 11, and units * 4 gives 12, 20, 4 and 8, so only rows 0 and 1 pass. The
    // date filter is strict and drops row 1, which lies on the bound, as well as row 2, which has
    // no day. ==[c] ignores case, but sorting does not: "A" and "B" come before "a", and the two
    // "A" rows are ordered by units, 2 before 5.
    const QList<Case> cases = {
        {"units > 2", table->filterWithString("units > 2"), {0, 1}},
        {"region ==[c] %@", table->filterWithString("region ==[c] %@", {"a"}), {1, 2, 3}},
        {"%K in %@", table->filterWithString("%K IN %@", {"units", QVariantList{1, 2}}), {2, 3}},
        {"day > $DATE",
         table->filterWithPredicate(*platform::store::Predicate::parse("day > $DATE"),
                                    {{"DATE", QVariant::fromValue(utc(2013, 1, 1))}}),
         {0, 3}},
        {"units * 4 > @sum", table->filterWithString("units * 4 > %@", {table->valueForKeyPath("@sum.units")}), {0, 1}},
        {"block", table->filterWithBlock([](const KXDataSource& t) { return KXRowList{t.objectAtIndex(3)}; }), {3}},
        {"sorted by region, units", table->sortedKXDataSourceWithProperties({"region", "units"}), {3, 1, 0, 2}},
        {"sorted by day (missing first)", table->sortedKXDataSourceWith("day"), {2, 1, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(positionsIn(*c.result, *table), c.rows);
    }
    EXPECT_EQ(table->valueForKeyPath("@max.units").toInt(), 5);
    EXPECT_EQ(table->valueForKeyPath("@count").toInt(), 4);
    // A missing cell shows up as a null value at its own position, so the list still lines up with
    // the rows.
    EXPECT_EQ(table->valueForKey("day").at(2), platform::nullValue());
    EXPECT_THROW(table->filterWithString("units >"), KXException);
}

TEST(DataSourceTable, SlicesOfAnAggregatedTableKeepOnlyTheirGroups) {
    const auto summed = aggregatedByRegion();
    ASSERT_EQ(summed->count(), 3);
    // The groups stand in the order A, B, C, so positions 1 and 2 are B and C.
    const auto slice = summed->arrayFromTo(1, 2);
    EXPECT_EQ(slice->dictionaryOfGroups()->size(), 2);
    EXPECT_TRUE(slice->dictionaryOfGroups()->contains(QVariant("B")));
    EXPECT_FALSE(slice->dictionaryOfGroups()->contains(QVariant("A")));
    // Cutting the slice's group map must not shrink the map of the table it came from.
    EXPECT_EQ(summed->dictionaryOfGroups()->size(), 3);
    EXPECT_EQ(slice->indexKey(), "region");
    // A plain table has no index key: its slices get no group map.
    EXPECT_FALSE(tenRows()->arrayFromTo(1, 2)->dictionaryOfGroups());

    // Builds a map from each cell value to the rows that hold it, here one summed row for "C".
    const KXGroupMap byRegion = slice->dictionaryFromDataSourceWithKey("region");
    EXPECT_EQ(byRegion.value(QVariant("C")).size(), 1);
}

TEST(DataSourceTable, DrillDownToTheDetailRows) {
    KXDataSourcePtr source;
    const auto summed = aggregatedByRegion(&source);
    // Group A was summed from source rows 0 and 2, and the drill-down returns those same row
    // objects.
    const auto a = summed->fromDetailForValue("A", "region");
    EXPECT_EQ(positionsIn(*a, *source), (QList<qsizetype>{0, 2}));
    EXPECT_EQ(*a->propertyDictionary(), *source->propertyDictionary());
    // Detail rows come group by group, not in source order: A gives 0 and 2, B gives 1, C gives 3.
    // Starting at group 1 leaves out both A rows.
    EXPECT_EQ(positionsIn(*summed->fromDetail(), *source), (QList<qsizetype>{0, 2, 1, 3}));
    EXPECT_EQ(positionsIn(*summed->fromDetailToEndFrom(1), *source), (QList<qsizetype>{1, 3}));

    // Not found is the largest 64-bit signed value, not -1, so a test for a negative index would
    // miss it. The lookups below turn such an index into an empty table.
    EXPECT_EQ(summed->findIndexOfValue("Z", "region"), 9223372036854775807LL);
    EXPECT_EQ(summed->fromDetailForValue("Z", "region")->count(), 0);
    EXPECT_EQ(summed->fromDetailForIndex(7)->count(), 0);
    EXPECT_EQ(source->fromDetail()->count(), 0);  // a plain table has no detail rows
}
