// The live data source: numeric keys, sums per group, renaming, trend windows; and
// the day set.
#include "shelf/common/analytics/date_set.h"
#include "common/analytics/live_data_source.h"

#include "platform/foundation/key_value_coding.h"
#include "support/analytics_fixture.h"
#include "support/test_helpers.h"

using platform::Date;
using platform::Decimal;
using testing_support::dec;
using testing_support::pacific;

namespace {

// Turns any cell into text so that a failed check prints readable values. An absent key reads
// "missing", which keeps it apart from a cell that holds the null placeholder.
std::string text(const QVariant& value) {
    if (!value.isValid()) return "missing";
    if (value.metaType() == QMetaType::fromType<Decimal>()) return value.value<Decimal>().toString().toStdString();
    return platform::describeValue(value).toStdString();
}

QVariant d(const char* t) { return QVariant::fromValue(dec(t)); }

// The pointer leads into the rows passed in, so they must outlive its use; callers keep them in a
// named variable. It is null when no row matches, and the first match wins.
const TVKRow* rowWhere(const TVKRows& rows, const QString& key, const QVariant& value) {
    for (const TVKRow& row : rows)
        if (platform::valuesEqual(row.value(key), value)) return &row;
    return nullptr;
}

}  // namespace

// A key is numeric when rows hold numbers under it, whichever row comes first: a
// first row without revenue, or with the null placeholder, keeps it summed; a
// text key is never summed; a group without any value of a key sums to 0.
TEST(LiveDataSource, SumsEveryNumericKeyWhateverTheFirstRowHolds) {
    const TVKRows rows = {
        {{"group", "x"}, {"units", qint64(1)}, {"revenue", platform::nullValue()}, {"note", "a"}},
        {{"group", "x"}, {"units", qint64(2)}, {"revenue", d("1.25")}},
        {{"group", "y"}, {"units", qint64(5)}},
        {{"group", "z"}, {"revenue", d("0.1")}},
    };
    const TVKDataSource source(rows);
    // The type comes from the second row, as the first holds only the null placeholder and the
    // third has no revenue at all.
    EXPECT_EQ(source.numericProperties().value("revenue"), "NSDecimalNumber");
    EXPECT_EQ(source.numericProperties().value("units"), "NSNumber");
    EXPECT_FALSE(source.numericProperties().contains("note"));

    // Group "x" gives units 1+2=3 and revenue 1.25, with the placeholder adding nothing. "y" has
    // no revenue and "z" no units, and both read as 0 and not as missing. "note" is neither
    // numeric nor a grouping key, so it is left out of the result.
    const TVKRows summed = source.dataSourceBySummingWithIndexKeyPaths({"group"}).data();
    ASSERT_EQ(summed.size(), 3);
    struct Case {
        const char* group;
        const char* units;
        const char* revenue;
    };
    for (const Case& c : {Case{"x", "3", "1.25"}, Case{"y", "5", "0"}, Case{"z", "0", "0.1"}}) {
        const TVKRow* row = rowWhere(summed, "group", c.group);
        ASSERT_TRUE(row) << c.group;
        EXPECT_EQ(text(row->value("units")), c.units) << c.group;
        EXPECT_EQ(text(row->value("revenue")), c.revenue) << c.group;
        EXPECT_FALSE(row->contains("note"));
    }
}

// A grouping key path is stored under its text; promoted keys come from the first
// row of the group; in a union the receiver's rows come first; excluded keys go.
TEST(LiveDataSource, GroupingKeyPathsPromotionExclusionAndUnionOrder) {
    const QVariantMap product{{"objectID", "P1"}, {"name", "A"}};
    const TVKDataSource first(
        TVKRows{{{"product", product}, {"endDate", "first"}, {"units", qint64(1)}, {"country", qint64(7)}}});
    const TVKDataSource second(TVKRows{{{"product", product}, {"endDate", "second"}, {"units", qint64(2)}, {"ads", qint64(3)}}});
    // The other tables come first, then the grouping paths, then the promoted keys. Both rows have
    // the product "P1" and fall into one group: units 1+2=3, while "ads" occurs only in the second
    // table and still comes through.
    const TVKRows united = first.dataSourceBySummingWithDataSources({second}, {"product.objectID"}, {"endDate"}).data();
    ASSERT_EQ(united.size(), 1);
    EXPECT_EQ(text(united[0].value("product.objectID")), "P1");
    EXPECT_EQ(text(united[0].value("endDate")), "first");
    EXPECT_EQ(text(united[0].value("units")), "3");
    EXPECT_EQ(text(united[0].value("ads")), "3");
    // The result has one flat key with a dot in its name. The nested product map itself is not
    // carried over.
    EXPECT_FALSE(united[0].contains("product"));

    // The second argument here lists keys to exclude. "country" holds the number 7 and would
    // otherwise be summed like any other amount.
    const TVKRows excluded = first.dataSourceBySummingWithIndexKeyPaths({"product.objectID"}, {"country"}).data();
    ASSERT_EQ(excluded.size(), 1);
    EXPECT_FALSE(excluded[0].contains("country"));
    EXPECT_TRUE(TVKDataSource().dataSourceBySummingWithIndexKeyPaths({"x"}).isEmpty());
}

TEST(LiveDataSource, RenamingMovesTheValueAndDropsTheNewKeyWhereTheOldIsMissing) {
    TVKDataSource source(TVKRows{{{"revenue", d("2")}, {"iAdRevenue", d("9")}}, {{"iAdRevenue", d("9")}}});
    // In the first row the 2 replaces the old 9. The second row has no revenue, so its own 9 is
    // removed too: afterwards the new key holds former revenue values and nothing else. The table
    // of numeric keys follows the change.
    source.renamePropertyFrom("revenue", "iAdRevenue");
    EXPECT_EQ(text(source.data()[0].value("iAdRevenue")), "2");
    EXPECT_FALSE(source.data()[0].contains("revenue"));
    EXPECT_FALSE(source.data()[1].contains("iAdRevenue"));
    EXPECT_TRUE(source.numericProperties().contains("iAdRevenue"));
    EXPECT_FALSE(source.numericProperties().contains("revenue"));
}

// Windows of 360 ... 15 days ending at the anchor: per-day averages over the rows
// ending after the window start; rows all older than the longest window give 0.
TEST(LiveDataSource, TrendWindowsAveragePerDayIncludingDaysWithoutRows) {
    const Date anchor = pacific(2013, 6, 30);
    TVKRows rows;
    // One row per day from the anchor back to 29 days before it, stepped in the Pacific calendar.
    // The longer windows therefore contain days without rows.
    for (int back = 0; back < 30; ++back)
        rows << TVKRow{{"endDate", QVariant::fromValue(kxf_dateByAddingDays(anchor, -back, tvk_pacificUSCalendar()))},
                       {"units", qint64(1)},
                       {"product", "A"}};
    // The lengths are given out of order on purpose; each result is looked up by its length and
    // not by its position.
    TVKTrendCalculation trend({15, 360, 30, 60, 90, 180}, anchor);
    trend.propertiesToPromote = {"product"};
    const TVKRows result = TVKDataSource(rows).dataSourceByTransformingWith(trend).data();
    ASSERT_EQ(result.size(), 1);
    // The single result row holds one nested map per window, stored under the number of days as
    // text.
    const auto window = [&](int days) { return result[0].value(QString::number(days)).toMap(); };
    EXPECT_EQ(text(window(15).value("units")), "1");
    EXPECT_EQ(text(window(30).value("units")), "1");
    // The divisor is the length of the window, not the number of rows: 15/15 and 30/30 give 1, but
    // 30 units over 60 days give 0.5.
    EXPECT_EQ(text(window(60).value("units")), "0.5");
    // 30/360 has no finite decimal form, so the expected value comes from the same Decimal
    // division and not from a written text.
    EXPECT_EQ(dec("30").dividedBy(dec("360")), window(360).value("units").value<Decimal>());
    EXPECT_EQ(text(window(15).value("product")), "A");

    // The rows end in June 2013, long before either window begins. One result row still comes back
    // with both windows present, so readers need no special case for missing data.
    TVKTrendCalculation late({15, 30}, pacific(2015, 1, 1));
    const TVKRows old = TVKDataSource(rows).dataSourceByTransformingWith(late).data();
    EXPECT_EQ(text(old[0].value("15").toMap().value("units")), "0");
    EXPECT_EQ(text(old[0].value("30").toMap().value("units")), "0");
}

// --- The day set ---

TEST(DateSet, RangesHoldTheStartAndWholeDayStepsFromIt) {
    const Date start = pacific(2013, 3, 1, 15, 30);
    struct Case {
        const char* name;
        Date end;
        int days;
    };
    // The end day is included, so 1 to 3 March makes three days. An end before the start does not
    // give an empty set: the start alone remains.
    for (const Case& c : {Case{"same day", start, 1}, Case{"end before start", pacific(2013, 2, 1), 1},
                          Case{"1 to 3 March", pacific(2013, 3, 3, 15, 30), 3}}) {
        const DateSet set(start, c.end);
        EXPECT_EQ(set.daysInSet(), c.days) << c.name;
        const QList<Date> dates = set.dates();
        EXPECT_EQ(dates.first(), start) << c.name;
        // Steps are a fixed 86400 seconds and not calendar days. The range lies before the clock
        // change of 10 March, so both would agree here.
        for (int i = 1; i < dates.size(); ++i) EXPECT_EQ(dates[i].unixSeconds() - dates[i - 1].unixSeconds(), 86400.0);
    }
}

TEST(DateSet, SetArithmeticAndExactMembership) {
    const Date start = pacific(2013, 3, 1);
    DateSet march = DateSet::dateSetWithStartDate(start, pacific(2013, 3, 5));
    // This variant takes both ends as Unix seconds and builds the set of 1 and 2 March.
    const DateSet firstDays = DateSet::dateSetWithStartDateTimestamp(start.unixSeconds(), pacific(2013, 3, 2).unixSeconds());
    EXPECT_TRUE(firstDays.isSubsetOfDateSet(march));
    EXPECT_FALSE(march.isSubsetOfDateSet(firstDays));
    EXPECT_TRUE(march.containsDate(start));
    // Membership compares the exact instant, not the day, so a moment one second later on the same
    // day is not found.
    EXPECT_FALSE(march.containsDate(start.addingSeconds(1)));

    const DateSet later = DateSet::dateSetWithStartDate(pacific(2013, 3, 20), pacific(2013, 3, 21));
    // Adding returns a new set and leaves both operands as they were: 5+2=7 days. The days from 6
    // to 19 March are not filled in, although the end date is now 21 March.
    const DateSet both = march.dateSetByAddingDateSet(later);
    EXPECT_EQ(both.daysInSet(), 7);
    EXPECT_EQ(march.daysInSet(), 5);
    EXPECT_EQ(later.daysInSet(), 2);
    EXPECT_EQ(both.endDate(), pacific(2013, 3, 21));

    DateSet rest = march;
    // Subtracting changes the receiver, so the test works on a copy. Taking away 1 and 2 March
    // moves the start to 3 March, and the days of the later set, which are not in this one, make
    // no difference.
    rest.subtractDateSets({firstDays, later});
    EXPECT_EQ(rest.startDate(), pacific(2013, 3, 3));
    // The argument is the receiver itself, so its dates must not be lost halfway while they are
    // being removed. The empty set that remains answers with the epoch for both ends.
    rest.subtractDateSet(rest);
    EXPECT_EQ(rest.daysInSet(), 0);
    EXPECT_EQ(rest.startDate(), Date::fromUnixSeconds(0));
    EXPECT_EQ(rest.endDate(), Date::fromUnixSeconds(0));
}

// A row gives back what was put in, whether held in the entry (integers, doubles,
// booleans, dates, decimals of up to 63 bits) or apart (wider decimals, not a
// number, texts, objects, maps); copies stay independent.
TEST(TVKRowValues, ValuesReadBackAsStoredAndCopiesStayApart) {
    // The 29 digits do not fit into 63 bits, so this value takes the path for decimals held apart
    // from the entry.
    const Decimal wide = dec("12345678901234567890123456.789");
    const QVariantMap nested{{"a", 1}};
    const QList<std::pair<const char*, QVariant>> cases = {
        {"integer", QVariant::fromValue(qint64(-42))},
        {"double", QVariant(2.5)},
        {"boolean", QVariant(true)},
        {"date", QVariant::fromValue(pacific(2013, 3, 1))},
        {"no date", QVariant::fromValue(Date())},
        {"small decimal", d("-0.07")},
        {"wide decimal", QVariant::fromValue(wide)},
        {"not a number", QVariant::fromValue(Decimal::notANumber())},
        {"text", QVariant(QStringLiteral("x"))},
        {"map", QVariant(nested)},
        {"null placeholder", platform::nullValue()},
    };
    TVKRow row;
    for (const auto& [key, value] : cases) row.insert(key, value);
    ASSERT_EQ(row.size(), cases.size());
    for (const auto& [key, value] : cases) {
        const QVariant back = row.value(key);
        // The type has to survive as well as the value: a boolean must not come back as an
        // integer, and an empty date must stay a date.
        EXPECT_EQ(back.metaType(), value.metaType()) << key;
        if (value.metaType() == QMetaType::fromType<Decimal>())
            EXPECT_EQ(back.value<Decimal>().toString(), value.value<Decimal>().toString()) << key;
        else if (value.metaType() == QMetaType::fromType<Date>()) EXPECT_EQ(back.value<Date>(), value.value<Date>()) << key;
        else EXPECT_TRUE(platform::valuesEqual(back, value)) << key;
    }
    EXPECT_EQ(row.decimal(tvk_rowKey("wide decimal")), wide);
    // decimal() gives an empty result for not a number just as for a text, so a caller who sums
    // needs only one check.
    EXPECT_FALSE(row.decimal(tvk_rowKey("not a number")));
    EXPECT_FALSE(row.decimal(tvk_rowKey("text")));
    // A boolean counts as an integer for arithmetic, although it reads back as a boolean.
    EXPECT_EQ(row.numberKind(tvk_rowKey("boolean")), TVKRow::NumberKind::Integer);

    TVKRow copy = row;
    copy.insert("text", QStringLiteral("changed"));
    copy.remove("map");
    // Inserting an invalid QVariant removes the key. Together with the removed map this makes the
    // copy two entries smaller, while the original keeps both.
    copy.insert("integer", QVariant());
    EXPECT_EQ(row.value("text").toString(), "x");
    EXPECT_TRUE(row.contains("map"));
    EXPECT_TRUE(row.contains("integer"));
    EXPECT_EQ(copy.size(), row.size() - 2);
    TVKRow shared;
    shared.insertFrom(tvk_rowKey("map"), row);
    shared.insertFrom(tvk_rowKey("absent"), row);
    // The source row is emptied before the map is read, so the new row must hold on to the value
    // by itself. Taking over an absent key adds no entry.
    row = TVKRow();
    EXPECT_EQ(shared.value("map").toMap(), nested);
    EXPECT_FALSE(shared.contains("absent"));
    EXPECT_EQ(TVKRow::fromMap(shared.toMap()).value("map").toMap(), nested);
}
