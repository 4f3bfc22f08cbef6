// The date pop-overs' range: presets to ranges and back, clamping, scrolling by unit,
// the weeks of a year; every date in the Pacific calendar whatever the machine's zone.
#include "desktop/modules/analysis/date_unit_popovers.h"

#include "common/analytics/product_analyzer.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "support/manual_clock.h"
#include "pacific_dates.h"

#include <gtest/gtest.h>

#include <algorithm>

using platform::Date;

namespace {

using analysis_test::pacific;

using analysis_test::text;

TEST(DatePreset, StartForEachPresetOfAnEndDate) {
    TVKDatePopoverViewController popover{Date(), Date(), Date(), Date()};
    const Date end = pacific(2015, 3, 31, 15, 30);  // a Tuesday
    const struct {
        TVKDatePreset preset;
        const char* start;
    } cases[] = {
        {0, "2015-03-31 15:30:00"},  {1, "none"},
        {2, "2015-03-25 15:30:00"},  {3, "2015-03-18 15:30:00"},
        {4, "2015-03-01 15:30:00"},  {5, "2015-02-01 15:30:00"},
        {6, "2015-01-01 15:30:00"},  {7, "2014-10-01 15:30:00"},
        {8, "2014-04-01 15:30:00"},  {9, "2012-04-01 15:30:00"},
        {10, "2010-04-01 15:30:00"}, {11, "2015-03-29 15:30:00"},
        {12, "2015-03-01 15:30:00"}, {13, "2015-01-01 00:00:00"},
        {14, "2015-01-01 00:00:00"}, {15, "2015-03-31 15:30:00"},
        {-3, "2015-03-31 15:30:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(popover.startDateForPresetWithEndDate(end, c.preset)), c.start) << "preset " << c.preset;
    }
    // Calendar arithmetic: a month back from 31 May clamps to 30 April, then a day on.
    EXPECT_EQ(text(popover.startDateForPresetWithEndDate(pacific(2015, 5, 31), 4)), "2015-05-01 00:00:00");
    EXPECT_EQ(text(popover.startDateForPresetWithEndDate(pacific(2015, 8, 15), 13)), "2015-07-01 00:00:00");
}

// The figures are Pacific days: late evening in California is already the next day
// east of UTC, and the range must not follow the machine's zone there.
TEST(DatePreset, RangesAreBoundedInThePacificCalendarInEveryZone) {
    ManualClock clock(pacific(2015, 3, 31, 23, 30));
    platform::Clock::Scope scope(clock);
    TVKDailyPopoverViewController popover(Date(), Date(), pacific(2014, 1, 1), pacific(2016, 1, 1));
    popover.setSelectedPreset(12);
    EXPECT_EQ(text(popover.startDate()), "2015-03-01 00:00:00");
    EXPECT_EQ(text(popover.endDate()), "2015-03-31 23:59:59");
    popover.setSelectedPreset(11);
    EXPECT_EQ(text(popover.startDate()), "2015-03-29 00:00:00");

    TVKMonthlyPopoverViewController months(pacific(2015, 1, 31, 23), pacific(2015, 2, 28, 22), Date(), Date());
    months.updateDates();
    EXPECT_EQ(text(months.startDate()), "2015-01-01 00:00:00");
    EXPECT_EQ(text(months.endDate()), "2015-02-28 23:59:59");
}

TEST(DatePreset, ChoosingPresetsSetsAndReportsTheRange) {
    ManualClock clock(pacific(2015, 3, 31, 12));
    platform::Clock::Scope scope(clock);
    const Date min = pacific(2013, 6, 5, 0), max = pacific(2016, 2, 2, 23, 59, 59);
    TVKDailyPopoverViewController popover(pacific(2014, 2, 2), pacific(2014, 2, 3, 23, 59, 59), min, max);
    int reports = 0;
    popover.setOnDatesChanged([&](TVKDatePopoverViewController* p) {
        EXPECT_EQ(p, &popover);
        ++reports;
    });

    popover.setSelectedPreset(0);  // custom: nothing moves, nothing is told
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(text(popover.startDate()), "2014-02-02 00:00:00");

    popover.setSelectedPreset(1);
    EXPECT_EQ(popover.startDate(), min);
    EXPECT_EQ(popover.endDate(), max);
    EXPECT_EQ(popover.selectedPreset(), 1);
    EXPECT_GE(reports, 1);
    const int before = reports;
    popover.scrollBackAction();
    popover.scrollForwardAction();
    EXPECT_EQ(popover.startDate(), min);
    EXPECT_EQ(popover.endDate(), max);
    EXPECT_EQ(popover.scrollPosition(), 0);
    EXPECT_FALSE(popover.isScrolling());
    EXPECT_EQ(reports, before);

    popover.setSelectedPreset(4);
    EXPECT_EQ(text(popover.startDate()), "2015-03-01 00:00:00");
    EXPECT_EQ(text(popover.endDate()), "2015-03-31 23:59:59");
    EXPECT_EQ(popover.selectedPreset(), 4);

    // A maximum before today: every preset ends there.
    popover.setMaxDate(pacific(2014, 12, 20, 23, 59, 59));
    for (TVKDatePreset p = 2; p <= 14; ++p) {
        popover.setSelectedPreset(p);
        EXPECT_EQ(text(popover.endDate()), "2014-12-20 23:59:59") << "preset " << p;
        const Date presetStart = popover.normalizeDate(popover.startDateForPresetWithEndDate(popover.endDate(), p), true);
        EXPECT_EQ(popover.startDate(), std::max(presetStart, min)) << "preset " << p;
        EXPECT_EQ(popover.selectedPreset(), p);
    }
}

TEST(DatePreset, ClampingToTheBoundsAndAcrossTheEnds) {
    const Date min = pacific(2014, 1, 1), max = pacific(2014, 12, 31, 23, 59, 59);
    TVKDatePopoverViewController popover(pacific(2014, 3, 1), pacific(2014, 3, 10), min, max);
    popover.setStartDate(pacific(2013, 5, 1));
    EXPECT_EQ(popover.startDate(), min);
    popover.setEndDate(pacific(2015, 5, 1));
    EXPECT_EQ(popover.endDate(), max);
    popover.setEndDate(pacific(2014, 6, 1));
    popover.setStartDate(pacific(2014, 7, 1));  // past the end: drags the end along
    EXPECT_EQ(popover.endDate(), pacific(2014, 7, 1));
    popover.setEndDate(pacific(2014, 2, 1));  // before the start: drags the start along
    EXPECT_EQ(popover.startDate(), pacific(2014, 2, 1));
    popover.setStartDate(min);  // equal dates pass unchanged
    EXPECT_EQ(popover.startDate(), min);

    TVKDatePopoverViewController unbounded{Date(), Date(), Date(), Date()};
    unbounded.setEndDate(pacific(2013, 2, 1));  // no start yet: nothing to push
    EXPECT_TRUE(unbounded.startDate().isNull());
    unbounded.setStartDate(pacific(1990, 2, 1));  // no minimum: kept as it is
    EXPECT_EQ(unbounded.startDate(), pacific(1990, 2, 1));
    EXPECT_EQ(unbounded.endDate(), pacific(2013, 2, 1));
}

TEST(DatePreset, SolvingARangeBackIntoAPreset) {
    ManualClock clock(pacific(2015, 3, 31, 12));
    platform::Clock::Scope scope(clock);
    const struct {
        Date start, end;
        TVKDatePreset solved;
    } cases[] = {
        {pacific(2015, 3, 1), pacific(2015, 3, 31, 23, 59, 59), 4},  // 1 month wins over this month
        {pacific(2015, 3, 22), pacific(2015, 3, 28, 23, 59, 59), 2},  // Sunday to Saturday: 1 week, not this week
        {pacific(2015, 3, 29), pacific(2015, 3, 31, 23, 59, 59), 11},
        {pacific(2015, 1, 1), pacific(2015, 2, 10, 23, 59, 59), 13},  // this quarter wins over this year
        {pacific(2015, 3, 3), pacific(2015, 3, 10, 23, 59, 59), 0},
    };
    for (const auto& c : cases) {
        TVKDailyPopoverViewController popover(c.start, c.end, Date(), Date());
        EXPECT_EQ(popover.solveForPreset(), c.solved) << text(c.start);
    }

    // A range that matches no preset turns custom without moving.
    TVKDailyPopoverViewController popover(Date(), Date(), pacific(2014, 1, 1), pacific(2015, 12, 31, 23, 59, 59));
    popover.setSelectedPreset(2);
    popover.setStartDate(pacific(2015, 3, 10));
    popover.updateDates();
    EXPECT_EQ(popover.selectedPreset(), 0);
    EXPECT_EQ(text(popover.startDate()), "2015-03-10 00:00:00");
    EXPECT_EQ(text(popover.endDate()), "2015-03-31 23:59:59");

    // The whole span keeps the chosen preset even when it is not that preset's range.
    TVKDailyPopoverViewController whole(Date(), Date(), pacific(2015, 3, 20), pacific(2015, 3, 30, 23, 59, 59));
    whole.setSelectedPreset(8);
    EXPECT_EQ(whole.startDate(), whole.minDate());
    EXPECT_EQ(whole.endDate(), whole.maxDate());
    EXPECT_EQ(whole.selectedPreset(), 8);
}

TEST(DatePopoverScrolling, EachUnitMovesByItsOwnLength) {
    ManualClock clock(pacific(2016, 2, 20, 12));
    platform::Clock::Scope scope(clock);
    const Date min = pacific(2010, 1, 1), max = pacific(2020, 1, 1);

    // This month on leap-year February: back to January, forward to February again.
    TVKDailyPopoverViewController month(Date(), Date(), min, max);
    month.setSelectedPreset(12);
    month.setEndDate(pacific(2016, 2, 29, 23, 59, 59));
    month.scrollBackAction();
    EXPECT_EQ(text(month.startDate()) + " " + text(month.endDate()), "2016-01-01 00:00:00 2016-01-31 23:59:59");
    EXPECT_EQ(month.scrollPosition(), -1);
    EXPECT_TRUE(month.isScrolling());
    month.scrollForwardAction();
    EXPECT_EQ(text(month.startDate()) + " " + text(month.endDate()), "2016-02-01 00:00:00 2016-02-29 23:59:59");
    EXPECT_EQ(month.scrollPosition(), 0);

    // A custom 10-day range keeps its length.
    TVKDailyPopoverViewController days(pacific(2016, 2, 25), pacific(2016, 3, 5, 23, 59, 59), min, max);
    days.scrollBackAction();
    EXPECT_EQ(text(days.startDate()) + " " + text(days.endDate()), "2016-02-15 00:00:00 2016-02-24 23:59:59");
    days.scrollForwardAction();
    days.scrollForwardAction();
    EXPECT_EQ(text(days.startDate()) + " " + text(days.endDate()), "2016-03-06 00:00:00 2016-03-15 23:59:59");
    EXPECT_EQ(days.selectedPreset(), 0);

    TVKMonthlyPopoverViewController quarter(pacific(2015, 1, 1), pacific(2015, 3, 31, 23, 59, 59), min, max);
    quarter.scrollForwardAction();
    EXPECT_EQ(text(quarter.startDate()) + " " + text(quarter.endDate()), "2015-04-01 00:00:00 2015-06-30 23:59:59");
    quarter.scrollBackAction();
    EXPECT_EQ(text(quarter.startDate()) + " " + text(quarter.endDate()), "2015-01-01 00:00:00 2015-03-31 23:59:59");

    TVKWeeklyPopoverViewController weeks(pacific(2015, 3, 2), pacific(2015, 3, 15, 23, 59, 59), min, max);
    weeks.scrollForwardAction();
    EXPECT_EQ(text(weeks.startDate()) + " " + text(weeks.endDate()), "2015-03-16 00:00:00 2015-03-29 23:59:59");

    TVKYearlyPopoverViewController years(pacific(2013, 1, 1), pacific(2014, 12, 31, 23, 59, 59), min, max);
    years.scrollBackAction();
    EXPECT_EQ(text(years.startDate()) + " " + text(years.endDate()), "2011-01-01 00:00:00 2012-12-31 23:59:59");
    years.scrollBackAction();  // stopped by the minimum
    EXPECT_EQ(text(years.startDate()), "2010-01-01 00:00:00");
}

// The week pop-over's weeks are the ones the weekly graph sums by, Monday to Sunday:
// any day of a week, as a start or an end, snaps to the bounds of the point holding it.
TEST(WeekPopover, WeeksAreTheGraphsWeeks) {
    TVKWeeklyPopoverViewController popover{Date(), Date(), Date(), Date()};
    for (int day = 4; day <= 10; ++day) {  // Monday 4 to Sunday 10 March 2024, summer time from the 10th
        SCOPED_TRACE(day);
        const Date date = pacific(2024, 3, day, 23, 30);
        EXPECT_EQ(popover.normalizeDate(date, true), tvk_storeWeekDate(date));
        EXPECT_EQ(text(popover.normalizeDate(date, true)), "2024-03-04 00:00:00");
        EXPECT_EQ(text(popover.normalizeDate(date, false)), "2024-03-10 23:59:59");
    }
    EXPECT_EQ(text(popover.normalizeDate(pacific(2024, 3, 11), true)), "2024-03-11 00:00:00");
}

TEST(WeekPopover, WeeksAcrossTheNewYearBelongToTheYearOfTheirMonday) {
    // 1 January 2015 is a Thursday: its week begins on Monday 29 December 2014.
    TVKWeeklyPopoverViewController popover(Date(), Date(), pacific(2014, 1, 1), pacific(2015, 12, 31));
    const auto weeks2014 = popover.weeksOfYear(pacific(2014, 1, 1));
    const auto weeks2015 = popover.weeksOfYear(pacific(2015, 1, 1));
    ASSERT_FALSE(weeks2014.isEmpty());
    ASSERT_FALSE(weeks2015.isEmpty());
    EXPECT_EQ(text(weeks2014.last()), "2014-12-29 00:00:00");
    EXPECT_EQ(text(weeks2015.first()), "2015-01-05 00:00:00");

    // 1 January 2018 is a Monday: the week of a minimum on the 3rd lies wholly in 2018.
    TVKWeeklyPopoverViewController later(Date(), Date(), pacific(2018, 1, 3), pacific(2018, 12, 31));
    EXPECT_EQ(text(later.weeksOfYear(pacific(2018, 1, 1)).first()), "2018-01-01 00:00:00");

    // Choosing a start after the end moves the end into that week, to its Sunday's last second.
    popover.setStartDate(pacific(2015, 1, 1));
    popover.setEndDate(pacific(2015, 1, 10));
    popover.setStartDate(weeks2015.at(4));
    popover.updateDates();
    EXPECT_EQ(text(popover.endDate()), "2015-02-08 23:59:59");
}

TEST(DayPopover, PresetTitles) {
    const auto titles = TVKDailyPopoverViewController::titlesForDatePresets();
    EXPECT_EQ(titles.size(), 13);
    EXPECT_EQ(TVKDailyPopoverViewController::titleForPreset(13), "This Quarter");
    EXPECT_TRUE(TVKDailyPopoverViewController::titleForPreset(9).isEmpty());
    EXPECT_TRUE(TVKDailyPopoverViewController::titleForPreset(10).isEmpty());
    EXPECT_EQ(TVKDailyPopoverViewController::presetForTitle("2 Weeks"), 3);
    EXPECT_EQ(TVKDailyPopoverViewController::presetForTitle("Fortnight"), 0);
}

}  // namespace
