// Window averages and sums, running totals, storing lists and predicate filters.
#include "common/analytics/data_source/data_transform.h"
#include "common/framework/utilities/errors/kx_exception.h"

#include "data_source_test_support.h"

#include <gtest/gtest.h>

using namespace data_source_test;

TEST(DataTransform, WindowsAndRunningTotals) {
    struct Case {
        const char* name;
        QList<double> got, expected;
    };
    const QList<Case> cases = {
        {"average 2,4,6,8 width 2", KXDataTransform::movingAverageFor({2, 4, 6, 8}, 2), {0, 3, 5, 7}},
        // Exactly one window long: the leading zeros, then that one window.
        {"average 2,4,6,8 width 4", KXDataTransform::movingAverageFor({2, 4, 6, 8}, 4), {0, 0, 0, 5}},
        {"running sum 2,4,6,8 width 4", KXDataTransform::runningSum({2, 4, 6, 8}, 4), {0, 0, 0, 20}},
        {"average 5,7 width 1", KXDataTransform::movingAverageFor({5, 7}, 1), {5, 7}},
        {"average 5 width 1", KXDataTransform::movingAverageFor({5}, 1), {5}},
        {"average 1,2 width 4", KXDataTransform::movingAverageFor({1, 2}, 4), {0, 0}},
        {"average of nothing", KXDataTransform::movingAverageFor({}, 3), {}},
        {"width 0 computes nothing", KXDataTransform::movingAverageFor({1, 2, 3}, 0), {}},
        {"text reads as 0", KXDataTransform::runningSum({1, "x", 3}, 2), {0, 1, 3}},
        {"running sum 1,1,1,1 width 3", KXDataTransform::runningSum({1, 1, 1, 1}, 3), {0, 0, 3, 3}},
        {"accumulated 1,2,3", KXDataTransform::accumulatedSum({1, 2, 3}), {1, 3, 6}},
        {"accumulated empty", KXDataTransform::accumulatedSum({}), {}},
    };
    // For width 2 the averages are (2+4)/2=3, (4+6)/2=5 and (6+8)/2=7, after one leading zero for
    // the position without a full window. The result is as long as the input, so a list shorter
    // than the window is all zeros. Width 0 is the exception and gives an empty list. Running sums
    // use the same windows without dividing: 1+0=1 and 0+3=3 for the text case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(DataTransform, StoringAListFillsTheRowsItReaches) {
    auto table = numbers({1, 2, 3, 4, 5});
    KXDataTransform::storeCalculationArray(QVariantList{10, 20, 30}, *table, "out");
    // Three values over five rows leave the last two cells reading as the null placeholder, not as
    // 0.
    EXPECT_EQ(table->valueForKey("out"), (QVariantList{10, 20, 30, platform::nullValue(), platform::nullValue()}));
    KXDataTransform::setMovingAverageIn(table, "v", 2, "avg");
    // The first row has no full window and gets 0; the others are (1+2)/2=1.5 up to (4+5)/2=4.5.
    EXPECT_EQ(doubles(*table, "avg"), (QList<double>{0, 1.5, 2.5, 3.5, 4.5}));
    EXPECT_FALSE(table->propertyDictionary()->contains("avg"));  // no type recorded

    KXDataTransform::createValueIn(table, "v * 3", "triple");
    EXPECT_EQ(doubles(*table, "triple"), (QList<double>{3, 6, 9, 12, 15}));
    // Unlike the moving average, a computed column records its type.
    EXPECT_EQ(table->propertyDictionary()->value("triple"), "NSNumber");
    KXDataTransform::createValueIn(table, "v *", "broken");
    // An expression that cannot be parsed does not throw here: every row gets 0. A filter with an
    // incomplete predicate throws instead.
    EXPECT_EQ(doubles(*table, "broken"), (QList<double>{0, 0, 0, 0, 0}));
}

TEST(DataTransform, FiltersMakeAPlainTableOfTheSameRows) {
    KXDataSourcePtr source = tableOf({{"region", "NSString"}, {"units", "NSNumber"}},
                                     {{{"region", "A"}, {"units", 1}}, {{"region", "B"}, {"units", 2}}});
    source->setIndexKey("region");
    const auto filtered = KXDataTransform::filter(source, "units >= %@", {2});
    // The argument list fills the %@ placeholder, and 2 >= 2 keeps row 1. The lookup goes by
    // identity, so the filtered table holds the source's own row objects, and a cell changed
    // through one table shows in the other.
    EXPECT_EQ(positionsIn(*filtered, *source), (QList<qsizetype>{1}));
    EXPECT_EQ(*filtered->propertyDictionary(), *source->propertyDictionary());
    // The type table is equal but a separate object, so a column type added to the filtered table
    // does not reach the source.
    EXPECT_NE(filtered->propertyDictionary(), source->propertyDictionary());
    EXPECT_TRUE(filtered->indexKey().isEmpty());
    EXPECT_THROW(KXDataTransform::filter(source, "units >="), KXException);

    KXDataTransform transform;
    // The base class hands back the very table it was given, not a copy.
    EXPECT_EQ(transform.transform(source), source);
}
