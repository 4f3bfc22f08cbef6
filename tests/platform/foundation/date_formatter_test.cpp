/*
 * Tests reading and writing dates through DateFormatter, with fixed patterns and with locale
 * styles. A formatter is built from a pattern or a pair of styles plus a zone and a locale, then
 * turns text into a Date or a Date into text. Text that does not fit the pattern gives no date,
 * which compares equal to Date(), so refusals and matches can share one table.
 */
#include "platform/foundation/date_formatter.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <QDateTime>

using platform::Date;
using platform::DateFormatter;
using platform::TimeZone;

namespace {

using testing_support::utc;

// One row pairs a pattern with a text. A refusal is written as Date(), so the same equality check
// serves both outcomes.
struct ReadCase {
    const char* pattern;
    const char* text;
    Date expected;  // no date: must not match
};

}  // namespace

TEST(DateFormatter, ReadsFixedFormatsStrictly) {
    const ReadCase cases[] = {
        {"yyyy-MM-dd", "2013-01-15", utc(2013, 1, 15)},
        {"MM-dd-yyyy", "01-15-2013", utc(2013, 1, 15)},
        {"MM-dd-yyyy", "2013-01-15", Date()},  // a lenient reader makes month 2013 of it
        {"yyyyMMdd", "20130115", utc(2013, 1, 15)},
        {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2013-01-15T10:20:30Z", utc(2013, 1, 15, 10, 20, 30)},
        {"MMM d, yyyy", "Jan 5, 2013", utc(2013, 1, 5)},
        {"dd/MM/yyyy", "15/01/2013", utc(2013, 1, 15)},
        {"M/d/yyyy", "1/5/2013", utc(2013, 1, 5)},
        {"M/d/yyyy", "12/25/2013", utc(2013, 12, 25)},
        {"MM/dd/yyyy", "1/5/2013", Date()},  // two-letter fields want two digits
        {"yyyy-MM-dd'T'HH:mm:ssZZ", "2013-01-15T02:20:30-0800", utc(2013, 1, 15, 10, 20, 30)},
        // wrong separators
        {"yyyy-MM-dd", "2013/01/15", Date()},
        {"yyyy-MM-dd", "2013.01.15", Date()},
        {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2013-01-15 10:20:30Z", Date()},
        // text left over or missing
        {"yyyy-MM-dd", "2013-01-15 ", Date()},
        {"yyyy-MM-dd", " 2013-01-15", Date()},
        {"yyyy-MM-dd", "2013-01-15T10:00:00", Date()},
        {"yyyy-MM-dd", "2013-01- 15", Date()},
        {"yyyy-MM-dd", "2013-01-15\n", Date()},
        {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2013-01-15T10:20:30", Date()},
        {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2013-01-15T10:20:30ZZ", Date()},
        {"yyyy-MM-dd'T'HH:mm:ssZZ", "2013-01-15T02:20:30", Date()},
        {"yyyy-MM-dd", "2013-01", Date()},
        {"yyyy-MM-dd", "", Date()},
        // fields out of range
        {"yyyy-MM-dd", "2013-02-31", Date()},
        {"yyyy-MM-dd", "2013-02-29", Date()},
        {"yyyy-MM-dd", "2012-02-29", utc(2012, 2, 29)},
        {"yyyy-MM-dd", "2013-13-01", Date()},
        {"yyyy-MM-dd", "2013-00-10", Date()},
        {"yyyy-MM-dd HH:mm", "2013-01-15 24:00", Date()},
        {"yyyy-MM-dd HH:mm", "2013-01-15 23:60", Date()},
        // two-digit years: "yy" places them near now, "yyyy" wants the whole year
        {"yy-MM-dd", "13-01-15", utc(2013, 1, 15)},
        {"MM/dd/yy", "12/31/99", utc(1999, 12, 31)},
        {"yyyy-MM-dd", "13-01-15", Date()},
        {"MM-dd-yyyy", "01-15-13", Date()},
    };
    for (const ReadCase& c : cases) {
        // Zone and locale are fixed here so that the month name in "Jan 5, 2013" and the midnight
        // of a date without a time do not depend on the machine running the test.
        const auto formatter = DateFormatter::withFormat(c.pattern, TimeZone::utc(), "en_US_POSIX");
        EXPECT_EQ(formatter.dateFromString(c.text), c.expected)
            << c.pattern << " / \"" << c.text << "\" gave " << formatter.dateFromString(c.text).debugString().toStdString();
    }
}

TEST(DateFormatter, ReadsAndWritesInItsZone) {
    const auto la = DateFormatter::withFormat("yyyy-MM-dd HH:mm", TimeZone::withName("America/Los_Angeles"), "en_US_POSIX");
    const auto tokyo = DateFormatter::withFormat("yyyy-MM-dd HH:mm", TimeZone::withName("Asia/Tokyo"), "en_US_POSIX");
    // Midnight in Los Angeles is 08:00 UTC in winter, when the zone is at UTC-8.
    EXPECT_EQ(la.dateFromString("2013-01-15 00:00"), utc(2013, 1, 15, 8));
    // Tokyo is nine hours ahead, so its midnight on the 15th is 15:00 UTC on the 14th: the UTC day
    // differs from the day in the text.
    EXPECT_EQ(tokyo.dateFromString("2013-01-15 00:00"), utc(2013, 1, 14, 15));
    EXPECT_EQ(la.stringFromDate(utc(2013, 7, 1, 12)), "2013-07-01 05:00");  // daylight time
    EXPECT_EQ(tokyo.stringFromDate(utc(2013, 7, 1, 12)), "2013-07-01 21:00");
    EXPECT_TRUE(la.stringFromDate(Date()).isNull());

    // No zone: the system zone (the tests run under several TZ values).
    const auto system = DateFormatter::withFormat("yyyy-MM-dd", TimeZone(), "en_US_POSIX");
    const Date midnight = system.dateFromString("2013-01-15");
    ASSERT_FALSE(midnight.isNull());
    // Adding the zone's offset to local midnight must give the same clock reading in UTC, whatever
    // the zone. At UTC-8, midnight is 08:00 UTC, and 08:00 minus 8 hours is 00:00 on the 15th.
    EXPECT_EQ(midnight.addingSeconds(TimeZone::system().secondsFromGMT(midnight)), utc(2013, 1, 15));
}

TEST(DateFormatter, ReadsADayWhoseMidnightTheZoneSkips) {
    // On 4 November 2018 clocks in Sao Paulo jumped from 00:00 to 01:00: the day
    // still exists and begins at 01:00 local time (03:00 UTC).
    const auto f = DateFormatter::withFormat("yyyy-MM-dd", TimeZone::withName("America/Sao_Paulo"), "en_US_POSIX");
    EXPECT_EQ(f.dateFromString("2018-11-04"), utc(2018, 11, 4, 3));
    // The next day has an ordinary midnight, now at UTC-2, hence 02:00 UTC.
    EXPECT_EQ(f.dateFromString("2018-11-05"), utc(2018, 11, 5, 2));
    // November has 30 days. Accepting a skipped midnight must not let in a day that does not
    // exist.
    EXPECT_TRUE(f.dateFromString("2018-11-31").isNull());
}

TEST(DateFormatter, StylesFollowTheLocaleWithTheGregorianCalendar) {
    const Date day = utc(2013, 1, 15, 12);
    const TimeZone zone = TimeZone::utc();
    using S = DateFormatter::Style;
    EXPECT_EQ(DateFormatter::withStyles(S::Medium, S::None, zone, "en_US").stringFromDate(day), "Jan 15, 2013");
    // The locale name is also accepted with a hyphen and in lower case.
    EXPECT_EQ(DateFormatter::withStyles(S::Full, S::None, zone, "en-us").stringFromDate(day), "Tuesday, January 15, 2013");
    EXPECT_EQ(DateFormatter::withStyles(S::Long, S::None, zone, "fr").stringFromDate(day), "15 janvier 2013");
    EXPECT_EQ(DateFormatter::withStyles(S::Short, S::None, zone, "it").stringFromDate(day), "15/01/13");
    EXPECT_TRUE(DateFormatter::withStyles(S::None, S::None, zone, "en_US").stringFromDate(day).isEmpty());
    // A locale whose own calendar is not Gregorian still counts Gregorian years.
    EXPECT_TRUE(DateFormatter::withStyles(S::Long, S::None, zone, "th_TH").stringFromDate(day).contains("2013"));
    EXPECT_TRUE(
        DateFormatter::withStyles(S::Long, S::None, zone, "ja_JP@calendar=japanese").stringFromDate(day).contains("2013"));

    const auto shortDate = DateFormatter::withStyles(S::Short, S::None, zone, "en_US");
    // The short style writes no time of day, so noon is lost on the way and the text reads back as
    // midnight.
    EXPECT_EQ(shortDate.dateFromString(shortDate.stringFromDate(day)), utc(2013, 1, 15));
}

TEST(DateFormatter, NoLocaleMeansTheUsersLocale) {
    // The scoped user locale lives only inside the lambda. The checks below run after it has
    // ended, so they pass only if the formatter took the locale when it was made and not at the
    // time of use.
    const auto f = [&] {
        testing_support::ScopedUserLocale user("fr_FR");
        return DateFormatter::withFormat("d MMMM yyyy", TimeZone::utc());
    }();
    EXPECT_EQ(f.stringFromDate(utc(2013, 1, 15)), "15 janvier 2013");
    // The formatter keeps the locale it was made with.
    const DateFormatter copy = f;
    EXPECT_EQ(copy.dateFromString("15 janvier 2013"), utc(2013, 1, 15));
}
