/*
 * Checks how dates map to fiscal years and periods, how calendar objects are shared between
 * callers and threads, and how the JSON data behind them is read. Dates are built as Los Angeles
 * wall-clock times, because years and periods run over whole Pacific days. The earlier tests go
 * from a date to a calendar through calendarForDate and then ask that calendar for its periods.
 * The later ones build a calendar straight from a JSON array and read small files written to a
 * temporary folder.
 */
#include "common/finance/fiscal_calendar.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <thread>
#include <vector>

using platform::Date;
using testing_support::utc;

namespace {

// The instant of a wall-clock time in Los Angeles, whatever the machine's zone.
Date pacific(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // The named zone brings its daylight saving rules with it: midnight here is 07:00 UTC in
    // summer and 08:00 UTC in winter.
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("America/Los_Angeles"));
    // The millisecond count stays far below 2^53, so the conversion to double is exact.
    return Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

// Ends are given as 23:59:59, a whole second before the next midnight. The second in between needs
// cases of its own, hence the rows with 0.999 and 0.5 seconds added.
Date lastSecondOf(int y, int mo, int d) { return pacific(y, mo, d, 23, 59, 59); }

// Both days are inclusive: an end of 2013/01/10 covers that day up to its last second.
QJsonObject period(const char* start, const char* end) { return QJsonObject{{"start", start}, {"end", end}}; }

TEST(FiscalCalendar, FiscalYearsOfDates) {
    struct Case {
        Date date;
        const char* year;  // null: in no fiscal year
    };
    const Case cases[] = {
        {pacific(2012, 9, 30), "2013"},  // first instant of fiscal 2013
        {lastSecondOf(2012, 9, 29), "2012"},  // last instant of fiscal 2012
        {lastSecondOf(2013, 9, 28), "2013"},
        {lastSecondOf(2013, 9, 28).addingSeconds(0.999), "2013"},  // no gap between years
        {pacific(2013, 9, 29), "2014"},
        {pacific(2013, 9, 28, 23, 30), "2013"},  // 06:30 UTC the next day
        {pacific(2011, 9, 25), "2012"},  // 53-week year
        {pacific(2011, 9, 24, 12), "2011"},
        {pacific(2013, 3, 10, 2, 30), "2013"},  // in the hour that spring forward skips
        // the resource holds 2008 to 2030
        {pacific(2007, 9, 30), "2008"},
        {lastSecondOf(2007, 9, 29), nullptr},
        {lastSecondOf(2030, 9, 28), "2030"},
        {pacific(2030, 9, 29), nullptr},
        {utc(1990, 6, 1), nullptr},
        {utc(2050, 6, 1), nullptr},
        {Date(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.debugString().toStdString());
        // The year is looked up twice, as a name and through the calendar object, and both routes
        // must agree, also where there is no year.
        const QString year = TVKFiscalCalendar::fiscalYearForDate(c.date);
        const std::shared_ptr<const TVKFiscalCalendar> calendar = TVKFiscalCalendar::calendarForDate(c.date);
        if (c.year) {
            EXPECT_EQ(year, c.year);
            ASSERT_TRUE(calendar);
            EXPECT_EQ(calendar->fiscalYear(), c.year);
            // A date inside a year must also fall in one of its periods, even in the last fraction
            // of a second before the next year.
            EXPECT_TRUE(calendar->periodForDate(c.date).has_value());
        } else {
            // The answer for a date outside the data is a null string, not merely an empty one.
            EXPECT_TRUE(year.isNull()) << year.toStdString();
            EXPECT_FALSE(calendar);
        }
    }
}

TEST(FiscalCalendar, PeriodBoundsAreWholePacificDays) {
    const auto fiscal2013 = TVKFiscalCalendar::calendarForDate(pacific(2013, 1, 1));
    ASSERT_TRUE(fiscal2013);
    // The table below indexes up to periods()[11], so a wrong count has to end the test here.
    ASSERT_EQ(fiscal2013->periods().size(), 12);

    const TVKFiscalPeriod& first = fiscal2013->periods()[0];
    EXPECT_EQ(first.startDate(), pacific(2012, 9, 30));
    EXPECT_EQ(first.endDate(), lastSecondOf(2012, 10, 27));
    // Across the fall-back change: 23:59:59 PST.
    const TVKFiscalPeriod& second = fiscal2013->periods()[1];
    EXPECT_EQ(second.startDate(), pacific(2012, 10, 28));
    // 24 November 23:59:59 at UTC-8 is 07:59:59 UTC on the 25th. Adding 28 times 24 hours to the
    // start would end an hour early, at 22:59:59.
    EXPECT_EQ(second.endDate(), utc(2012, 11, 25, 7, 59, 59));

    struct Case {
        Date date;
        int period;  // 1-12 of fiscal 2013
    };
    const Case cases[] = {
        {pacific(2012, 9, 30), 1},
        {lastSecondOf(2012, 10, 27), 1},
        {lastSecondOf(2012, 10, 27).addingSeconds(1), 2},
        {lastSecondOf(2012, 10, 27).addingSeconds(0.5), 1},  // no gap between periods
        {pacific(2012, 12, 29, 12), 3},  // third period: five weeks, 25 Nov to 29 Dec
        {pacific(2012, 12, 30), 4},
        {pacific(2013, 3, 10, 3), 6},
        {pacific(2013, 8, 25), 12},
        {pacific(2013, 9, 28, 23, 30), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.debugString().toStdString());
        const std::optional<TVKFiscalPeriod> found = fiscal2013->periodForDate(c.date);
        ASSERT_TRUE(found.has_value());
        // The start date identifies the period; the table counts from 1 and the list from 0.
        EXPECT_EQ(found->startDate(), fiscal2013->periods()[c.period - 1].startDate());
    }
    // This day opens fiscal 2014, and a calendar answers only for its own periods.
    EXPECT_FALSE(fiscal2013->periodForDate(pacific(2013, 9, 29)).has_value());
    EXPECT_FALSE(fiscal2013->periodForDate(Date()).has_value());
}

// From 25 September 2011 to 30 September 2012 there are 371 days, or 53 weeks; the year after has
// 364, or 52. The extra week goes to the first period, which then has 35 days instead of 28.
TEST(FiscalCalendar, FiftyThreeWeekYearsLengthenTheirFirstPeriod) {
    struct Case {
        int year;
        Date start;
        int firstPeriodDays;
    };
    const Case cases[] = {
        {2012, pacific(2011, 9, 25), 35}, {2013, pacific(2012, 9, 30), 28}, {2017, pacific(2016, 9, 25), 35},
        {2023, pacific(2022, 9, 25), 35}, {2024, pacific(2023, 10, 1), 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        const auto calendar = TVKFiscalCalendar::calendarForDate(c.start);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->fiscalYear(), QString::number(c.year));
        const TVKFiscalPeriod& first = calendar->periods().first();
        EXPECT_EQ(first.startDate(), c.start);
        // Whole days plus the last second, summer and winter alike.
        const double hours = first.endDate().addingSeconds(1).secondsSince(first.startDate()) / 3600.0;
        // 35 days are 840 hours; the tolerance of one hour leaves room for a clock change.
        EXPECT_NEAR(hours, c.firstPeriodDays * 24.0, 1.0);
        // One second past the first period is still the same year, so the second period follows
        // directly.
        EXPECT_EQ(TVKFiscalCalendar::calendarForDate(first.endDate().addingSeconds(1))->fiscalYear(), QString::number(c.year));
    }
}

TEST(FiscalCalendar, OneCalendarObjectPerYearForEveryThread) {
    const auto a = TVKFiscalCalendar::calendarForDate(pacific(2013, 1, 1));
    const auto b = TVKFiscalCalendar::calendarForDate(pacific(2013, 9, 1));
    const auto next = TVKFiscalCalendar::calendarForDate(pacific(2014, 1, 1));
    // Addresses are compared: two dates of one fiscal year must give the same object, not two
    // equal ones.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), next.get());

    // First requests for a year from many threads at once: still one object, and
    // its periods are built once.
    std::vector<const TVKFiscalCalendar*> seen(8, nullptr);
    // Each thread writes only its own slot of vectors sized beforehand, so no lock is needed.
    std::vector<qsizetype> periodCounts(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            // January to August 2019 all lie in fiscal 2019, a year that no other test here asks
            // for.
            const auto calendar = TVKFiscalCalendar::calendarForDate(pacific(2019, 1 + t, 10));
            seen[t] = calendar.get();
            periodCounts[t] = calendar->periods().size();
        });
    }
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would end the program.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(periodCounts[t], 12);
    }
}

TEST(FiscalCalendar, CalendarOfItsOwnPeriods) {
    // A gap between periods, a period whose days cannot be read, and one in
    // another form of date are all left out.
    const QJsonArray periods{period("2013/01/01", "2013/01/10"), period("2013/01/20", "2013/01/31"),
                             period("2013/02/01", "2013/02/30"), period("2013-02-01", "2013-02-28"), QJsonValue("not a period")};
    const TVKFiscalCalendar calendar("Test", periods);
    EXPECT_EQ(calendar.fiscalYear(), "Test");
    // data() keeps the array as given, all five entries, while periods() holds only the two that
    // could be used.
    EXPECT_EQ(calendar.data(), periods);
    ASSERT_EQ(calendar.periods().size(), 2);
    EXPECT_TRUE(calendar.periodForDate(lastSecondOf(2013, 1, 10)).has_value());
    EXPECT_FALSE(calendar.periodForDate(pacific(2013, 1, 15)).has_value());
    EXPECT_EQ(calendar.periodForDate(pacific(2013, 1, 20))->endDate(), lastSecondOf(2013, 1, 31));
    // 10 February lies within both rejected February entries.
    EXPECT_FALSE(calendar.periodForDate(pacific(2013, 2, 10)).has_value());

    // The text is in UTC, so the end on 10 January Pacific time shows as the 11th.
    EXPECT_EQ(calendar.periods()[0].description(), "2013-01-01 08:00:00 +0000 -> 2013-01-11 07:59:59 +0000");
}

TEST(FiscalCalendar, ResourceReading) {
    const std::optional<QJsonObject>& data = TVKFiscalCalendar::calendarData();
    ASSERT_TRUE(data.has_value());
    // Equal addresses show that both calls refer to one stored object.
    EXPECT_EQ(&data, &TVKFiscalCalendar::calendarData());
    EXPECT_TRUE(data->contains("2008"));
    EXPECT_TRUE(data->contains("2030"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when the lambda returns, so its bytes are on disk before the loader opens
    // the returned path.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name);
    };
    EXPECT_FALSE(TVKFiscalCalendar::loadFiscalDataFromFile(dir.filePath("missing.json")).has_value());
    EXPECT_FALSE(TVKFiscalCalendar::loadFiscalDataFromFile(dir.path()).has_value());
    EXPECT_FALSE(TVKFiscalCalendar::loadFiscalDataFromFile(write("broken.json", "{\"2013\": [")).has_value());
    // This is valid JSON, but the top level has to be an object.
    EXPECT_FALSE(TVKFiscalCalendar::loadFiscalDataFromFile(write("array.json", "[1, 2]")).has_value());
    const std::optional<QJsonObject> good =
        TVKFiscalCalendar::loadFiscalDataFromFile(write("good.json", R"({"X": [{"start": "2013/01/01", "end": "2013/01/31"}]})"));
    ASSERT_TRUE(good.has_value());
    // The key X is no year and still loads, so reading does not check the form of the keys.
    EXPECT_EQ(good->value("X").toArray().size(), 1);
}

}  // namespace
