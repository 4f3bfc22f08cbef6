/*
 * Checks Pacific calendars, the bounds of a day, series of dates and the filling of gaps in maps
 * keyed by date, above all around the clock changes of 10 March and 3 November 2013. A series
 * counts each element from its start and includes the end when an element falls on it; a missing
 * bound gives no series, while reversed bounds give an empty one. Gap filling is checked against
 * the same stepping, by one template that runs over four map types. Expected dates come from
 * pacificAt, which is itself pinned to a fixed unix time in the first test.
 */
#include "common/framework/utilities/dates/calendar_extensions.h"

#include <QHash>
#include <QMap>
#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

using platform::Calendar;
using platform::CalendarUnit;
using platform::Date;
using platform::DateComponents;

namespace {

// Gives the instant at which clocks in the US/Pacific zone show these fields; leaving out the time
// means midnight. For example, 10 March 2013 gives 1362902400, which is 08:00 UTC.
Date pacificAt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return tvk_pacificUSCalendar().dateFromComponents({.year = y, .month = mo, .day = d, .hour = h, .minute = mi, .second = s});
}

// Turns a missing series into an empty list, which hides the difference between the two. Tests
// about missing series therefore ask has_value() on the result itself.
QList<Date> unwrap(const DateSeries& series) { return series.value_or(QList<Date>{}); }

// Text for failure messages; unlike unwrap it keeps a missing series apart from an empty one.
std::string show(const DateSeries& series) {
    if (!series) return "(no series)";
    std::string out;
    for (const Date& d : *series) out += d.debugString().toStdString() + " ";
    return out;
}

}  // namespace

TEST(CalendarExtensions, PacificZonesAndCalendars) {
    EXPECT_EQ(tvk_pacificUSTimeZone().identifier(), "US/Pacific");
    EXPECT_EQ(tvk_losAngelesTimeZone().identifier(), "America/Los_Angeles");
    EXPECT_EQ(tvk_pacificUSCalendar().timeZone(), tvk_pacificUSTimeZone());
    EXPECT_EQ(tvk_losAngelesCalendar().timeZone(), tvk_losAngelesTimeZone());
    // The same rules under both names; unix times computed independently.
    const Date noon = Date::fromUnixSeconds(1372680000);  // 2013-07-01 12:00 UTC
    // Summer time is seven hours behind UTC, so 12:00 UTC reads as 5 in both calendars.
    EXPECT_EQ(tvk_pacificUSCalendar().component(CalendarUnit::Hour, noon), 5);
    EXPECT_EQ(tvk_losAngelesCalendar().component(CalendarUnit::Hour, noon), 5);
    EXPECT_EQ(pacificAt(2013, 3, 10).unixSeconds(), 1362902400.0);
}

TEST(CalendarExtensions, DayBoundsOnShortAndLongDays) {
    const Calendar cal = tvk_losAngelesCalendar();
    struct Case {
        int month, day;
        double startUnix, endUnix;  // 00:00:00 and 23:59:59 local
    };
    // The lengths follow from the bounds: 1362985200 - 1362902400 = 82800 seconds or 23 hours,
    // 1383552000 - 1383462000 = 90000 seconds or 25 hours, and 86400 seconds for the plain day in
    // July.
    const Case cases[] = {
        {3, 10, 1362902400, 1362985199},  // 23 hours: ends 23:59:59 PDT
        {11, 3, 1383462000, 1383551999},  // 25 hours: ends 23:59:59 PST
        {7, 1, 1372662000, 1372748399},
    };
    for (const Case& c : cases) {
        const Date start = Date::fromUnixSeconds(c.startUnix);
        const double lengthInSeconds = c.endUnix + 1 - c.startUnix;
        // Covers the first instant, 01:30, a moment twelve hours in, the last whole second and a
        // quarter second before the next day. The last one lies after the 23:59:59 that is
        // expected as the end of the day, so an end bound can be earlier than the moment it was
        // asked for.
        for (double offset : {0.0, 5400.0, 43200.0, lengthInSeconds - 1, lengthInSeconds - 0.25}) {
            const Date moment = start.addingSeconds(offset);
            EXPECT_EQ(tvk_dateForStartOfDayWithDate(cal, moment).unixSeconds(), c.startUnix)
                << c.month << "/" << c.day << " +" << offset;
            EXPECT_EQ(tvk_dateForEndOfDayWithDate(cal, moment).unixSeconds(), c.endUnix)
                << c.month << "/" << c.day << " +" << offset;
        }
    }
    EXPECT_TRUE(tvk_dateForStartOfDayWithDate(cal, Date()).isNull());
    EXPECT_TRUE(tvk_dateForEndOfDayWithDate(cal, Date()).isNull());
}

TEST(CalendarExtensions, SeriesCountEachElementFromTheStart) {
    const Calendar cal = tvk_pacificUSCalendar();
    using Maker = DateSeries (*)(const Calendar&, const Date&, const Date&);
    struct Case {
        const char* name;
        // The hour, day, week, month and year makers share this signature, so one loop can run
        // them.
        Maker make;
        Date start, end;
        QList<Date> expected;
    };
    // Counting from the start matters where a day is clamped: 31 January plus one month is 28
    // February, but plus two months is 31 March, whereas stepping on from 28 February would give
    // 28 March. The weeks case ends one second before its fourth element, 24 March 12:00, and so
    // holds three. With start equal to end the series is that one date.
    const Case cases[] = {
        {"months from 31 January",
         tvk_arrayOfMonthsWithStartDate,
         pacificAt(2013, 1, 31),
         pacificAt(2013, 5, 31),
         {pacificAt(2013, 1, 31), pacificAt(2013, 2, 28), pacificAt(2013, 3, 31), pacificAt(2013, 4, 30),
          pacificAt(2013, 5, 31)}},
        {"years from 29 February",
         tvk_arrayOfYearsWithStartDate,
         pacificAt(2012, 2, 29),
         pacificAt(2016, 2, 29),
         {pacificAt(2012, 2, 29), pacificAt(2013, 2, 28), pacificAt(2014, 2, 28), pacificAt(2015, 2, 28),
          pacificAt(2016, 2, 29)}},
        {"days across spring forward",
         tvk_arrayOfDatesWithStartDate,
         pacificAt(2013, 3, 9),
         pacificAt(2013, 3, 11),
         {pacificAt(2013, 3, 9), pacificAt(2013, 3, 10), pacificAt(2013, 3, 11)}},
        {"days across fall back",
         tvk_arrayOfDatesWithStartDate,
         pacificAt(2013, 11, 2, 6),
         pacificAt(2013, 11, 4),
         {pacificAt(2013, 11, 2, 6), pacificAt(2013, 11, 3, 6)}},
        {"hours across spring forward",
         tvk_arrayOfHoursWithStartDate,
         pacificAt(2013, 3, 10, 0, 30),
         pacificAt(2013, 3, 10, 4),
         {pacificAt(2013, 3, 10, 0, 30), pacificAt(2013, 3, 10, 1, 30), pacificAt(2013, 3, 10, 3, 30)}},
        {"weeks",
         tvk_arrayOfWeeksWithStartDate,
         pacificAt(2013, 3, 3, 12),
         pacificAt(2013, 3, 24, 11, 59, 59),
         {pacificAt(2013, 3, 3, 12), pacificAt(2013, 3, 10, 12), pacificAt(2013, 3, 17, 12)}},
        {"start equal to end",
         tvk_arrayOfMonthsWithStartDate,
         pacificAt(2013, 1, 31),
         pacificAt(2013, 1, 31),
         {pacificAt(2013, 1, 31)}},
        {"start later than end", tvk_arrayOfDatesWithStartDate, pacificAt(2013, 1, 2), pacificAt(2013, 1, 1), {}},
    };
    for (const Case& c : cases) {
        const DateSeries got = c.make(cal, c.start, c.end);
        // The case with start later than end must pass here too: its series exists and is empty.
        // The check also has to come before *got is read.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name << ": " << show(got);
    }

    // Steps of the spring daily series: 24 hours, then 23; the hourly one never shows local 02.
    const QList<Date> days = unwrap(tvk_arrayOfDatesWithStartDate(cal, pacificAt(2013, 3, 9), pacificAt(2013, 3, 11)));
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[1].secondsSince(days[0]), 24 * 3600);
    EXPECT_EQ(days[2].secondsSince(days[1]), 23 * 3600);
    // Eight clock hours lie between 22:00 and 06:00, but only seven pass because 02:00 is skipped.
    // With both ends included that makes eight elements.
    const QList<Date> hours = unwrap(tvk_arrayOfHoursWithStartDate(cal, pacificAt(2013, 3, 9, 22), pacificAt(2013, 3, 10, 6)));
    ASSERT_EQ(hours.size(), 8);  // 22, 23, 00, 01, 03, 04, 05, 06
    for (qsizetype i = 1; i < hours.size(); ++i) {
        EXPECT_EQ(hours[i].secondsSince(hours[i - 1]), 3600);
        EXPECT_NE(cal.component(CalendarUnit::Hour, hours[i]), 2);
    }
}

TEST(CalendarExtensions, MissingBoundsGiveNoSeries) {
    const Calendar cal = tvk_pacificUSCalendar();
    const Date some = pacificAt(2013, 1, 1);
    for (auto make : {tvk_arrayOfHoursWithStartDate, tvk_arrayOfDatesWithStartDate, tvk_arrayOfWeeksWithStartDate,
                      tvk_arrayOfMonthsWithStartDate, tvk_arrayOfYearsWithStartDate}) {
        EXPECT_FALSE(make(cal, Date(), some).has_value());
        EXPECT_FALSE(make(cal, some, Date()).has_value());
    }
    EXPECT_FALSE(tvk_setOfDatesWithStartDate(cal, some, Date()).has_value());
    EXPECT_FALSE(arrayOfDatesFromStartDate(cal, Date(), some, [] { return DateComponents{.day = 1}; }).has_value());
}

TEST(CalendarExtensions, SetHoldsTheDailySeries) {
    const Calendar cal = tvk_pacificUSCalendar();
    const Date start = pacificAt(2013, 10, 30), end = pacificAt(2013, 11, 5);
    const auto set = tvk_setOfDatesWithStartDate(cal, start, end);
    const QList<Date> days = unwrap(tvk_arrayOfDatesWithStartDate(cal, start, end));
    ASSERT_TRUE(set.has_value());
    // The range runs from 30 October to 5 November and crosses the 25-hour day; a step of fixed 24
    // hours would drift off local midnight after it.
    EXPECT_EQ(days.size(), 7);
    EXPECT_EQ(set->size(), days.size());
    for (const Date& d : days) EXPECT_TRUE(set->contains(d));
    // Reversed bounds give a set that exists but is empty, as with the list.
    EXPECT_TRUE(tvk_setOfDatesWithStartDate(cal, end, start)->isEmpty());
}

TEST(CalendarExtensions, GeneralSeriesAsksTheBlockForEachOffset) {
    const Calendar cal = tvk_pacificUSCalendar();
    int asked = 0;
    // The block returns the whole offset from the start, not the step from the last element, so it
    // has to grow by itself: 3, 6, 9, then 12 months. The start is taken without asking. The
    // fourth answer gives 31 January 2014, past the end, and stops the series.
    const DateSeries quarters = arrayOfDatesFromStartDate(cal, pacificAt(2013, 1, 31), pacificAt(2013, 12, 31), [&] {
        ++asked;
        return DateComponents{.month = 3 * asked};
    });
    EXPECT_EQ(unwrap(quarters),
              (QList<Date>{pacificAt(2013, 1, 31), pacificAt(2013, 4, 30), pacificAt(2013, 7, 31), pacificAt(2013, 10, 31)}));
    EXPECT_EQ(asked, 4);  // once more after the last element

    // A step that does not move on ends the series instead of running forever.
    const DateSeries stuck =
        arrayOfDatesFromStartDate(cal, pacificAt(2013, 1, 1), pacificAt(2013, 2, 1), [] { return DateComponents{}; });
    EXPECT_EQ(unwrap(stuck), QList<Date>{pacificAt(2013, 1, 1)});
    const DateSeries backwards =
        arrayOfDatesFromStartDate(cal, pacificAt(2013, 1, 1), pacificAt(2013, 2, 1), [] { return DateComponents{.day = -1}; });
    EXPECT_EQ(unwrap(backwards), QList<Date>{pacificAt(2013, 1, 1)});
    // Without a block there is no series at all, not even the start date that a block with a
    // useless step still gives.
    EXPECT_FALSE(arrayOfDatesFromStartDate(cal, pacificAt(2013, 1, 1), pacificAt(2013, 2, 1), nullptr).has_value());
}

namespace {

// Runs the same checks on any map type that has operator[], size() and a default constructor. The
// map has to be keyed by Date and hold int values.
template <typename Map>
void checkGapFilling(const char* kind) {
    SCOPED_TRACE(kind);
    const Calendar cal = tvk_pacificUSCalendar();
    const Date d9 = pacificAt(2013, 3, 9), d10 = pacificAt(2013, 3, 10), d11 = pacificAt(2013, 3, 11);
    Map map;
    map[d10] = 7;
    map[pacificAt(2013, 3, 10, 12)] = 9;  // not a series date: untouched, and no key matches it
    tvk_fillEmptyDatesFromCalendar(map, cal, d9, d11, 0);
    // The size is checked before the values are read, because operator[] inserts a 0 for a missing
    // key and would make an unfilled d9 or d11 look filled. The four keys are the three midnights
    // and noon on 10 March.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map[d9], 0);
    EXPECT_EQ(map[d10], 7);
    EXPECT_EQ(map[d11], 0);

    Map untouched;
    untouched[d9] = 1;
    // Reversed or missing bounds must add nothing and leave the one existing entry alone.
    tvk_fillEmptyDatesFromCalendar(untouched, cal, d11, d9, 0);
    tvk_fillEmptyDatesFromCalendar(untouched, cal, Date(), d9, 0);
    tvk_fillEmptyHoursFromCalendar(untouched, cal, d9, Date(), 0);
    EXPECT_EQ(untouched.size(), 1u);

    Map periods;
    tvk_fillEmptyHoursFromCalendar(periods, cal, pacificAt(2013, 3, 10, 0), pacificAt(2013, 3, 10, 4), 1);
    EXPECT_EQ(periods.size(), 4u);  // 00, 01, 03, 04
    // Starts again from an empty map, so that each size counts one kind of period only.
    periods = Map();
    tvk_fillEmptyWeeksFromCalendar(periods, cal, pacificAt(2013, 3, 3), pacificAt(2013, 3, 31), 1);
    // The Sundays 3, 10, 17, 24 and 31 March; the last is the end itself.
    EXPECT_EQ(periods.size(), 5u);
    periods = Map();
    tvk_fillEmptyMonthsFromCalendar(periods, cal, pacificAt(2013, 1, 1), pacificAt(2013, 12, 1), 1);
    EXPECT_EQ(periods.size(), 12u);
    periods = Map();
    tvk_fillEmptyYearsFromCalendar(periods, cal, pacificAt(2010, 1, 1), pacificAt(2013, 12, 31), 1);
    EXPECT_EQ(periods.size(), 4u);
    // The fill value is 1 here because a key that was never filled would read as 0.
    EXPECT_EQ(periods[pacificAt(2013, 1, 1)], 1);
}

}  // namespace

// Ordered maps need Date to have an order and hashed ones need it to have a hash, so both are
// exercised along with the filling.
TEST(CalendarExtensions, GapFillingKeepsExistingValues) {
    checkGapFilling<QHash<Date, int>>("QHash");
    checkGapFilling<QMap<Date, int>>("QMap");
    checkGapFilling<std::map<Date, int>>("std::map");
    checkGapFilling<std::unordered_map<Date, int>>("std::unordered_map");
}
