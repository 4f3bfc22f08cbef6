/*
 * Tests DayInterval, which divides the year into numbered intervals between boundary dates laid
 * out in a reference year, here 2000. A date is placed by its month, day and time, whatever its
 * year, and results are moved back into the date's own year. A list of n boundaries gives n-1
 * intervals counted from 1; a date or number outside them yields 0 or a null Date. Expected dates
 * are built by Qt in the process zone, and the boundaries have to be midnights of that same zone.
 */
#include "common/framework/utilities/dates/day_interval.h"

#include <QDateTime>
#include <QLocale>
#include "support/test_helpers.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using platform::Date;

namespace {

// Local time of the process zone, read by Qt: an oracle independent of our calendar.
Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Date::fromUnixSeconds(double(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch()));
}

std::string show(const Date& d) { return d.debugString().toStdString(); }

// Built during static initialization, before a test changes the user locale. The fifth date only
// closes the fourth quarter; without it, October to December would belong to no interval.
const QList<Date> kQuarterMidnights = {local(2000, 1, 1), local(2000, 4, 1), local(2000, 7, 1), local(2000, 10, 1),
                                       local(2001, 1, 1)};

// Sets the ICU and Qt default locales for one scope.
using UserLocale = testing_support::ScopedUserLocale;

}  // namespace

TEST(DayInterval, DefaultBoundariesAreLocalQuarterMidnights) {
    EXPECT_EQ(DayInterval().intervals(), kQuarterMidnights);
    EXPECT_EQ(DayInterval::quarterInterval().intervals(), kQuarterMidnights);
    // The boundaries are made of fields, so no user locale changes them: a Buddhist-era
    // calendar or other digits would misread a fixed "01-01-2000".
    for (const char* name : {"th_TH@calendar=buddhist", "ar_SA", "fa_IR", "ja_JP@calendar=japanese", "de_DE"}) {
        // Has to be alive while quarterInterval() runs in the next line; it restores the defaults
        // before the next name is tried.
        UserLocale user(name);
        EXPECT_EQ(DayInterval::quarterInterval().intervals(), kQuarterMidnights) << name;
    }
}

TEST(DayInterval, IntervalNumbersOnAndAroundBoundaries) {
    const DayInterval quarters;
    struct Case {
        Date date;
        quint64 expected;
    };
    // An interval includes its first boundary and excludes its last. The final second of 2012
    // corresponds to 2000-12-31 23:59:59, still before 2001-01-01, so it is in 4, while midnight
    // on 1 April 2013 already belongs to 2.
    const Case cases[] = {
        {local(2013, 1, 1), 1},
        {local(2012, 12, 31, 23, 59, 59), 4},
        {local(2013, 3, 31, 23, 59, 59), 1},
        {local(2013, 4, 1), 2},
        {local(2013, 6, 30, 23, 59, 59), 2},
        {local(2013, 7, 1), 3},
        {local(2013, 10, 1), 4},
        {local(2012, 2, 29, 12), 1},
        {local(1999, 7, 1), 3},
        {Date(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(quarters.interval(c.date), c.expected) << show(c.date);

    // Custom boundaries: a date no interval holds answers 0, and so does a set with
    // fewer than two boundaries.
    const DayInterval firstHalf(QList<Date>{local(2000, 1, 1), local(2000, 7, 1)});
    EXPECT_EQ(firstHalf.interval(local(2013, 6, 30, 23)), 1u);
    EXPECT_EQ(firstHalf.interval(local(2013, 7, 1)), 0u);
    EXPECT_EQ(firstHalf.dayOfInterval(local(2013, 8, 1)), 0);
    EXPECT_EQ(DayInterval(QList<Date>{local(2000, 1, 1)}).interval(local(2013, 1, 1)), 0u);
    EXPECT_EQ(DayInterval(QList<Date>{}).interval(local(2013, 1, 1)), 0u);
}

TEST(DayInterval, BoundariesMovedIntoTheDatesYear) {
    const DayInterval quarters;
    const Date may2013 = local(2013, 5, 15, 14);
    struct Case {
        const char* name;
        Date got, expected;
    };
    // An interval ends at midnight of the day before the next boundary, so the fourth ends on 31
    // December although its closing boundary lies in 2001. Day numbers count from 1 in the year
    // given: January and February have 59 days in 2013, making day 60 the 1st of March, but 60
    // days in 2012, making it 29 February.
    const Case cases[] = {
        {"floor year", quarters.floorYear(local(2013, 5, 15, 14, 30, 5)), local(2000, 5, 15, 14, 30, 5)},
        {"floor year of a leap day", quarters.floorYear(local(2012, 2, 29, 13, 45)), local(2000, 2, 29, 13, 45)},
        {"interval date", quarters.calculateIntervalDate(2, may2013), local(2013, 4, 1)},
        {"beginning of another interval", quarters.beginningOfInterval(4, may2013), local(2013, 10, 1)},
        {"end of first", quarters.endOfInterval(1, may2013), local(2013, 3, 31)},
        {"end of first, leap year", quarters.endOfInterval(1, local(2012, 1, 5)), local(2012, 3, 31)},
        {"end of fourth in the date's own year", quarters.endOfInterval(4, may2013), local(2013, 12, 31)},
        {"make date", quarters.makeDateFromInterval(1, 60, 2013), local(2013, 3, 1)},
        {"make date, leap year", quarters.makeDateFromInterval(1, 60, 2012), local(2012, 2, 29)},
        {"make date, last day", quarters.makeDateFromInterval(4, 92, 2013), local(2013, 12, 31)},
        // Interval numbers outside 1..n-1 answer no date instead of reading past the list.
        {"interval 0", quarters.calculateIntervalDate(0, may2013), Date()},
        {"interval past the end", quarters.beginningOfInterval(5, may2013), Date()},
        {"end past the end", quarters.endOfInterval(5, may2013), Date()},
        {"make date past the end", quarters.makeDateFromInterval(0, 1, 2013), Date()},
        {"no date", quarters.endOfInterval(1, Date()), Date()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name << ": " << show(c.got);
}

TEST(DayInterval, DayCounts) {
    const DayInterval quarters;
    // The reference year 2000 is a leap year: the first quarter counts 91 days in every year.
    EXPECT_EQ(quarters.daysInInterval(1), 91);
    EXPECT_EQ(quarters.daysInInterval(2), 91);
    EXPECT_EQ(quarters.daysInInterval(3), 92);
    EXPECT_EQ(quarters.daysInInterval(4), 92);
    EXPECT_EQ(quarters.daysInInterval(0), 0);
    EXPECT_EQ(quarters.daysInInterval(5), 0);

    EXPECT_EQ(quarters.dayOfInterval(local(2013, 1, 1)), 1);
    // Unlike daysInInterval, this counts in the date's own year: 31 + 28 + 31 is 90 in 2013, and
    // 91 in leap year 2012.
    EXPECT_EQ(quarters.dayOfInterval(local(2013, 3, 31, 23, 59, 59)), 90);
    EXPECT_EQ(quarters.dayOfInterval(local(2012, 3, 31)), 91);
    EXPECT_EQ(quarters.dayOfInterval(local(2013, 12, 31, 12)), 92);
    EXPECT_EQ(quarters.dayOfInterval(Date()), 0);

    DayInterval halves;
    halves.setIntervals({local(2000, 1, 1), local(2000, 7, 1), local(2001, 1, 1)});
    EXPECT_EQ(halves.intervals().size(), 3);
    // January to June of the leap year 2000 has 182 days; July to December below has 184 in every
    // year.
    EXPECT_EQ(halves.daysInInterval(1), 182);
    EXPECT_EQ(halves.dayOfInterval(local(2013, 12, 31)), 184);
    EXPECT_EQ(halves.endOfInterval(2, local(2013, 8, 1)), local(2013, 12, 31));
}
