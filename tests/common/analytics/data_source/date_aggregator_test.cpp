// Calendar periods: grouping, filled series (also up to the current period), blank
// rows merged into a table, the key series, in the system zone of the run (the
// suite runs under America/Los_Angeles and Asia/Tokyo) and in a fixed zone across
// daylight-saving changes.
#include "shelf/common/analytics/data_source/date_aggregator.h"

#include "data_source_test_support.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace data_source_test;
using platform::Calendar;
using platform::CalendarUnit;
using platform::Date;
using platform::DateComponents;
using platform::TimeZone;
using testing_support::utc;

namespace {

// Builds an instant from wall-clock fields in the calendar's own zone, midnight by default.
// Expected keys made with the calendar under test hold in whichever zone the suite runs.
Date local(const Calendar& calendar, int y, int mo, int d, int h = 0, int mi = 0) {
    return calendar.dateFromComponents(DateComponents{.year = y, .month = mo, .day = d, .hour = h, .minute = mi});
}

QVariant date(const Date& d) { return QVariant::fromValue(d); }

// Rows keep the order given. All three columns are typed, because the types decide what a blank
// row gets: 0 for "units" and an empty text for "name".
KXDataSourcePtr dated(const QList<std::pair<Date, int>>& rows) {
    QList<QVariantMap> maps;
    for (const auto& [day, units] : rows) maps << QVariantMap{{"day", date(day)}, {"units", units}, {"name", "n"}};
    return tableOf({{"day", "NSDate"}, {"units", "NSNumber"}, {"name", "NSString"}}, maps);
}

// Unwraps the cells so that lists compare as instants. A cell that holds no date becomes a default
// Date.
QList<Date> datesOf(const QVariantList& values) {
    QList<Date> out;
    for (const QVariant& v : values) out << v.value<Date>();
    return out;
}

QList<Date> column(const KXDataSource& table, const QString& key) { return datesOf(table.valueForKey(key)); }

}  // namespace

TEST(DateAggregator, DaysFilledInTheCurrentCalendar) {
    const Calendar calendar = Calendar::current();
    // Midnight and 18:00 on 1 March fall in one group, 2+3=5. 2 March has no row and must come
    // from filling.
    const auto source =
        dated({{local(calendar, 2013, 3, 1), 2}, {local(calendar, 2013, 3, 1, 18), 3}, {local(calendar, 2013, 3, 3), 4}});
    // After the style, the first flag turns on filling of empty periods and the second extends the
    // filling to the current period. The calendar fixes the zone in which days begin.
    KXDateAggregator aggregator(KXDataAggregateStyleDay, true, false, calendar);
    const auto days = source->transform(aggregator, "day");
    ASSERT_TRUE(days);
    EXPECT_EQ(column(*days, "day"),
              (QList<Date>{local(calendar, 2013, 3, 1), local(calendar, 2013, 3, 2), local(calendar, 2013, 3, 3)}));
    EXPECT_EQ(doubles(*days, "units"), (QList<double>{5, 0, 4}));
    // A filled period has a group count of 0, which tells it apart from a period whose rows happen
    // to sum to 0.
    EXPECT_EQ(days->valueForKey("groupCount"), (QVariantList{qint64(2), qint64(0), qint64(1)}));
    EXPECT_EQ(days->startDate(), local(calendar, 2013, 3, 1));
    EXPECT_EQ(days->endDate(), local(calendar, 2013, 3, 3));
    EXPECT_EQ(days->propertyDictionary()->value("day"), "NSDate");
    EXPECT_EQ(days->objectAtIndex(0)->aggregateValues().size(), 2);

    KXDateAggregator unfilled(KXDataAggregateStyleDay, false, false, calendar);
    // Without filling, 2 March is simply absent and two rows remain.
    EXPECT_EQ(unfilled.transform(source, "day", "day")->count(), 2);
    // A null source, or one whose key column holds no dates, gives a null table, so a caller has
    // to test the result before using it.
    EXPECT_FALSE(unfilled.transform(nullptr, "day", "day"));
    EXPECT_FALSE(unfilled.transform(tableOf({}, {{{"day", "not a date"}}}), "day", "day"));
}

TEST(DateAggregator, PeriodKeysPerStyle) {
    const Calendar calendar = Calendar::current();
    // Monday 4 March 2013 09:00 and Tuesday 10:00: the week key keeps the time of day.
    const auto source =
        dated({{local(calendar, 2013, 3, 4, 9), 1}, {local(calendar, 2013, 3, 5, 10), 2}, {local(calendar, 2013, 3, 5, 10), 4}});
    struct Case {
        qint32 style;
        QList<Date> keys;
    };
    const QList<Case> cases = {
        {KXDataAggregateStyleHour, {local(calendar, 2013, 3, 4, 9), local(calendar, 2013, 3, 5, 10)}},
        {KXDataAggregateStyleDay, {local(calendar, 2013, 3, 4), local(calendar, 2013, 3, 5)}},
        {KXDataAggregateStyleWeek, {local(calendar, 2013, 3, 3, 9), local(calendar, 2013, 3, 3, 10)}},
        {KXDataAggregateStyleMonth, {local(calendar, 2013, 3, 1, 9), local(calendar, 2013, 3, 1, 10)}},
        {KXDataAggregateStyleYear, {local(calendar, 2013, 1, 1)}},
    };
    // The hour, day and year keys drop the smaller fields, while the week and month keys only move
    // the date back. Rows at 09:00 and 10:00 therefore give two keys for the same week, both on
    // Sunday 3 March, and two for the same month. The third row repeats the second one's instant
    // and adds no key under any style. To get one row per month, aggregate by day first, as the
    // generated-rows test does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        KXDateAggregator aggregator(c.style, false, false, calendar);
        // The third argument names the column that receives the key, here different from the
        // source column "day".
        EXPECT_EQ(column(*aggregator.transform(source, "day", "period"), "period"), c.keys);
    }
}

TEST(DateAggregator, FillsUpToTheCurrentPeriod) {
    const Calendar calendar = Calendar::current();
    // The current period is read from the platform clock, so the test sets its own time. The clock
    // is declared before the scope that installs it and is therefore destroyed after it.
    ManualClock clock(local(calendar, 2013, 3, 10, 15));
    platform::Clock::Scope scope(clock);
    const auto source = dated({{local(calendar, 2013, 3, 5, 8), 1}, {local(calendar, 2013, 3, 7, 20), 2}});
    KXDateAggregator aggregator(KXDataAggregateStyleDay, true, true, calendar);
    const auto days = aggregator.transform(source, "day", "day");
    // The rows end on 7 March but the clock says 10 March, so the series runs from 5 to 10 March,
    // six days. The 15:00 of the clock is dropped, and the last key is the midnight of that day.
    ASSERT_EQ(days->count(), 6);
    EXPECT_EQ(column(*days, "day").last(), local(calendar, 2013, 3, 10));
    EXPECT_EQ(doubles(*days, "units"), (QList<double>{1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(days->endDate(), local(calendar, 2013, 3, 10));

    // An empty end date lets this aggregator run to the current period as well. The blanks are
    // built from the type table alone, without any source rows.
    const auto blanks =
        aggregator.createBlankDataSourceFromDate(local(calendar, 2013, 3, 8), Date(), "day", source->propertyDictionary());
    EXPECT_EQ(column(*blanks, "day"),
              (QList<Date>{local(calendar, 2013, 3, 8), local(calendar, 2013, 3, 9), local(calendar, 2013, 3, 10)}));
    EXPECT_EQ(blanks->valueForKey("units"), (QVariantList{qint64(0), qint64(0), qint64(0)}));
    EXPECT_EQ(blanks->valueForKey("name"), (QVariantList{"", "", ""}));
    // The blanks hold the same type table object as the source, not a copy. A type added through
    // one table would show in the other.
    EXPECT_EQ(blanks->propertyDictionary(), source->propertyDictionary());
}

TEST(DateAggregator, KeySeries) {
    const Calendar calendar = Calendar::current();
    KXDateAggregator aggregator(KXDataAggregateStyleDay, true, false, calendar);
    struct Case {
        const char* name;
        QVariantList got;
        QList<Date> expected;
    };
    const QList<Case> cases = {
        {"days from 15:00",
         aggregator.sortedDayKeysFrom(local(calendar, 2013, 3, 1, 15), local(calendar, 2013, 3, 3)),
         {local(calendar, 2013, 3, 1, 15), local(calendar, 2013, 3, 2)}},
        {"quarters of a year",
         aggregator.sortedQuarterKeysFrom(local(calendar, 2013, 1, 1), local(calendar, 2013, 12, 31)),
         {local(calendar, 2013, 1, 1), local(calendar, 2013, 4, 1), local(calendar, 2013, 7, 1), local(calendar, 2013, 10, 1),
          local(calendar, 2014, 1, 1)}},
        {"weeks from a Wednesday",
         aggregator.sortedWeekKeysFrom(local(calendar, 2013, 3, 6, 8), local(calendar, 2013, 3, 20, 9)),
         {local(calendar, 2013, 3, 3, 8), local(calendar, 2013, 3, 10, 8), local(calendar, 2013, 3, 17, 8)}},
        {"months",
         aggregator.sortedMonthKeysFrom(local(calendar, 2013, 1, 31), local(calendar, 2013, 3, 31)),
         {local(calendar, 2013, 1, 1), local(calendar, 2013, 2, 1), local(calendar, 2013, 3, 1)}},
        {"years",
         aggregator.sortedYearKeysFrom(local(calendar, 2012, 6, 1), local(calendar, 2013, 6, 1)),
         {local(calendar, 2012, 1, 1), local(calendar, 2013, 1, 1)}},
        {"hours",
         aggregator.sortedHourKeysFrom(local(calendar, 2013, 1, 1, 22), local(calendar, 2013, 1, 2, 0, 30)),
         {local(calendar, 2013, 1, 1, 22), local(calendar, 2013, 1, 1, 23), local(calendar, 2013, 1, 2)}},
        {"start after end",
         aggregator.sortedDayKeysFrom(local(calendar, 2013, 3, 5), local(calendar, 2013, 3, 1)),
         {local(calendar, 2013, 3, 5)}},
    };
    // The series starts at the period of the first date. Day keys keep the start as given, 15:00,
    // and then go on at local midnights; the 33 hours to the end hold one whole day, so one more
    // key follows. Week keys go back from Wednesday 6 March to Sunday 3 March and keep 08:00. The
    // quarters run one key past the end, to 1 January 2014. Months start from the first of the
    // month, so 31 January causes no skipped February. A start after the end still gives the start
    // itself, not an empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(datesOf(c.got), c.expected);
    }
}

TEST(DateAggregator, AcrossDaylightSavingChangesInAFixedZone) {
    // Los Angeles: 10 March 2013 has 23 hours, 3 November 2013 has 25, whatever the
    // system zone of the run.
    const Calendar pacific(TimeZone::withName("America/Los_Angeles"));
    KXDateAggregator days(KXDataAggregateStyleDay, true, false, pacific);
    // The rows lie close to midnight on purpose. Stepping 24 hours from midnight on 10 March would
    // reach 01:00 on 11 March, and the row at 00:30 would then be counted in the day before.
    const auto spring = dated({{local(pacific, 2013, 3, 9, 23, 30), 1},
                               {local(pacific, 2013, 3, 10, 23, 30), 2},
                               {local(pacific, 2013, 3, 11, 0, 30), 4},
                               {local(pacific, 2013, 3, 12, 12), 8}});
    const auto springDays = days.transform(spring, "day", "day");
    EXPECT_EQ(column(*springDays, "day"), (QList<Date>{local(pacific, 2013, 3, 9), local(pacific, 2013, 3, 10),
                                                       local(pacific, 2013, 3, 11), local(pacific, 2013, 3, 12)}));
    EXPECT_EQ(doubles(*springDays, "units"), (QList<double>{1, 2, 4, 8}));
    // Checks the zone data behind the test: without the 23-hour day the expectations above would
    // prove nothing about the change.
    EXPECT_EQ(local(pacific, 2013, 3, 11).secondsSince(local(pacific, 2013, 3, 10)), 23 * 3600.0);

    // In autumn the error would go the other way: 24 hours after midnight on 3 November it is
    // 23:00 on the same day, so the row at 23:30 would slip into a next period. 4 November has no
    // row and shows that filling works right after the change.
    const auto fall = dated({{local(pacific, 2013, 11, 2, 12), 1},
                             {local(pacific, 2013, 11, 3, 23, 30), 2},
                             {local(pacific, 2013, 11, 5, 0, 30), 4}});
    const auto fallDays = days.transform(fall, "day", "day");
    EXPECT_EQ(column(*fallDays, "day"), (QList<Date>{local(pacific, 2013, 11, 2), local(pacific, 2013, 11, 3),
                                                     local(pacific, 2013, 11, 4), local(pacific, 2013, 11, 5)}));
    EXPECT_EQ(doubles(*fallDays, "units"), (QList<double>{1, 2, 0, 4}));

    // Hours are elapsed time: the skipped hour has no key.
    KXDateAggregator hours(KXDataAggregateStyleHour, true, false, pacific);
    // Hour keys drop the minutes, so the range goes from 00:00 to 04:00. One elapsed hour after
    // 01:00 the local clock shows 03:00, which gives four keys and not five.
    const auto night = dated({{local(pacific, 2013, 3, 10, 0, 10), 1}, {local(pacific, 2013, 3, 10, 4, 10), 2}});
    EXPECT_EQ(column(*hours.transform(night, "day", "day"), "day"),
              (QList<Date>{local(pacific, 2013, 3, 10, 0), local(pacific, 2013, 3, 10, 1), local(pacific, 2013, 3, 10, 3),
                           local(pacific, 2013, 3, 10, 4)}));

    // Weeks keep their time of day across the change.
    KXDateAggregator weeks(KXDataAggregateStyleWeek, true, false, pacific);
    // The rows of 4 and 18 March belong to the weeks of 3 and 17 March, and the week between them
    // is filled. Seven times 24 hours from 09:00 on 3 March would give 10:00 on 10 March, so the
    // steps have to be calendar weeks. Otherwise the filled keys would no longer meet the keys of
    // the grouped rows.
    const auto twoWeeks = dated({{local(pacific, 2013, 3, 4, 9), 1}, {local(pacific, 2013, 3, 18, 9), 2}});
    EXPECT_EQ(column(*weeks.transform(twoWeeks, "day", "day"), "day"),
              (QList<Date>{local(pacific, 2013, 3, 3, 9), local(pacific, 2013, 3, 10, 9), local(pacific, 2013, 3, 17, 9)}));
}

TEST(DateAggregator, BlankRowsMergedIntoATable) {
    const Calendar calendar = Calendar::current();
    KXDateAggregator aggregator(KXDataAggregateStyleDay, true, false, calendar);
    const auto d = [&](int day) { return local(calendar, 2013, 3, day); };

    // The middle day is missing: a blank with the promoted column from the first row.
    const auto gap = dated({{d(1), 1}, {d(3), 3}});
    // Only the first row gets this name while the other keeps "n", so the blank's name shows which
    // row it was taken from.
    gap->objectAtIndex(0)->setObject("first", "name");
    // With an empty end date and no extension to the current period, the series ends at the
    // table's last row, 3 March. The last argument lists the columns that blanks copy from the
    // first row.
    const auto merged = aggregator.fillFromDate(d(1), Date(), gap, "day", {"name"});
    ASSERT_EQ(merged->count(), 3);
    // Existing rows are placed in the merged table as the same objects; only the blank is new.
    // Changing a merged row changes the original table's row too.
    EXPECT_EQ(merged->objectAtIndex(0), gap->objectAtIndex(0));
    EXPECT_EQ(merged->objectAtIndex(2), gap->objectAtIndex(1));
    // "units" gets the zero of its type. "name" would be an empty text by its type, but the
    // promoted value takes precedence.
    EXPECT_EQ(merged->objectAtIndex(1)->dictionary(),
              (QVariantMap{{"day", date(d(2))}, {"units", qint64(0)}, {"name", "first"}}));
    // The type table is shared by pointer with the input, and the merged table is indexed by the
    // date column.
    EXPECT_EQ(merged->propertyDictionary(), gap->propertyDictionary());
    EXPECT_EQ(merged->indexKey(), "day");

    // Rows past the last key: the first one still follows the blanks, the rest are not taken.
    const auto late = dated({{d(5), 5}, {d(6), 6}});
    // None of the three keys from 1 to 3 March has a row, so three blanks come first. The row of 6
    // March is lost, so a caller who needs all rows must pass an end that reaches the last of
    // them.
    const auto cut = aggregator.fillFromDate(d(1), d(3), late, "day", {});
    EXPECT_EQ(column(*cut, "day"), (QList<Date>{d(1), d(2), d(3), d(5)}));

    // A template row without a column-type table gives blanks of the promoted columns and the key.
    auto plain = KXDataSource::create();
    for (int day : {1, 3}) {
        auto row = KXDataSourceObject::create();
        row->setObject(date(d(day)), "day");
        row->setObject(day, "units");
        row->setObject("p", "name");
        plain->addObject(row);
    }
    const auto bare = aggregator.fillFromDate(d(1), Date(), plain, "day", {"name"});
    // The blank has no "units" cell at all, not a 0, although the first row holds one: without a
    // type table nothing says which zero to use.
    EXPECT_EQ(bare->objectAtIndex(1)->dictionary(), (QVariantMap{{"day", date(d(2))}, {"name", "p"}}));
    // An empty table offers no first row to take as a template, and the result is null even though
    // both dates are given.
    EXPECT_FALSE(aggregator.fillFromDate(d(1), d(3), KXDataSource::create(), "day", {}));
}

TEST(DateAggregator, ExactKeysAndStylesWithoutPeriods) {
    const Calendar calendar = Calendar::current();
    const auto source =
        dated({{local(calendar, 2013, 3, 1, 8), 1}, {local(calendar, 2013, 3, 1, 8), 2}, {local(calendar, 2013, 3, 1, 9), 4}});
    KXDateAggregator exact(KXDataAggregateStyleDay, false, false, calendar);
    // Grouping by key compares exact instants and pays no heed to the day style. The two rows at
    // 08:00 sum to 1+2=3 and the one at 09:00 stays apart, although all three lie on one day.
    const auto byKey = exact.transformByKey(source, "day");
    EXPECT_EQ(doubles(*byKey, "units"), (QList<double>{3, 4}));
    EXPECT_EQ(byKey->indexKey(), "day");
    // Rows without the key give an empty table, not a null one as from transform. Its type table
    // is null, so test that pointer before reading types.
    const auto none = exact.transformByKey(tableOf({}, {{{"units", 1}}}), "day");
    EXPECT_EQ(none->count(), 0);
    EXPECT_FALSE(none->propertyDictionary());

    // A style without periods groups by the exact date and never fills.
    KXDateAggregator odd(7, true, false, calendar);
    // The fill flag is on, but the style has no series of keys to fill from. The two distinct
    // instants give two rows and nothing in between.
    EXPECT_FALSE(odd.fillSelector());
    EXPECT_EQ(odd.transform(source, "day", "day")->count(), 2);
}

TEST(DateAggregator, SumsOfGeneratedRowsPerDayAndMonthMatchTheSumsComputedHere) {
    // Instants over February to April 2013, across the spring change of the western
    // test zone, summed per local day of the system zone of the run, then the days
    // summed per month.
    const Calendar calendar = Calendar::current();
    // The fixed seed makes each run draw the same rows, so a failure can be repeated.
    QRandomGenerator random(20130310);
    // The limits are UTC midnights. In Los Angeles the first one is still 31 January, 16:00, so
    // early rows may fall in January there. The expected months are therefore collected from the
    // rows and not written down as a fixed list.
    const Date start = utc(2013, 2, 1), end = utc(2013, 4, 30);
    QList<QVariantMap> rows;
    QMap<QString, double> perDay, perMonth;
    QMap<QString, platform::Decimal> revenuePerMonth;
    for (int i = 0; i < 500; ++i) {
        // The bound is exclusive, so no row falls on the end instant itself.
        const Date at = start.addingSeconds(random.bounded(end.secondsSince(start)));
        const int units = random.bounded(50);
        // Revenue is kept as Decimal to take the sums through the decimal path as well. Decimal
        // totals are compared exactly at the end, while the double totals allow for rounding.
        const auto revenue = platform::Decimal::fromParts(false, random.bounded(10000), -2);
        rows << QVariantMap{{"at", date(at)}, {"units", units}, {"revenue", QVariant::fromValue(revenue)}};
        // The expected sums are grouped by calendar fields turned into text, without using the
        // aggregator's keys. An error in the key computation therefore cannot cancel itself out.
        const auto f = calendar.components(CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day, at);
        perDay[QString::asprintf("%04d-%02d-%02d", *f.year, *f.month, *f.day)] += units;
        const QString month = QString::asprintf("%04d-%02d", *f.year, *f.month);
        perMonth[month] += units;
        revenuePerMonth[month] = revenuePerMonth[month] + revenue;
    }
    const auto source = tableOf({{"at", "NSDate"}, {"units", "NSNumber"}, {"revenue", "NSDecimalNumber"}}, rows);

    KXDateAggregator days(KXDataAggregateStyleDay, true, false, calendar);
    // The instants are read from "at" and the midnights are written to "day", which the monthly
    // step then uses as its source column.
    const auto byDay = days.transform(source, "at", "day");
    ASSERT_TRUE(byDay);
    double total = 0;
    qint64 counted = 0;
    for (qsizetype i = 0; i < byDay->count(); ++i) {
        const auto row = byDay->objectAtIndex(i);
        const Date key = row->objectForKey("day").value<Date>();
        const auto f = calendar.components(
            CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Hour | CalendarUnit::Minute, key);
        SCOPED_TRACE(key.debugString().toStdString());
        EXPECT_EQ(*f.hour, 0);  // every key a local midnight, also around the change
        EXPECT_EQ(*f.minute, 0);
        if (i > 0) {
            const Date previous = byDay->objectAtIndex(i - 1)->objectForKey("day").value<Date>();
            // Neighbouring keys are compared in calendar days, since the seconds between two
            // midnights differ on the day of the change. A difference of 1 proves that filling
            // left no gap and no day came twice.
            EXPECT_EQ(calendar.difference(CalendarUnit::Day, previous, key), 1);
        }
        // A filled day has no entry in perDay, and QMap::value then returns 0, which matches the
        // blank row's units.
        EXPECT_DOUBLE_EQ(row->objectForKey("units").toDouble(),
                         perDay.value(QString::asprintf("%04d-%02d-%02d", *f.year, *f.month, *f.day)));
        total += row->objectForKey("units").toDouble();
        counted += row->objectForKey("groupCount").toLongLong();
    }
    // Blanks add 0 to this count, so a total of 500 means that no generated row was dropped or
    // counted in two days.
    EXPECT_EQ(counted, 500);
    EXPECT_DOUBLE_EQ(total, source->valueForKeyPath("@sum.units").toDouble());

    // Months of the days (a month key keeps the time of day of its date, so the
    // midnights of the daily table give one key per month).
    KXDateAggregator months(KXDataAggregateStyleMonth, true, false, calendar);
    // The input is the filled daily table, so blank days take part too. They add zeros and leave
    // the totals as they are.
    const auto byMonth = months.transform(byDay, "day", "month");
    ASSERT_TRUE(byMonth);
    // Counting the rows guards against a month split into several keys, which the lookups by month
    // below would report less plainly.
    ASSERT_EQ(byMonth->count(), perMonth.size());
    for (const auto& row : *byMonth) {
        const auto f = calendar.components(CalendarUnit::Year | CalendarUnit::Month, row->objectForKey("month").value<Date>());
        const QString month = QString::asprintf("%04d-%02d", *f.year, *f.month);
        SCOPED_TRACE(month.toStdString());
        EXPECT_DOUBLE_EQ(row->objectForKey("units").toDouble(), perMonth.value(month));
        EXPECT_EQ(row->objectForKey("revenue").value<platform::Decimal>(), revenuePerMonth.value(month));
    }
}
