// Derived columns, series, number lists, line simplification and script text.
#include "common/analytics/data_source/data_source.h"
#include "common/framework/utilities/errors/kx_exception.h"

#include "data_source_test_support.h"
#include "support/test_helpers.h"

#include "platform/foundation/calendar.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace data_source_test;
using platform::Date;
using testing_support::utc;

namespace {
// NaN never compares equal to itself, so a list that holds this marker has to be checked with
// std::isnan and not with ==.
const double kNone = std::nan("");

// Compares lists where NaN stands for "no cell".
void expectCells(const QList<double>& got, const QList<double>& expected) {
    // ASSERT_EQ leaves only this helper, not the calling test. It has to come first, since the
    // loop indexes both lists by the size of the first.
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        // EXPECT_DOUBLE_EQ fails on NaN against NaN, so an expected gap needs its own branch.
        if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
        else EXPECT_DOUBLE_EQ(got[i], expected[i]) << "row " << i;
    }
}
}  // namespace

// Each case fills a fresh table whose column "v" holds the values, lets make derive "out", and
// compares both the cells and the type recorded for the column. Rows before the first full window
// hold 0, not a missing cell: with width 3 over 1 to 5, rows 0 and 1 give 0 and row 2 gives (1 + 2
// + 3) / 3 = 2.
TEST(DataSourceColumns, WindowColumnsFillTheRowsTheyReach) {
    struct Case {
        const char* name;
        QList<double> values;
        std::function<void(KXDataSource&)> make;
        QList<double> stored;
    };
    // Width 5 fits only once in five rows, so the last row alone gets 15 / 5 = 3. The running sum
    // of width 2 starts at row 1 with 1 + 2 = 3. The accumulated sum has no window and so no
    // leading zero. In the expression, %@ takes the argument 10, which makes row 0 1 * 10 + 1 =
    // 11.
    const QList<Case> cases = {
        {"average width 3",
         {1, 2, 3, 4, 5},
         [](KXDataSource& t) { t.createMovingAverageFromProperty("v", 3, "out"); },
         {0, 0, 2, 3, 4}},
        {"average width 5",
         {1, 2, 3, 4, 5},
         [](KXDataSource& t) { t.createMovingAverageFromProperty("v", 5, "out"); },
         {0, 0, 0, 0, 3}},
        {"running sum width 2",
         {1, 2, 3, 4},
         [](KXDataSource& t) { t.createRunningSumFromProperty("v", 2, "out"); },
         {0, 3, 5, 7}},
        {"accumulated", {1, 2, 3}, [](KXDataSource& t) { t.createAccumulatedSumFromProperty("v", "out"); }, {1, 3, 6}},
        {"expression", {1, 2, 3}, [](KXDataSource& t) { t.createValueWithExpression("v * %@ + 1", "out", {10}); }, {11, 21, 31}},
        {"from array",
         {1, 2, 3},
         [](KXDataSource& t) {
             // Two values for three rows: the last row is left without a cell instead of getting
             // 0.
             t.createPropertyFromArray({7, 8}, "out");
         },
         {7, 8, kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = numbers(c.values);
        c.make(*table);
        expectCells(doubles(*table, "out"), c.stored);
        // The QString on the right makes this a comparison of text; two plain char pointers would
        // compare addresses. A column made from an array records a different type name than the
        // computed ones, and the zero-row test shows that rows made from type tables treat the two
        // names differently.
        EXPECT_EQ(table->propertyDictionary()->value("out"), c.name == QString("from array") ? "__NSCFNumber" : "NSNumber");
    }
    auto table = numbers({1});
    // A table throws on an expression that does not parse, while evaluateWithString on a single
    // row answers 0.
    EXPECT_THROW(table->createValueWithExpression("v +", "out"), KXException);
    // An empty list adds no type entry, so the column does not come into being.
    table->createPropertyFromArray({}, "none");
    EXPECT_FALSE(table->propertyDictionary()->contains("none"));
}

// Renaming needs an entry in the type table, whereas an alias copies cells even for a column
// without one. The steps build on each other, so their order matters.
TEST(DataSourceColumns, RenameAliasAndRemoveFollowTheTypeTable) {
    auto table = tableOf({{"a", "NSNumber"}}, {{{"a", 1}, {"b", 2}}, {{"b", 3}, {"c", 9}}});
    table->renamePropertyFrom("b", "c");  // no type for b: nothing changes
    EXPECT_EQ(table->objectAtIndex(0)->dictionary(), (QVariantMap{{"a", 1}, {"b", 2}}));
    // Row 1 has no "a" to move, so its existing "c" must not be overwritten or cleared by the
    // rename.
    table->renamePropertyFrom("a", "c");
    EXPECT_EQ(*table->propertyDictionary(), (KXColumnTypes{{"c", "NSNumber"}}));
    EXPECT_EQ(table->objectAtIndex(0)->dictionary(), (QVariantMap{{"b", 2}, {"c", 1}}));
    EXPECT_EQ(table->objectAtIndex(1)->dictionary(), (QVariantMap{{"b", 3}, {"c", 9}}));  // kept its own c
    // The calls can be chained. "b" has no type, so "e" gets its cells but no type entry, as the
    // next checks show.
    table->createAliasFrom("c", "d").createAliasFrom("b", "e");
    EXPECT_EQ(table->propertyDictionary()->value("d"), "NSNumber");
    EXPECT_FALSE(table->propertyDictionary()->contains("e"));
    EXPECT_EQ(table->valueForKey("e"), (QVariantList{2, 3}));
    table->removeProperty("c");
    // A removed column still yields one null value per row, which keeps list positions in step
    // with row positions.
    EXPECT_EQ(table->valueForKey("c"), (QVariantList{platform::nullValue(), platform::nullValue()}));
}

TEST(DataSourceColumns, ColumnsFromObjectsAndCallables) {
    auto inner = KXDataSourceObject::create();
    inner->setObject("Box", "name");
    auto table = tableOf({}, {{{"item", platform::objectVariant(inner)}}, {{"units", 2}}});
    // Reads "name" from the object held in the "item" cell. The second row holds no item and ends
    // up without a value instead of failing.
    table->createValueWithSelector("name", "item", "itemName", "NSString");
    EXPECT_EQ(table->valueForKey("itemName"), (QVariantList{"Box", platform::nullValue()}));
    // A callable that returns an invalid QVariant leaves its row without a cell.
    table->createValueWithObject(
        [](const KXDataSourceObjectPtr& row) { return row->contains("units") ? QVariant(1) : QVariant(); }, "flag", "NSNumber");
    EXPECT_EQ(table->valueForKey("flag"), (QVariantList{platform::nullValue(), 1}));
    EXPECT_EQ(table->propertyDictionary()->value("itemName"), "NSString");
    int visited = 0;
    table->processObjects([&](const KXDataSourceObjectPtr&) { ++visited; });
    EXPECT_EQ(visited, 2);
}

TEST(DataSourceColumns, SortableKeys) {
    auto table = tableOf({}, {{{"x", 3.5}, {"t", "AB"}}, {{"x", -12}, {"d", QVariant::fromValue(utc(2013, 3, 1))}}});
    auto row = table->objectAtIndex(0);
    // A number takes ten characters with four decimals, padded on the left: 3.5 becomes four
    // spaces and "3.5000". The fixed width lets non-negative numbers that fit sort as text in
    // numeric order. A missing column adds nothing to the key.
    EXPECT_EQ(table->createSortableKeyWithList({"x", "t", "missing"}, *row), "    3.5000AB");
    table->createSortableKey("key", {"d", "x"});
    EXPECT_EQ(table->propertyDictionary()->value("key"), "NSString");
    ASSERT_TRUE(table->keyDateFormatter());
    // The date part comes from the table's own formatter, so the expected text holds in whatever
    // time zone that formatter uses.
    const QString expected = table->keyDateFormatter()->stringFromDate(utc(2013, 3, 1)) + "  -12.0000";
    EXPECT_EQ(table->valueForKeyAt("key", 1).toString(), expected);
    EXPECT_EQ(expected.size(), 19 + 10);
}

TEST(DataSourceColumns, SeriesAndNumberLists) {
    auto table = tableOf({}, {{{"x", 1}, {"y", 50}}, {{"x", 2}, {"y", 100}}, {{"y", 7}}, {{"x", 4}}});
    // Each row keeps its place in the series: without an x its entry is empty, and with an x but
    // no y it holds the x alone.
    EXPECT_EQ(table->seriesWith("x", "y"), (KXSeries{{1, 50}, {2, 100}, {}, {4}}));
    // The largest y, 100, is mapped to 10, so the factor is 0.1 and 50 becomes 5.
    EXPECT_EQ(table->seriesWithScaledTo("x", "y", 10), (KXSeries{{1, qint64(5)}, {2, qint64(10)}, {}, {4}}));
    EXPECT_FALSE(table->seriesWith("y"));  // no index key
    EXPECT_EQ(table->seriesWithExpression("x", "y / 10")[1], (QVariantList{2, 10.0}));
    EXPECT_THROW(table->seriesWithExpression("x", "y /"), KXException);

    // Half-way values round up, toward zero below zero (truncation of y * f + 0.5).
    auto halves = tableOf({}, {{{"x", 0}, {"y", 2.5}}, {{"x", 1}, {"y", -2.5}}, {{"x", 2}, {"y", 10}}});
    // The largest y is already 10, so the factor is 1 and only rounding shows: 2.5 + 0.5 = 3, and
    // -2.5 + 0.5 = -2.
    const KXSeries scaled = halves->seriesWithScaledTo("x", "y", 10);
    EXPECT_EQ(scaled[0][1].toInt(), 3);
    EXPECT_EQ(scaled[1][1].toInt(), -2);

    // Number lists have no gaps: the row without a y counts as 0.
    EXPECT_EQ(table->arrayFromDataSource("y"), (QList<double>{50, 100, 7, 0}));
    // The factor 2 doubles the values and the length 6 pads the four rows with two zeros.
    EXPECT_EQ(table->arrayFromDataSource("y", 2, 6), (QList<double>{100, 200, 14, 0, 0, 0}));
    EXPECT_EQ(table->arrayFromDataSourceScaledTo("y", 200), (QList<double>{100, 200, 14, 0}));
    // A column that no row has gives zeros, and a length of 1 does not cut the four rows.
    EXPECT_EQ(table->arrayFromDataSourceScaledTo("z", 5, 1), (QList<double>{0, 0, 0, 0}));
}

TEST(DataSourceColumns, LineSimplificationKeepsTheShape) {
    struct Case {
        const char* name;
        QList<double> values;
        double tolerance;
        QList<qsizetype> kept;
    };
    // The peak case is not symmetric: row 1 before the peak stays while row 3 after it goes, so an
    // algorithm that treats both sides alike would change the result. In the third case 0.5 lies
    // within the tolerance of 1 and only the end rows remain.
    const QList<Case> cases = {
        {"peak", {0, 0, 10, 0, 0}, 1, {0, 1, 2, 4}},
        {"flat line", {1, 1, 1, 1}, 1, {0, 3}},
        {"within tolerance", {0, 0.5, 0}, 1, {0, 2}},
        {"negative tolerance simplifies nothing", {0, 0, 0}, -1, {0, 1, 2}},
        {"two rows", {3, 4}, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = numbers(c.values);
        EXPECT_EQ(positionsIn(*KXDataSource::filterDataSource(table, "v", c.tolerance), *table), c.kept);
    }
    const auto table = numbers({0, 0, 10, 0, 0});
    // Tolerance 0 hands back the same table, not a copy, so changes to the result would also
    // change the source.
    EXPECT_EQ(KXDataSource::filterDataSource(table, "v", 0), table);
}

TEST(DataSourceColumns, ScriptTextQuotesTextAndUsesTheDayClock) {
    auto table = tableOf({{"units", "NSNumber"}, {"name", "NSString"}}, {{{"units", 3}, {"name", "Box"}}});
    // Every row is followed by a comma, the last one too, and plain column names are written
    // without quotes.
    EXPECT_EQ(table->JSONString("sales", {"units", "name"}), "var sales = [{units:3,name:\"Box\"},];");
    EXPECT_EQ(KXDataSource::create()->JSONString("sales"), "var sales = [];");

    // A text can neither end its string nor close the script element.
    const QString hostile = "x\"}];alert(1);//</script>\\\n\u2028";
    auto rows = tableOf({}, {{{"name", hostile}, {"at", QVariant::fromValue(utc(2013, 3, 1, 6, 0))}, {"nan", std::nan("")}}});
    const QString text = rows->JSONString("v", {"name", "odd key", "at", "nan"});
    // The offsets below rely on this frame: mid(8) starts at the opening bracket, and leaving off
    // three characters drops ",];" before the bracket is added again.
    ASSERT_TRUE(text.startsWith("var v = [") && text.endsWith(",];"));
    EXPECT_FALSE(text.contains("</script>"));
    // U+2028 counts as a line end in older JavaScript, where it would break a string literal.
    EXPECT_FALSE(text.contains(QChar(0x2028)));
    // Read as JSON once the dates and bare names are made plain.
    const QString body = text.mid(8, text.size() - 8 - 3)
                             .replace("{name:", "{\"name\":")
                             .replace(",at:", ",\"at\":")
                             .replace(",nan:", ",\"nan\":")
                             .replace(QRegularExpression("new Date\\((\"[^\"]*\")\\)"), "\\1") +
                         "]";
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(body.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << body.toStdString();
    const QJsonObject object = parsed.array().at(0).toObject();
    EXPECT_EQ(object.value("name").toString(), hostile);
    // isNull is true only for a JSON null, not for an absent key, so this also shows that the
    // missing column was written.
    EXPECT_TRUE(object.value("odd key").isNull());
    EXPECT_TRUE(object.value("nan").isNull());
    // The hour on the 24-hour clock, in the system zone the formatter writes: an
    // afternoon hour in both test zones (22:00 and 15:00).
    const QString at = object.value("at").toString();
    const int hour = platform::Calendar::current().component(platform::CalendarUnit::Hour, utc(2013, 3, 1, 6, 0));
    // From 13 on, a 12-hour clock would print other digits, so the comparison below can tell the
    // two clocks apart.
    EXPECT_GE(hour, 13);
    // Position 11 skips the ten characters of the date and one separator.
    EXPECT_EQ(at.mid(11, 2), QString::number(hour)) << at.toStdString();
}
