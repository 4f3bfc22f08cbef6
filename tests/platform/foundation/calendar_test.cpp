/*
 * Checks how platform::Calendar turns local fields into instants and back, moves dates by calendar
 * units and counts the units between two dates. Most tests build their dates from local fields in
 * the Pacific zone, run one operation, and compare the fields or the elapsed seconds of the
 * result. Nearly every expectation therefore rests on dateFromComponents, which the first two
 * tests pin to fixed Unix times. Tables of cases cover clamped month ends, leap years and
 * daylight-saving changes. The last test changes the TZ variable of the whole process and has to
 * set it again before it ends.
 */
#include "platform/foundation/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

using platform::Calendar;
using platform::CalendarUnit;
using platform::CalendarUnits;
using platform::Date;
using platform::DateComponents;
using platform::TimeZone;

namespace {

// A named zone keeps the results independent of the machine's own. Its clocks go forward on 10
// March 2013 and back on 3 November 2013, the two days that many cases below are built around.
Calendar pacific() { return Calendar(TimeZone::withName("America/Los_Angeles")); }

// All six fields are set, so an omitted time is 0 and not unset; era and weekday stay empty. That
// matters where the result serves as an expected value, since an unset field differs from a zero
// one.
DateComponents ymd(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return DateComponents{.year = y, .month = mo, .day = d, .hour = h, .minute = mi, .second = s};
}

// The same six fields that ymd() fills. Asking for more or fewer units would make the comparisons
// with ymd() values fail.
const CalendarUnits kDetailed = CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Hour |
                                CalendarUnit::Minute | CalendarUnit::Second;

// Prints unset fields as "-", so they can be told from 0 in a failure message: {.month = 1} gives
// "--1-- -:-:-".
std::string show(const DateComponents& c) {
    auto f = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("-"); };
    return f(c.year) + "-" + f(c.month) + "-" + f(c.day) + " " + f(c.hour) + ":" + f(c.minute) + ":" + f(c.second);
}

}  // namespace

TEST(Calendar, MakesAndReadsPacificDates) {
    const Calendar cal = pacific();
    // Unix times of Pacific instants, computed independently of ICU.
    const Date march10 = cal.dateFromComponents(ymd(2013, 3, 10));
    // 08:00 UTC on that day, which is midnight in standard time, eight hours behind UTC.
    EXPECT_EQ(march10.unixSeconds(), 1362902400.0);
    const DateComponents read =
        cal.components(CalendarUnit::Era | CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Weekday,
                       march10.addingSeconds(23 * 3600 - 1 - 3600));  // 23:59:59 PDT, a 23-hour day
    // Weekdays count from 1 for Sunday, as 10 March 2013 was, to 7 for Saturday, as on the 16th
    // below.
    EXPECT_EQ(read, (DateComponents{.era = 1, .year = 2013, .month = 3, .day = 10, .weekday = 1})) << show(read);
    // 22 elapsed hours after midnight read as 23 o'clock, because local time jumps from 02:00 to
    // 03:00.
    EXPECT_EQ(cal.component(CalendarUnit::Hour, march10.addingSeconds(22 * 3600)), 23);
    EXPECT_EQ(cal.component(CalendarUnit::Weekday, cal.dateFromComponents(ymd(2013, 3, 16))), 7);

    // Missing fields count as their lowest value; out-of-range fields roll over.
    EXPECT_EQ(cal.dateFromComponents({.year = 2013}), cal.dateFromComponents(ymd(2013, 1, 1)));
    const DateComponents first =
        cal.components(CalendarUnit::Era | CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Hour,
                       cal.dateFromComponents({}));
    EXPECT_EQ(first, (DateComponents{.era = 1, .year = 1, .month = 1, .day = 1, .hour = 0})) << show(first);
    EXPECT_EQ(cal.dateFromComponents({.year = 2012, .month = 13, .day = 1}), cal.dateFromComponents(ymd(2013, 1, 1)));
    EXPECT_EQ(cal.dateFromComponents({.year = 2013, .month = 3, .day = 0}), cal.dateFromComponents(ymd(2013, 2, 28)));

    // Seconds are truncated when read; sub-second parts never become fields.
    EXPECT_EQ(cal.component(CalendarUnit::Second, march10.addingSeconds(59.999)), 59);

    // A null date yields no fields at all, while the single-field call yields 0. For the hour,
    // that 0 cannot be told from midnight.
    EXPECT_EQ(cal.components(CalendarUnit::Year, Date()), DateComponents());
    EXPECT_EQ(cal.component(CalendarUnit::Year, Date()), 0);
}

// The skipped time lies 9000 seconds, 2.5 elapsed hours, after the midnight of 1362902400. The
// repeated one is 08:30 UTC, seven hours ahead of local daylight time; its second occurrence would
// be 3600 seconds later.
TEST(Calendar, LocalTimesThatAZoneChangeSkipsOrRepeats) {
    const Calendar cal = pacific();
    // 02:30 does not exist on 10 March 2013: it is read with standard time, 03:30 PDT.
    EXPECT_EQ(cal.dateFromComponents(ymd(2013, 3, 10, 2, 30)).unixSeconds(), 1362911400.0);
    // 01:30 occurs twice on 3 November 2013: the earlier, daylight-time one.
    EXPECT_EQ(cal.dateFromComponents(ymd(2013, 11, 3, 1, 30)).unixSeconds(), 1383467400.0);
}

TEST(Calendar, CalendarArithmetic) {
    const Calendar cal = pacific();
    struct Case {
        DateComponents start;
        DateComponents offset;
        DateComponents expected;  // local fields of the result
        double elapsedHours;  // < 0: not checked
    };
    // Years and months move first, with the day clamped to the target month, then days, and the
    // time units last as elapsed time. In the final case 9 March 12:00 plus one day is 10 March
    // 12:00, only 23 hours later; 14 more hours give 11 March 02:00, 37 hours in all.
    const Case cases[] = {
        {ymd(2013, 1, 31, 9), {.month = 1}, ymd(2013, 2, 28, 9), -1},
        {ymd(2012, 1, 31, 9), {.month = 1}, ymd(2012, 2, 29, 9), -1},
        {ymd(2013, 3, 31, 9), {.month = -1}, ymd(2013, 2, 28, 9), -1},
        {ymd(2012, 2, 29), {.year = 1}, ymd(2013, 2, 28), -1},
        {ymd(2012, 2, 29), {.year = 4}, ymd(2016, 2, 29), -1},
        {ymd(2012, 2, 29), {.year = -4}, ymd(2008, 2, 29), -1},
        // The day of month is clamped once, then the days are added.
        {ymd(2013, 1, 31), {.month = 1, .day = 1}, ymd(2013, 3, 1), -1},
        {ymd(2013, 12, 31, 18), {.day = 1}, ymd(2014, 1, 1, 18), 24},
        {ymd(2013, 1, 1), {.day = -1}, ymd(2012, 12, 31), -24},
        // Days keep the local time of day across daylight-saving changes.
        {ymd(2013, 3, 9), {.day = 1}, ymd(2013, 3, 10), 24},
        {ymd(2013, 3, 9), {.day = 2}, ymd(2013, 3, 11), 47},
        {ymd(2013, 3, 11), {.day = -2}, ymd(2013, 3, 9), -47},
        {ymd(2013, 11, 2, 12), {.day = 1}, ymd(2013, 11, 3, 12), 25},
        {ymd(2013, 3, 3, 12), {.day = 7}, ymd(2013, 3, 10, 12), 167},
        {ymd(2013, 2, 10, 12), {.month = 1}, ymd(2013, 3, 10, 12), 28 * 24 - 1},
        // A kept time that the target day skips moves on by the gap (02:30 -> 03:30 PDT).
        {ymd(2013, 3, 9, 2, 30), {.day = 1}, ymd(2013, 3, 10, 3, 30), 24},
        {ymd(2013, 2, 10, 2, 30), {.month = 1}, ymd(2013, 3, 10, 3, 30), 28 * 24},
        {ymd(2012, 3, 10, 2, 30), {.year = 1}, ymd(2013, 3, 10, 3, 30), 365 * 24},
        // Hours, minutes and seconds are elapsed time: local 02 is skipped.
        {ymd(2013, 3, 10, 1, 30), {.hour = 1}, ymd(2013, 3, 10, 3, 30), 1},
        {ymd(2013, 11, 3, 0, 30), {.hour = 3}, ymd(2013, 11, 3, 2, 30), 3},
        {ymd(2013, 3, 10, 1, 59, 30), {.minute = 1}, ymd(2013, 3, 10, 3, 0, 30), -1},
        {ymd(2013, 3, 10, 1, 59, 30), {.second = -31}, ymd(2013, 3, 10, 1, 58, 59), -1},
        {ymd(2013, 3, 9, 12), {.day = 1, .hour = 14}, ymd(2013, 3, 11, 2), 23 + 14},
    };
    for (const Case& c : cases) {
        const Date start = cal.dateFromComponents(c.start);
        const Date result = cal.dateByAdding(c.offset, start);
        const DateComponents got = cal.components(kDetailed, result);
        EXPECT_EQ(got, c.expected) << show(c.start) << " + " << show(c.offset) << " gave " << show(got);
        // Only the exact value -1 switches this check off. Other negative values, such as -24 and
        // -47, are compared as the elapsed hours of a backward move.
        if (c.elapsedHours != -1) {
            EXPECT_EQ(result.secondsSince(start), c.elapsedHours * 3600) << show(c.start) << " + " << show(c.offset);
        }
    }
}

TEST(Calendar, SingleUnitMovesAndTheirLimits) {
    const Calendar cal = pacific();
    const Date start = cal.dateFromComponents(ymd(2013, 1, 31, 9, 15));
    // Thirteen months on is February 2014, where day 31 is clamped to 28.
    EXPECT_EQ(cal.dateByAdding(CalendarUnit::Month, 13, start), cal.dateFromComponents(ymd(2014, 2, 28, 9, 15)));
    // 366 days, not 365, lead back to the same date because 29 February 2012 lies between.
    EXPECT_EQ(cal.dateByAdding(CalendarUnit::Day, -366, start), cal.dateFromComponents(ymd(2012, 1, 31, 9, 15)));
    EXPECT_EQ(cal.dateByAdding(CalendarUnit::Hour, 5, start), start.addingSeconds(5 * 3600));
    EXPECT_EQ(cal.dateByAdding(CalendarUnit::Year, 0, start), start);
    // Sub-second parts ride along.
    EXPECT_EQ(cal.dateByAdding(CalendarUnit::Day, 1, start.addingSeconds(0.5)).secondsSince(start), 86400.5);

    EXPECT_TRUE(cal.dateByAdding(CalendarUnit::Day, 1, Date()).isNull());
    EXPECT_TRUE(cal.dateByAdding(DateComponents{.day = 1}, Date()).isNull());
    // Amounts too large to represent give a null date, not a wrapped one. The smallest qint64 is
    // the hardest of them, as it has no positive counterpart to negate to.
    EXPECT_TRUE(cal.dateByAdding(CalendarUnit::Year, qint64(1) << 40, start).isNull());
    EXPECT_TRUE(cal.dateByAdding(CalendarUnit::Day, std::numeric_limits<qint64>::min(), start).isNull());
}

// A difference is the number of whole moves from the first date that do not pass the second, so
// swapping the dates need not just flip the sign. From 31 March one month back is clamped to 28
// February and counts as -1. From 28 February one month back is 28 January, which is past 31
// January, so that counts as 0.
TEST(Calendar, WholeUnitDifferences) {
    const Calendar cal = pacific();
    struct Case {
        DateComponents from, to;
        CalendarUnit unit;
        qint64 expected;
    };
    const Case cases[] = {
        // 47 hours, yet two whole Pacific days.
        {ymd(2013, 3, 9), ymd(2013, 3, 11), CalendarUnit::Day, 2},
        {ymd(2013, 3, 11), ymd(2013, 3, 9), CalendarUnit::Day, -2},
        {ymd(2013, 3, 9), ymd(2013, 3, 11), CalendarUnit::Hour, 47},
        {ymd(2013, 11, 2), ymd(2013, 11, 4), CalendarUnit::Hour, 49},
        {ymd(2013, 11, 2), ymd(2013, 11, 4), CalendarUnit::Day, 2},
        {ymd(2013, 11, 2, 23), ymd(2013, 11, 3, 1), CalendarUnit::Day, 0},
        {ymd(2013, 11, 3, 1), ymd(2013, 11, 2, 23), CalendarUnit::Day, 0},
        {ymd(2013, 11, 2, 12), ymd(2013, 11, 3, 11, 59, 59), CalendarUnit::Day, 0},
        {ymd(2013, 11, 2, 12), ymd(2013, 11, 3, 12), CalendarUnit::Day, 1},
        {ymd(2013, 11, 3, 12), ymd(2013, 11, 2, 12, 0, 1), CalendarUnit::Day, 0},
        {ymd(2012, 12, 31), ymd(2014, 1, 1), CalendarUnit::Day, 366},
        // Months and years follow the clamped moves.
        {ymd(2013, 1, 31), ymd(2013, 2, 28), CalendarUnit::Month, 1},
        {ymd(2013, 1, 31), ymd(2013, 2, 27, 23), CalendarUnit::Month, 0},
        {ymd(2013, 3, 31), ymd(2013, 2, 28), CalendarUnit::Month, -1},
        {ymd(2013, 2, 28), ymd(2013, 1, 31), CalendarUnit::Month, 0},
        {ymd(2013, 1, 15, 10), ymd(2014, 1, 15, 9), CalendarUnit::Month, 11},
        {ymd(2012, 2, 29), ymd(2013, 2, 28), CalendarUnit::Year, 1},
        {ymd(2012, 6, 1), ymd(2013, 5, 31, 23, 59, 59), CalendarUnit::Year, 0},
        {ymd(2013, 6, 1), ymd(2000, 6, 1), CalendarUnit::Year, -13},
        // Elapsed units truncate toward zero.
        {ymd(2013, 5, 1, 10), ymd(2013, 5, 1, 10, 59, 59), CalendarUnit::Hour, 0},
        {ymd(2013, 5, 1, 10), ymd(2013, 5, 1, 8, 59, 59), CalendarUnit::Hour, -1},
        {ymd(2013, 5, 1, 10), ymd(2013, 5, 1, 8, 59, 59), CalendarUnit::Minute, -60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cal.difference(c.unit, cal.dateFromComponents(c.from), cal.dateFromComponents(c.to)), c.expected)
            << show(c.from) << " -> " << show(c.to) << " unit " << unsigned(c.unit);
    }
    // A null date on either side gives 0, the same answer as for two dates less than one unit
    // apart.
    EXPECT_EQ(cal.difference(CalendarUnit::Day, Date(), Date::now()), 0);
    EXPECT_EQ(cal.difference(CalendarUnit::Day, Date::now(), Date()), 0);
}

TEST(Calendar, ComponentsBetweenAddBackToTheArgument) {
    const Calendar cal = pacific();
    struct Case {
        DateComponents from, to, expected;
    };
    // Each unit takes what the larger ones leave, and all fields share the direction of the move.
    // From 31 January to 30 March 12:34:56, two months would overshoot to 31 March, so one month
    // leads to 28 February, 30 days to 30 March, and the time of day is the rest.
    const Case cases[] = {
        {ymd(2013, 1, 31), ymd(2013, 3, 30, 12, 34, 56), ymd(0, 1, 30, 12, 34, 56)},
        {ymd(2012, 2, 29, 8), ymd(2016, 3, 1, 7), ymd(4, 0, 0, 23, 0, 0)},
        {ymd(2013, 3, 9, 12), ymd(2013, 3, 10, 11), ymd(0, 0, 0, 22, 0, 0)},
        {ymd(2013, 3, 30, 12, 34, 56), ymd(2013, 1, 31), ymd(0, -1, -28, -12, -34, -56)},
        {ymd(2014, 5, 1), ymd(2011, 2, 1, 1), ymd(-3, -2, -27, -23, 0, 0)},
    };
    for (const Case& c : cases) {
        const Date from = cal.dateFromComponents(c.from);
        const Date to = cal.dateFromComponents(c.to);
        const DateComponents got = cal.componentsBetween(kDetailed, from, to);
        EXPECT_EQ(got, c.expected) << show(c.from) << " -> " << show(c.to) << " gave " << show(got);
        // The round trip holds only while both calls work through the units in the same order,
        // largest first, and clamp alike.
        EXPECT_EQ(cal.dateByAdding(got, from), to) << show(c.from) << " -> " << show(c.to);
    }
    // Only the asked units are filled.
    const DateComponents days = cal.componentsBetween(CalendarUnit::Day, cal.dateFromComponents(ymd(2013, 1, 1)),
                                                      cal.dateFromComponents(ymd(2013, 3, 1, 5)));
    // 31 days of January and 28 of February; the five hours left over are dropped, and the other
    // fields stay unset instead of becoming 0.
    EXPECT_EQ(days, (DateComponents{.day = 59}));
    EXPECT_EQ(cal.componentsBetween(kDetailed, Date(), Date::now()), DateComponents());
}

TEST(Calendar, MonthAndYearLengths) {
    const Calendar cal = pacific();
    struct Case {
        DateComponents date;
        int daysInMonth, daysInYear;
    };
    // 1900 is no leap year but 2000 is, as centuries need to be divisible by 400. 28 February
    // 23:00 Pacific is already 1 March in UTC, so a calendar that ignored its zone would answer 31
    // days.
    const Case cases[] = {
        {ymd(2012, 2, 10), 29, 366}, {ymd(2013, 2, 28, 23), 28, 365}, {ymd(1900, 2, 1), 28, 365},
        {ymd(2000, 2, 1), 29, 366},  {ymd(2013, 4, 30), 30, 365},     {ymd(2013, 12, 31, 23, 59, 59), 31, 365},
    };
    for (const Case& c : cases) {
        const Date d = cal.dateFromComponents(c.date);
        EXPECT_EQ(cal.daysInMonth(d), c.daysInMonth) << show(c.date);
        EXPECT_EQ(cal.daysInYear(d), c.daysInYear) << show(c.date);
    }
    EXPECT_EQ(cal.daysInMonth(Date()), 0);
    EXPECT_EQ(cal.daysInYear(Date()), 0);
}

TEST(Calendar, CopiesAreIndependentValues) {
    // 2013-07-01 12:00 UTC
    const Date noonUtc = Date::fromUnixSeconds(1372680000);
    Calendar tokyo(TimeZone::withName("Asia/Tokyo"));
    Calendar copy = pacific();
    {
        // The source is destroyed at the end of this block, so the copy read below must not depend
        // on it.
        const Calendar original = pacific();
        copy = original;
    }
    // Noon UTC is 05:00 in Pacific daylight time and, after the assignment below, 21:00 in Tokyo.
    EXPECT_EQ(copy.component(CalendarUnit::Hour, noonUtc), 5);
    copy = tokyo;
    EXPECT_EQ(copy.timeZone().identifier(), "Asia/Tokyo");
    EXPECT_EQ(copy.component(CalendarUnit::Hour, noonUtc), 21);
    Calendar moved(std::move(tokyo));
    EXPECT_EQ(moved.component(CalendarUnit::Day, noonUtc), 1);

    // One copy per thread: each thread works on its own ICU calendar.
    const Calendar shared = pacific();
    // One slot per thread, so no lock is needed; the totals are read only after all threads are
    // joined.
    qint64 sums[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The capture makes the copy on the main thread, before the new thread starts, so no
        // worker touches the shared calendar.
        threads.emplace_back([&sums, t, local = Calendar(shared), noonUtc]() mutable {
            for (int i = 0; i < 2000; ++i) sums[t] += local.component(CalendarUnit::Hour, noonUtc.addingSeconds(i * 3600));
        });
    }
    for (auto& thread : threads) thread.join();
    qint64 expected = 0;  // all of it in daylight time: 05:00 PDT onwards
    // The 2000 hourly steps from 1 July end on 22 September, well before the November change, so
    // the local hour is simply 5 + i modulo 24.
    for (int i = 0; i < 2000; ++i) expected += (5 + i) % 24;
    for (qint64 sum : sums) EXPECT_EQ(sum, expected);
}

TEST(Calendar, CurrentFollowsTheSystemZone) {
    EXPECT_EQ(Calendar::current().timeZone(), TimeZone::system());
    EXPECT_EQ(Calendar().timeZone(), TimeZone::system());

    const QByteArray saved = qgetenv("TZ");
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    // Made while TZ names Paris and read after TZ is set again: a calendar keeps the zone it was
    // made with, while the next call to current() follows the new setting.
    const Calendar paris = Calendar::current();
    ::setenv("TZ", saved.constData(), 1);
    ::tzset();
    EXPECT_EQ(paris.timeZone().identifier(), "Europe/Paris");
    EXPECT_EQ(Calendar::current().timeZone().identifier(), QString::fromLocal8Bit(saved));
    // 2013-07-01 12:00 UTC is 14:00 in Paris.
    EXPECT_EQ(paris.component(CalendarUnit::Hour, Date::fromUnixSeconds(1372680000)), 14);
}
