/*
 * Checks how date texts from reports become points in time, with one reader for four-digit years
 * and one for two-digit years. The separator found in the text picks the format, the whole text
 * must then fit it, and the result is midnight of that day in the zone of the call. A text that
 * does not fit gives a null date. The formatters behind this are cached per thread, key and zone,
 * so the later tests check that neither an earlier zone, the user's locale nor a parallel thread
 * changes a result.
 */
#include "common/model/report_dates.h"

#include "common/framework/utilities/dates/calendar_extensions.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::Date;
using platform::DateFormatter;
using platform::TimeZone;
using testing_support::utc;

namespace {

// Midnight of 15 January 2013 in US Pacific time (UTC-8 in winter).
const Date kJan15Pacific = utc(2013, 1, 15, 8);

// Four texts name the same day in different forms and must give the same instant. The July row
// guards the offset: midnight is 07:00 UTC in summer but 08:00 in winter, so a fixed offset would
// fail it.
TEST(ReportDates, EverySeparatorReadsTheSameDayInPacificTime) {
    const TimeZone pacific = tvk_pacificUSTimeZone();
    struct Case {
        const char* text;
        Date expected;
    };
    const Case cases[] = {
        {"01/15/2013", kJan15Pacific},        {"15.01.2013", kJan15Pacific},  // day first with dots
        {"01-15-2013", kJan15Pacific},        {"20130115", kJan15Pacific},
        {"12/31/2012", utc(2012, 12, 31, 8)}, {"07/04/2013", utc(2013, 7, 4, 7)},  // summer time: UTC-7
        {"02/29/2012", utc(2012, 2, 29, 8)},
    };
    for (const Case& c : cases) {
        // Adds the text to any failure message, since the check below is the same for each row.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tvk_dateFromReportString(QString::fromLatin1(c.text), pacific), c.expected);
    }
}

// A text without separators is read year first, so "130115" is year 13, month 01, day 15. The
// forms with separators keep the field order they have with long years.
TEST(ReportDates, TwoDigitYearsWithEverySeparator) {
    const TimeZone pacific = tvk_pacificUSTimeZone();
    struct Case {
        const char* text;
        Date expected;
    };
    const Case cases[] = {
        {"01/15/13", kJan15Pacific},      {"15.01.13", kJan15Pacific},        {"01-15-13", kJan15Pacific},
        {"130115", kJan15Pacific},        {"12/31/99", utc(1999, 12, 31, 8)},  // the default century reaches back 80 years
        {"01/01/00", utc(2000, 1, 1, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tvk_dateFromReportStringWithShortYear(QString::fromLatin1(c.text), pacific), c.expected);
    }
}

// Reading is strict: overflowing days and months do not roll over, and spaces or extra characters
// around a good date are not skipped. "02/30/2013" must not turn into 2 March.
TEST(ReportDates, BadTextsGiveNoDate) {
    const TimeZone pacific = tvk_pacificUSTimeZone();
    const char* const longYearTexts[] = {
        "",
        "2013-01-15",  // has a dash, so MM-dd-yyyy: month 20
        "2013/01/15",  // has a slash, so MM/dd/yyyy
        "01/15/13",  // a four-digit format never takes a two-digit year
        "01.15.2013",  // dots are day first: month 15
        "13/01/2013",  // month 13
        "02/30/2013",  // no 30 February
        "02/29/2013",  // not a leap year
        "01/5/2013",  // the day takes two digits
        "01/15-2013",  // a slash picks MM/dd/yyyy, the dash does not fit it
        " 01/15/2013",
        "01/15/2013 ",
        "01/15/2013x",
        "2013011",
        "201301150",
        "Jan 15 2013",
        "20131315",
        "today",
    };
    for (const char* text : longYearTexts) {
        SCOPED_TRACE(text);
        // A bad text is reported by a null date, so callers have to test the result before they
        // use it.
        EXPECT_TRUE(tvk_dateFromReportString(QString::fromLatin1(text), pacific).isNull());
    }
    // A null string is a separate input from the "" in the table and gives the same answer.
    EXPECT_TRUE(tvk_dateFromReportString(QString(), pacific).isNull());

    // "13-01-15" is read month first and fails on month 13, and "01.15.13" is read day first and
    // fails on month 15. The last two have seven and five digits where six are needed.
    const char* const shortYearTexts[] = {"", "13-01-15", "01.15.13", "01/5/13", "01/15/13 ", "1301151", "13115"};
    for (const char* text : shortYearTexts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(tvk_dateFromReportStringWithShortYear(QString::fromLatin1(text), pacific).isNull());
    }
    EXPECT_TRUE(tvk_dateFromReportStringWithShortYear(QString(), pacific).isNull());
}

TEST(ReportDates, TheZoneOfEachCallIsUsed) {
    // One key per format: the same thread reads in several zones in turn.
    const QString text = QStringLiteral("01/15/2013");
    EXPECT_EQ(tvk_dateFromReportString(text, tvk_pacificUSTimeZone()), kJan15Pacific);
    // Tokyo is nine hours ahead of UTC, so its midnight of the 15th is 15:00 UTC on the 14th.
    EXPECT_EQ(tvk_dateFromReportString(text, TimeZone::withName("Asia/Tokyo")), utc(2013, 1, 14, 15));
    EXPECT_EQ(tvk_dateFromReportString(text, TimeZone::utc()), utc(2013, 1, 15));
    // Asks for the first zone again after two others, to show that their formatters have not
    // replaced or altered the earlier one.
    EXPECT_EQ(tvk_dateFromReportString(text, tvk_pacificUSTimeZone()), kJan15Pacific);
    EXPECT_EQ(tvk_dateFromReportStringWithShortYear(QStringLiteral("130115"), TimeZone::utc()), utc(2013, 1, 15));
}

TEST(ReportDates, AMissingZoneIsTheSystemZone) {
    const TimeZone system = TimeZone::system();
    const Date midnightUtc = utc(2013, 1, 15);
    // Local midnight in UTC is the UTC midnight minus the zone's offset. At UTC-8 the offset is
    // -28800 seconds, which gives 08:00 UTC. The offset is taken at the UTC midnight, so this
    // assumes the zone does not change it in the hours between the two.
    const Date expected = midnightUtc.addingSeconds(-system.secondsFromGMT(midnightUtc));
    EXPECT_EQ(tvk_dateFromReportString(QStringLiteral("20130115"), TimeZone()), expected);
}

// Compares addresses to tell a cached formatter from a new one. The format is not part of the
// cache key, so a key must be used with one format only, or a caller gets a formatter made for
// another.
TEST(ReportDates, FormattersAreMadeOncePerThreadKeyAndZone) {
    const TimeZone pacific = tvk_pacificUSTimeZone();
    const DateFormatter* first = &kxw_cachedFormatterWithFormat("MM/dd/yyyy", "KXDateFromString1", pacific);
    // The format of a later request under the same key is not used.
    const DateFormatter* again = &kxw_cachedFormatterWithFormat("yyyy", "KXDateFromString1", pacific);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->dateFormat(), "MM/dd/yyyy");
    EXPECT_EQ(first->localeIdentifier(), "en_US_POSIX");
    // The same key and format in another zone must be a separate object, since a formatter carries
    // its zone.
    EXPECT_NE(first, &kxw_cachedFormatterWithFormat("MM/dd/yyyy", "KXDateFromString1", TimeZone::utc()));

    const DateFormatter* other = nullptr;
    // Only the address is used after the join. Nothing is read through the pointer, because the
    // thread it was made for has ended.
    std::thread([&] { other = &kxw_cachedFormatterWithFormat("MM/dd/yyyy", "KXDateFromString1", pacific); }).join();
    EXPECT_NE(first, other);
}

TEST(ReportDates, UserLocaleDoesNotMatter) {
    // Restores the user locale at the end of the test. It outlives the thread below, which is
    // joined inside its scope.
    testing_support::ScopedUserLocale arabic("ar_EG");
    // Formatters already cached on the test's own thread may date from before the locale change
    // and would prove nothing.
    std::thread([] {
        // A fresh thread makes its formatters under the Arabic user locale.
        EXPECT_EQ(tvk_dateFromReportString(QStringLiteral("15.01.2013"), tvk_pacificUSTimeZone()), kJan15Pacific);
        EXPECT_EQ(tvk_dateFromReportStringWithShortYear(QStringLiteral("01/15/13"), tvk_pacificUSTimeZone()), kJan15Pacific);
    }).join();
}

// Eight threads read 300 texts each. Odd threads use Pacific time and even ones UTC, and each
// alternates between two formats, so a formatter shared without protection would give a date of
// the wrong zone or format.
TEST(ReportDates, ManyThreadsAtOnce) {
    // The threads count mismatches in an atomic, and the single check runs on the test's thread
    // after they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes it while the threads run. The
        // counter is shared by reference and must live until the joins.
        threads.emplace_back([&wrong, t] {
            const TimeZone zone = (t % 2) ? tvk_pacificUSTimeZone() : TimeZone::utc();
            const Date expected = (t % 2) ? kJan15Pacific : utc(2013, 1, 15);
            for (int i = 0; i < 300; ++i) {
                const QString text = (i % 2) ? QStringLiteral("01-15-2013") : QStringLiteral("20130115");
                if (tvk_dateFromReportString(text, zone) != expected) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
