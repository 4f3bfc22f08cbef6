/*
 * Checks comparisons, calendar fields, differences, moves, period bounds and quarter intervals of
 * dates, in the current calendar and, for many of them, in an explicit Pacific one. Expected local
 * dates come from Qt through the helper local, so the current-calendar tests are meant to hold in
 * whatever zone the process runs; Pacific ones can use fixed unix times, since their zone is
 * known. Most tests are tables whose calls run while the table is built, with a loop that only
 * compares. A missing date runs through them as a rule of its own: it gives false, zero or another
 * missing date. The last test replaces the clock, which makes the functions that count up to now
 * exact.
 */
#include "common/framework/utilities/dates/date_extensions.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "support/manual_clock.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <limits>

using platform::Calendar;
using platform::Date;
using platform::DateComponents;

namespace {

// Local time of the process zone, read by Qt: an oracle independent of our calendar.
// (Tests avoid the local times that a change skips.)
Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // A QDateTime built from a date and a time alone is in the zone of the process. The result is
    // in whole seconds, so a test that needs a fraction adds it with addingSeconds.
    return Date::fromUnixSeconds(double(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch()));
}

// Reads the fields in the Pacific calendar instead of the process zone. The same arguments given
// to local name another instant unless the process runs on Pacific time.
Date pacific(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return tvk_pacificUSCalendar().dateFromComponents({.year = y, .month = mo, .day = d, .hour = h, .minute = mi, .second = s});
}

std::string show(const Date& d) { return d.debugString().toStdString(); }

}  // namespace

// Before and after are strict, so a date is neither before nor after itself, while the range check
// includes both bounds. A missing date on either side makes every one of these checks false.
TEST(DateExtensions, ComparisonsAndBetween) {
    const Date a = local(2013, 3, 1), b = local(2013, 3, 2), c = local(2013, 3, 3);
    EXPECT_TRUE(kxf_before(a, b));
    EXPECT_FALSE(kxf_before(a, a));
    EXPECT_TRUE(kxf_after(b, a));
    EXPECT_FALSE(kxf_after(a, a));
    EXPECT_FALSE(kxf_before(Date(), a));
    EXPECT_FALSE(kxf_before(a, Date()));
    EXPECT_FALSE(kxf_after(a, Date()));

    struct Case {
        Date date, start, end;
        bool expected;
    };
    // A millisecond past the end is already outside. With reversed bounds b fails because it would
    // have to be both at or after c and at or before a, yet c and a themselves still match, so
    // equality with a bound has to count apart from the range.
    const Case cases[] = {
        {b, a, c, true},
        {a, a, c, true},
        {c, a, c, true},
        {c.addingSeconds(1e-3), a, c, false},
        {a.addingSeconds(-1), a, c, false},
        // Reversed bounds: only the bounds themselves.
        {b, c, a, false},
        {c, c, a, true},
        {a, c, a, true},
        {b, Date(), c, false},
        {b, a, Date(), false},
        {Date(), a, c, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(kxf_dateBetweenStartDate(k.date, k.start, k.end), k.expected)
            << show(k.date) << " in " << show(k.start) << " .. " << show(k.end);
    }
    // Taken first, so the reading from kxf_now cannot lie before it while the clock runs forward.
    // The second of slack covers the time between the two calls.
    const Date before = Date::now();
    const Date now = kxf_now();
    EXPECT_FALSE(kxf_before(now, before));
    EXPECT_LE(now.secondsSince(before), 1.0);
}

TEST(DateExtensions, FieldsInTheCurrentCalendar) {
    struct Case {
        Date date;
        qint64 hour, weekday, day, month, daysInMonth, daysInYear;
        bool weekend;
    };
    // Weekdays count from 1 for Sunday to 7 for Saturday, so Wednesday 13 March gives 4. Two rows
    // sit on the edges of the weekend: the last second of Saturday 16 March still belongs to it,
    // and the first instant of Monday 18 March does not. The February rows tell the leap year,
    // with 29 and 366 days, from the plain one with 28 and 365.
    const Case cases[] = {
        {local(2013, 3, 13, 15, 30), 15, 4, 13, 3, 31, 365, false}, {local(2013, 3, 16, 23, 59, 59), 23, 7, 16, 3, 31, 365, true},
        {local(2013, 3, 17, 0, 0, 0), 0, 1, 17, 3, 31, 365, true},  {local(2013, 3, 18, 0, 0, 0), 0, 2, 18, 3, 31, 365, false},
        {local(2012, 2, 10, 9), 9, 6, 10, 2, 29, 366, false},       {local(2013, 2, 28, 9), 9, 5, 28, 2, 28, 365, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxf_hourOfDay(c.date), c.hour) << show(c.date);
        EXPECT_EQ(kxf_dayOfWeek(c.date), c.weekday) << show(c.date);
        EXPECT_EQ(kxf_dayOfMonth(c.date), c.day) << show(c.date);
        EXPECT_EQ(kxf_monthOfYear(c.date), c.month) << show(c.date);
        EXPECT_EQ(kxf_daysInMonth(c.date), c.daysInMonth) << show(c.date);
        EXPECT_EQ(kxf_daysInYear(c.date), c.daysInYear) << show(c.date);
        EXPECT_EQ(kxf_isWeekendDay(c.date), c.weekend) << show(c.date);
    }
    const DateComponents fields = kxf_components(local(2013, 3, 13, 15, 30));
    // The short form holds the date and the weekday only; the 15:30 of the given date is not
    // expected in it.
    EXPECT_EQ(fields, (DateComponents{.year = 2013, .month = 3, .day = 13, .weekday = 4}));

    // Fields with an explicit calendar: Friday 2013-03-15 20:00 UTC, 13:00 in California.
    const Date instant = Date::fromUnixSeconds(1363377600);
    const Calendar cal = tvk_losAngelesCalendar();
    EXPECT_EQ(kxf_componentsWithCalendar(instant, cal), (DateComponents{.year = 2013, .month = 3, .day = 15, .weekday = 6}));
    // The detailed form adds the time of day, in the zone of the calendar passed in: 20:00 UTC
    // less seven hours of summer time is 13:00.
    EXPECT_EQ(kxf_detailedComponentsWithCalendar(instant, cal),
              (DateComponents{.year = 2013, .month = 3, .day = 15, .hour = 13, .minute = 0, .second = 0, .weekday = 6}));
    EXPECT_EQ(kxf_hourOfDayWithCalendar(instant, cal), 13);
    EXPECT_EQ(kxf_dayOfWeekWithCalendar(instant, cal), 6);
    EXPECT_EQ(kxf_dayOfMonthWithCalendar(instant, cal), 15);
    EXPECT_EQ(kxf_monthOfYearWithCalendar(instant, cal), 3);
    EXPECT_EQ(kxf_daysInMonthWithCalendar(instant, cal), 31);
    EXPECT_EQ(kxf_daysInYearWithCalendar(instant, cal), 365);
    // The weekend test reads the current calendar, whatever the Pacific weekday is.
    const int localWeekday = QDateTime::fromSecsSinceEpoch(1363377600).date().dayOfWeek();  // 1 Monday .. 7 Sunday
    // Qt counts Monday as 1 and Sunday as 7, unlike the fields above, so 6 and 7 are the weekend
    // here. The day is worked out at run time because the instant is still Friday in California
    // but already Saturday in zones four or more hours ahead of UTC.
    EXPECT_EQ(kxf_isWeekendDay(instant), localWeekday >= 6);

    // Zero lies outside the range of weekdays and month lengths and so marks a missing date there.
    // For the hour it is also the value for midnight, so a caller who must tell the two apart has
    // to check the date first.
    EXPECT_EQ(kxf_hourOfDay(Date()), 0);
    EXPECT_EQ(kxf_dayOfWeekWithCalendar(Date(), cal), 0);
    EXPECT_EQ(kxf_daysInMonth(Date()), 0);
    EXPECT_FALSE(kxf_isWeekendDay(Date()));
    EXPECT_EQ(kxf_components(Date()), DateComponents());
}

// Differences count whole units and cut toward zero in both directions, so a started unit does not
// count.
TEST(DateExtensions, WholeUnitDifferences) {
    struct Case {
        Date from, to;
        qint64 days;
        std::optional<qint64> hours;  // left out where a zone change may fall in between
        qint64 weeks, months, years;
    };
    // From 10:00 back to 11:00 the day before is 23 hours, hence 0 days and not -1. From 23:00 to
    // 01:00 the date changes, but no whole day passes. 31 January to 28 February counts as a full
    // month, because adding a month to the 31st lands on the 28th. From 29 February 2012 a year is
    // complete on 28 February 2013 and one day short on the 27th, which gives 11 months and 0
    // years.
    const Case cases[] = {
        {local(2013, 5, 13, 10), local(2013, 5, 13, 22), 0, 12, 0, 0, 0},
        {local(2013, 5, 13, 10), local(2013, 5, 12, 10), -1, -24, 0, 0, 0},
        {local(2013, 5, 13, 10), local(2013, 5, 12, 11), 0, -23, 0, 0, 0},
        {local(2013, 5, 13, 23), local(2013, 5, 14, 1), 0, 2, 0, 0, 0},
        {local(2013, 5, 1), local(2013, 5, 14), 13, 13 * 24, 1, 0, 0},
        {local(2013, 5, 14), local(2013, 5, 1), -13, -13 * 24, -1, 0, 0},
        {local(2013, 5, 1), local(2013, 5, 15), 14, 14 * 24, 2, 0, 0},
        {local(2013, 1, 31, 9), local(2013, 2, 28, 9), 28, std::nullopt, 4, 1, 0},
        {local(2012, 2, 29), local(2013, 2, 28), 365, std::nullopt, 52, 12, 1},
        {local(2012, 2, 29), local(2013, 2, 27), 364, std::nullopt, 52, 11, 0},
        {local(2013, 6, 15), local(2011, 6, 16), -730, std::nullopt, -104, -23, -1},
    };
    for (const Case& c : cases) {
        const std::string what = show(c.from) + " -> " + show(c.to);
        EXPECT_EQ(kxf_daysTo(c.from, c.to), c.days) << what;
        // Rows without an hour count would depend on the zone of the process, because a clock
        // change in between adds or removes an hour.
        if (c.hours) {
            EXPECT_EQ(kxf_hoursTo(c.from, c.to), *c.hours) << what;
        }
        EXPECT_EQ(kxf_weeksTo(c.from, c.to), c.weeks) << what;
        EXPECT_EQ(kxf_monthsTo(c.from, c.to), c.months) << what;
        EXPECT_EQ(kxf_yearsTo(c.from, c.to), c.years) << what;
        // Seconds are plain elapsed time without a calendar, so the unix times give the expected
        // value directly.
        EXPECT_EQ(kxf_secondsTo(c.from, c.to), c.to.unixSeconds() - c.from.unixSeconds()) << what;
    }

    // Two Pacific days although only 47 hours pass.
    const Calendar cal = tvk_pacificUSCalendar();
    // 10 March has 23 hours, so dividing the 47 hours by 24 would give 1. The count has to go by
    // calendar days.
    EXPECT_EQ(kxf_daysTo(pacific(2013, 3, 9), pacific(2013, 3, 11), cal), 2);
    EXPECT_EQ(kxf_daysTo(pacific(2013, 3, 11), pacific(2013, 3, 9), cal), -2);
    EXPECT_EQ(kxf_secondsTo(pacific(2013, 3, 9), pacific(2013, 3, 11)), 47 * 3600.0);
    // The opposite trap: nearly 25 hours pass, more than 24, yet the date has not changed and no
    // day is complete.
    EXPECT_EQ(kxf_daysTo(pacific(2013, 11, 3), pacific(2013, 11, 3, 23, 59, 59), cal), 0);  // 25 hours long

    // The largest unit is taken first. One month from 31 January 10:00 is 28 February 10:00, since
    // two months would pass the end; then 30 days lead to 30 March 10:00. The two hours left over
    // do not appear in the short form.
    EXPECT_EQ(kxf_componentsTo(local(2013, 1, 31, 10), local(2013, 3, 30, 12)),
              (DateComponents{.year = 0, .month = 1, .day = 30}));
    // One year leads to 31 January 2014, one month to 28 February and 30 days to 30 March at
    // 10:00, which leaves 2:05:06 to reach 12:05:06.
    EXPECT_EQ(kxf_detailedComponentsTo(local(2013, 1, 31, 10), local(2014, 3, 30, 12, 5, 6)),
              (DateComponents{.year = 1, .month = 1, .day = 30, .hour = 2, .minute = 5, .second = 6}));
    // Backwards the clamped month counts from the later date: 30 March - 1 year - 1 month = 28 February.
    EXPECT_EQ(kxf_detailedComponentsTo(local(2014, 3, 30, 12, 5, 6), local(2013, 1, 31, 10)),
              (DateComponents{.year = -1, .month = -1, .day = -28, .hour = -2, .minute = -5, .second = -6}));

    const Date threeDaysAgo = kxf_dateBySubtractingDays(Date::now(), 3);
    // Time runs on a little between making the date and counting from it. That only lengthens the
    // distance, so cutting to whole days still gives 3.
    EXPECT_EQ(kxf_daysToNow(threeDaysAgo), 3);
    EXPECT_EQ(kxf_componentsToNow(threeDaysAgo).day, 3);
    EXPECT_EQ(kxf_daysToNow(Date()), 0);
    EXPECT_EQ(kxf_daysTo(Date(), local(2013, 1, 1)), 0);
    EXPECT_EQ(kxf_secondsTo(local(2013, 1, 1), Date()), 0.0);
    // A difference with a missing end is made of empty components, the same as for a missing date
    // in kxf_components.
    EXPECT_EQ(kxf_componentsTo(local(2013, 1, 1), Date()), DateComponents());
}

TEST(DateExtensions, MakingAndMoving) {
    struct Case {
        const char* name;
        Date got, expected;
    };
    // The last day of a long month, so that adding one month has to clamp.
    const Date jan31 = local(2013, 1, 31, 9, 15);
    // A day that exists only in leap years: one year on it has to clamp to 28 February, and four
    // years back it is found unchanged.
    const Date leapDay = local(2012, 2, 29, 9, 15);
    const Calendar cal = tvk_pacificUSCalendar();
    // Fields left out fall to the start of their period, so May 2013 means 1 May at 00:00. Adding
    // one month, two days and one hour to 31 January 09:15 goes over 28 February to 2 March 10:15.
    // In the Pacific rows one hour after 01:00 on 10 March reads 03:00, while whole days keep the
    // clock time. The lowest qint64 has no positive counterpart, and seven times the highest does
    // not fit, so those moves must end in a missing date instead of an overflow.
    const Case cases[] = {
        {"from components", kxf_dateFromComponents({.year = 2013, .month = 1, .day = 31, .hour = 9, .minute = 15}), jan31},
        {"from partial components", kxf_dateFromComponents({.year = 2013, .month = 5}), local(2013, 5, 1)},
        {"add components", kxf_dateByAddingComponents(jan31, {.month = 1, .day = 2, .hour = 1}), local(2013, 3, 2, 10, 15)},
        {"add seconds", kxf_dateByAddingSeconds(jan31, -75), local(2013, 1, 31, 9, 13, 45)},
        {"add minutes", kxf_dateByAddingMinutes(jan31, 50), local(2013, 1, 31, 10, 5)},
        {"add hours", kxf_dateByAddingHours(jan31, 15), local(2013, 2, 1, 0, 15)},
        {"add days", kxf_dateByAddingDays(jan31, 29), local(2013, 3, 1, 9, 15)},
        {"add weeks", kxf_dateByAddingWeeks(jan31, 2), local(2013, 2, 14, 9, 15)},
        {"add months", kxf_dateByAddingMonths(jan31, 1), local(2013, 2, 28, 9, 15)},
        {"add months across a leap year", kxf_dateByAddingMonths(jan31, -12), local(2012, 1, 31, 9, 15)},
        {"add years from 29 February", kxf_dateByAddingYears(leapDay, 1), local(2013, 2, 28, 9, 15)},
        {"subtract days", kxf_dateBySubtractingDays(jan31, 31), local(2012, 12, 31, 9, 15)},
        {"subtract zero days", kxf_dateBySubtractingDays(jan31, 0), jan31},
        {"subtract weeks", kxf_dateBySubtractingWeeks(jan31, 5), local(2012, 12, 27, 9, 15)},
        {"subtract months", kxf_dateBySubtractingMonths(local(2013, 3, 31, 9, 15), 1), local(2013, 2, 28, 9, 15)},
        {"subtract years", kxf_dateBySubtractingYears(leapDay, 4), local(2008, 2, 29, 9, 15)},
        {"subtract negative years", kxf_dateBySubtractingYears(leapDay, -1), local(2013, 2, 28, 9, 15)},
        // The calendar forms work in the Pacific calendar, across its changes.
        {"pacific from components", kxf_dateFromComponents({.year = 2013, .month = 3, .day = 10}, cal),
         Date::fromUnixSeconds(1362902400)},
        {"pacific add components", kxf_dateByAddingComponents(pacific(2013, 3, 9, 12), {.day = 1}, cal),
         pacific(2013, 3, 10, 12)},
        {"pacific add days", kxf_dateByAddingDays(pacific(2013, 3, 9), 2, cal), pacific(2013, 3, 11)},
        {"pacific add hours", kxf_dateByAddingHours(pacific(2013, 3, 10, 1), 1, cal), pacific(2013, 3, 10, 3)},
        {"pacific add months", kxf_dateByAddingMonths(pacific(2013, 2, 10, 12), 1, cal), pacific(2013, 3, 10, 12)},
        {"pacific add years", kxf_dateByAddingYears(pacific(2012, 11, 4, 12), 1, cal), pacific(2013, 11, 4, 12)},
        {"pacific subtract days", kxf_dateBySubtractingDays(pacific(2013, 11, 4), 2, cal), pacific(2013, 11, 2)},
        {"pacific subtract weeks", kxf_dateBySubtractingWeeks(pacific(2013, 3, 16), 1, cal), pacific(2013, 3, 9)},
        {"pacific subtract months", kxf_dateBySubtractingMonths(pacific(2013, 3, 31), 1, cal), pacific(2013, 2, 28)},
        {"pacific subtract years", kxf_dateBySubtractingYears(pacific(2016, 2, 29), 1, cal), pacific(2015, 2, 28)},
        // No date in, or a move out of range: no date out.
        {"no date", kxf_dateByAddingDays(Date(), 1), Date()},
        {"no date with calendar", kxf_dateBySubtractingMonths(Date(), 1, cal), Date()},
        {"weeks out of range", kxf_dateByAddingWeeks(jan31, std::numeric_limits<qint64>::max()), Date()},
        {"subtract the lowest count", kxf_dateBySubtractingDays(jan31, std::numeric_limits<qint64>::min()), Date()},
        {"subtract the lowest weeks", kxf_dateBySubtractingWeeks(jan31, std::numeric_limits<qint64>::min()), Date()},
    };
    // The rows that expect no date rely on two missing dates being equal.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name << ": " << show(c.got) << " vs " << show(c.expected);
}

// The bounds differ in what they do with the time of day. Week and month bounds keep it and move
// only the date, while quarter and year bounds fall at midnight. The end of a quarter or a year is
// thus the start of its last day, but the end of a day is 23:59:59.
TEST(DateExtensions, PeriodBoundsInTheCurrentCalendar) {
    struct Case {
        const char* name;
        Date got, expected;
    };
    // A Wednesday in the middle of the week that runs from Sunday 10 to Saturday 16 March.
    const Date wednesday = local(2013, 3, 13, 15, 30);
    // Dropping minutes also drops the seconds and the quarter second. The next hour is always
    // later than the date given, so 15:00 sharp gives 16:00. A date on the first or last day of a
    // week is its own bound, and a week may reach into the year before: 2 January 2013 goes back
    // to 30 December 2012. For a date in the last second of the year, the end of the year lies
    // earlier than the date itself, at midnight of that day.
    const Case cases[] = {
        {"drop minutes", kxf_dateByDroppingMinutes(local(2013, 7, 4, 15, 42, 17).addingSeconds(0.25)), local(2013, 7, 4, 15)},
        {"next hour", kxf_dateAtNextHour(local(2013, 7, 4, 15, 42, 17)), local(2013, 7, 4, 16)},
        {"next hour at midnight", kxf_dateAtNextHour(local(2013, 12, 31, 23, 30)), local(2014, 1, 1)},
        {"next hour on the hour", kxf_dateAtNextHour(local(2013, 7, 4, 15)), local(2013, 7, 4, 16)},
        {"drop hours", kxf_dateByDroppingHours(local(2013, 7, 4, 15, 42)), local(2013, 7, 4)},
        {"start of day", kxf_startOfDay(local(2013, 7, 4, 23, 59, 59)), local(2013, 7, 4)},
        {"end of day", kxf_endOfDay(local(2013, 7, 4)), local(2013, 7, 4, 23, 59, 59)},
        {"beginning of week", kxf_beginningOfWeek(wednesday), local(2013, 3, 10, 15, 30)},
        {"end of week", kxf_endOfWeek(wednesday), local(2013, 3, 16, 15, 30)},
        {"beginning of week on a Sunday", kxf_beginningOfWeek(local(2013, 3, 10, 15, 30)), local(2013, 3, 10, 15, 30)},
        {"end of week on a Saturday", kxf_endOfWeek(local(2013, 3, 16, 23)), local(2013, 3, 16, 23)},
        {"beginning of week across a year", kxf_beginningOfWeek(local(2013, 1, 2, 8)), local(2012, 12, 30, 8)},
        {"beginning of month", kxf_beginningOfMonth(local(2013, 1, 31, 9)), local(2013, 1, 1, 9)},
        {"end of month in a leap February", kxf_endOfMonth(local(2012, 2, 10, 9)), local(2012, 2, 29, 9)},
        {"end of month", kxf_endOfMonth(local(2013, 4, 1, 9)), local(2013, 4, 30, 9)},
        {"beginning of year", kxf_beginningOfYear(local(2013, 8, 20, 17)), local(2013, 1, 1)},
        {"end of year", kxf_endOfYear(local(2013, 1, 1)), local(2013, 12, 31)},
        {"end of year on its last second", kxf_endOfYear(local(2013, 12, 31, 23, 59, 59)), local(2013, 12, 31)},
        {"beginning of quarter", kxf_beginningOfQuarter(local(2013, 5, 15, 14)), local(2013, 4, 1)},
        {"end of quarter", kxf_endOfQuarter(local(2013, 5, 15, 14)), local(2013, 6, 30)},
        {"end of fourth quarter", kxf_endOfQuarter(local(2013, 11, 5)), local(2013, 12, 31)},
        {"quarter opened by its boundary", kxf_beginningOfQuarter(local(2013, 7, 1)), local(2013, 7, 1)},
        {"end of first quarter in a leap year", kxf_endOfQuarter(local(2012, 2, 29, 12)), local(2012, 3, 31)},
        {"quarter on its last second", kxf_beginningOfQuarter(local(2013, 9, 30, 23, 59, 59)), local(2013, 7, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name << ": " << show(c.got) << " vs " << show(c.expected);

    // These forms take just a date and share one signature, so a loop can check that a missing
    // date gives a missing bound in each.
    for (auto bound : {kxf_dateByDroppingMinutes, kxf_dateAtNextHour, kxf_startOfDay, kxf_endOfDay, kxf_beginningOfWeek,
                       kxf_endOfWeek, kxf_beginningOfMonth, kxf_endOfMonth, kxf_beginningOfQuarter, kxf_endOfQuarter,
                       kxf_beginningOfYear, kxf_endOfYear, kxf_dateByDroppingHours})
        EXPECT_TRUE(bound(Date()).isNull());
}

TEST(DateExtensions, PeriodBoundsInAPacificCalendar) {
    const Calendar cal = tvk_pacificUSCalendar();
    struct Case {
        const char* name;
        Date got;
        // Unix seconds and not local fields, because on 3 November the fields 01:30 name two
        // instants and could not say which one is expected.
        double expectedUnix;
    };
    // 01:30 on 3 November 2013 happens twice: first PDT, then PST.
    const Date firstHalfPast1 = Date::fromUnixSeconds(1383467400);
    // One hour of elapsed time later the clock shows 01:30 again, now in winter time.
    const Date secondHalfPast1 = Date::fromUnixSeconds(1383467400 + 3600);
    // Within the repeated hour the bounds must stay on their own side: the first 01:30 drops to
    // 1383465600, the first 01:00, and the second to 1383469200, the second 01:00, which is also
    // the next hour of the first 01:30. Before the gap, the hour after 01:30 is 1362909600. That
    // is two hours after midnight, when the clock already shows 03:00.
    const Case cases[] = {
        {"end of the 25-hour day", kxf_endOfDayWithCalendar(pacific(2013, 11, 3, 18), cal), 1383551999},
        {"end of the 25-hour day, early", kxf_endOfDayWithCalendar(secondHalfPast1, cal), 1383551999},
        {"start of the 25-hour day", kxf_startOfDayWithCalendar(secondHalfPast1, cal), 1383462000},
        {"drop hours on the 23-hour day", kxf_dateByDroppingHoursWithCalendar(pacific(2013, 3, 10, 22), cal), 1362902400},
        {"end of the 23-hour day", kxf_endOfDayWithCalendar(pacific(2013, 3, 10, 1), cal), 1362985199},
        {"drop minutes, first 01:30", kxf_dateByDroppingMinutesWithCalendar(firstHalfPast1, cal), 1383465600},
        {"drop minutes, second 01:30", kxf_dateByDroppingMinutesWithCalendar(secondHalfPast1, cal), 1383469200},
        {"next hour, first 01:30", kxf_dateAtNextHourWithCalendar(firstHalfPast1, cal), 1383469200},
        {"next hour, second 01:30", kxf_dateAtNextHourWithCalendar(secondHalfPast1, cal), 1383472800},
        {"next hour before the gap", kxf_dateAtNextHourWithCalendar(pacific(2013, 3, 10, 1, 30), cal), 1362909600},
        {"beginning of week", kxf_beginningOfWeekWithCalendar(pacific(2013, 3, 13, 15, 30), cal),
         pacific(2013, 3, 10, 15, 30).unixSeconds()},
        {"end of week", kxf_endOfWeekWithCalendar(pacific(2013, 3, 13, 15, 30), cal), pacific(2013, 3, 16, 15, 30).unixSeconds()},
        {"beginning of month", kxf_beginningOfMonthWithCalendar(pacific(2013, 3, 31, 9), cal),
         pacific(2013, 3, 1, 9).unixSeconds()},
        {"end of month", kxf_endOfMonthWithCalendar(pacific(2012, 2, 10, 9), cal), pacific(2012, 2, 29, 9).unixSeconds()},
        {"beginning of year", kxf_beginningOfYearWithCalendar(pacific(2013, 6, 1, 9), cal), pacific(2013, 1, 1).unixSeconds()},
        {"end of year", kxf_endOfYearWithCalendar(pacific(2013, 6, 1, 9), cal), pacific(2013, 12, 31).unixSeconds()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.unixSeconds(), c.expectedUnix) << c.name << ": " << show(c.got);

    // The Pacific day of an instant, not the local one: 2013-01-01 05:00 UTC is still 31 December there.
    const Date newYearUtc = Date::fromUnixSeconds(1357016400);
    // In the Pacific zone the instant is 21:00 on 31 December 2012, so even the year differs from
    // the one in UTC.
    EXPECT_EQ(kxf_beginningOfYearWithCalendar(newYearUtc, cal), pacific(2012, 1, 1));
    EXPECT_EQ(kxf_startOfDayWithCalendar(newYearUtc, cal), pacific(2012, 12, 31));
}

// An interval here is a quarter, with its number and its days both counted from 1. Its bounds are
// the midnights that begin its first and last day, as with the quarter functions.
TEST(DateExtensions, IntervalsOfTheYear) {
    const DayInterval quarters = DayInterval::quarterInterval();
    struct Case {
        Date date;
        quint64 interval;
        qint64 dayOfInterval, daysInInterval;
        Date beginning, end;
    };
    // The length belongs to the quarter and not to the year: the first has 91 days in 2013 too,
    // although 31 March is day 90 then and day 91 only in the leap year 2012. Code that compares
    // the day with the length must not expect them to meet on the last day of every first quarter.
    const Case cases[] = {
        {local(2013, 1, 1), 1, 1, 91, local(2013, 1, 1), local(2013, 3, 31)},
        {local(2013, 3, 31, 23, 59, 59), 1, 90, 91, local(2013, 1, 1), local(2013, 3, 31)},
        {local(2012, 3, 31, 12), 1, 91, 91, local(2012, 1, 1), local(2012, 3, 31)},
        {local(2013, 4, 1), 2, 1, 91, local(2013, 4, 1), local(2013, 6, 30)},
        {local(2013, 6, 30, 18), 2, 91, 91, local(2013, 4, 1), local(2013, 6, 30)},
        {local(2013, 7, 1), 3, 1, 92, local(2013, 7, 1), local(2013, 9, 30)},
        {local(2013, 10, 1), 4, 1, 92, local(2013, 10, 1), local(2013, 12, 31)},
        {local(2013, 12, 31, 23, 59, 59), 4, 92, 92, local(2013, 10, 1), local(2013, 12, 31)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxf_interval(c.date, quarters), c.interval) << show(c.date);
        EXPECT_EQ(kxf_dayOfInterval(c.date, quarters), c.dayOfInterval) << show(c.date);
        EXPECT_EQ(kxf_daysInInterval(c.date, quarters), c.daysInInterval) << show(c.date);
        EXPECT_EQ(kxf_beginningOfInterval(c.date, quarters), c.beginning) << show(c.date);
        EXPECT_EQ(kxf_endOfInterval(c.date, quarters), c.end) << show(c.date);
    }
    // The date only selects the quarter; its own day and time are ignored. Day 1 of the second
    // quarter is 1 April, and day 91 is 30 June, from 30 + 31 + 30.
    EXPECT_EQ(kxf_makeDateFromInterval(local(2013, 5, 15, 14), quarters, 1), local(2013, 4, 1));
    EXPECT_EQ(kxf_makeDateFromInterval(local(2013, 5, 15, 14), quarters, 91), local(2013, 6, 30));
    // January and February 2012 have 31 + 29 = 60 days, so day 60 is the leap day. In 2013 they
    // have 59, and the same number reaches 1 March.
    EXPECT_EQ(kxf_makeDateFromInterval(local(2012, 2, 1), quarters, 60), local(2012, 2, 29));
    EXPECT_EQ(kxf_makeDateFromInterval(local(2013, 2, 1), quarters, 60), local(2013, 3, 1));
    // Intervals count from 1, so 0 can stand for a missing date.
    EXPECT_EQ(kxf_interval(Date(), quarters), 0u);
    EXPECT_TRUE(kxf_makeDateFromInterval(Date(), quarters, 1).isNull());
}

TEST(DateExtensions, NowIsTheInstalledClocksTime) {
    ManualClock clock(local(2013, 3, 10, 12));  // the day the clocks go forward in Los Angeles
    // Puts the manual clock in place until the end of the block. The scope is declared after the
    // clock and is therefore destroyed first, so the clock outlives its use.
    platform::Clock::Scope scope(clock);
    EXPECT_EQ(Date::now(), clock.now());
    EXPECT_EQ(kxf_now(), clock.now());
    const Date threeDaysBefore = local(2013, 3, 7, 12);
    // From noon on the 7th to noon on the 10th is three calendar days in any zone, though only 71
    // hours pass in Los Angeles. Dividing by 24 hours would give 2 there.
    EXPECT_EQ(kxf_daysToNow(threeDaysBefore), 3);
    EXPECT_EQ(kxf_componentsToNow(threeDaysBefore).day, 3);
    // The change in Los Angeles is at 02:00, before the clock's noon, so 86400 seconds make one
    // full day there and lead to noon on the 11th.
    clock.advance(86400.0);
    EXPECT_EQ(kxf_daysToNow(threeDaysBefore), 4);
}
