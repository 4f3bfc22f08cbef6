/*
 * Holds the calendar arithmetic that steps a range of days, weeks, months or years, snaps dates to
 * whole units and lists the weeks or months a year offers. A scroll measures the current range and
 * moves both ends by that length, so the new range adjoins the old one; the day unit's calendar
 * presets take the neighbouring period instead. Scrolling writes its result through setStartDate()
 * and setEndDate() and does not look at the bounds here, while the lists are cut to them.
 */
#include "desktop/modules/analysis/date_unit_popovers.h"

#include "common/analytics/product_analyzer.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"

#include <QCoreApplication>

using platform::Calendar;
using platform::CalendarUnit;
using platform::Date;

Date tvk_beginningOfQuarter(const Date& date, const Calendar& calendar) {
    if (!date) return Date();
    const auto c = kxf_componentsWithCalendar(date, calendar);
    platform::DateComponents first;
    first.year = c.year;
    // Integer division groups the months by three: May gives (5 - 1) / 3 = 1, then 1 * 3 + 1 = 4,
    // so April. A missing month counts as January.
    first.month = ((c.month.value_or(1) - 1) / 3) * 3 + 1;
    first.day = 1;
    return calendar.dateFromComponents(first);
}

Date tvk_endOfQuarter(const Date& date, const Calendar& calendar) {
    // Stepping back from the next quarter's first day avoids a table of month lengths: May leads
    // to April 1, then July 1, then June 30.
    const Date next = calendar.dateByAdding(CalendarUnit::Month, 3, tvk_beginningOfQuarter(date, calendar));
    return kxf_dateBySubtractingDays(next, 1, calendar);
}

namespace {

Date startOfDay(const Date& date, const Calendar& calendar) { return tvk_dateForStartOfDayWithDate(calendar, date); }
Date endOfDay(const Date& date, const Calendar& calendar) { return tvk_dateForEndOfDayWithDate(calendar, date); }

struct PresetTitle {
    TVKDatePreset preset;
    const char* title;
};
// The order here is the order of the titles offered. A position is not a preset number: 9 and 10
// are absent, so "This Week" stands at index 9 but is preset 11. Convert through the lookups
// below.
constexpr PresetTitle kPresetTitles[] = {
    {0, "Custom"},      {1, "All"},           {2, "1 Week"},     {3, "2 Weeks"}, {4, "1 Month"},
    {5, "2 Months"},    {6, "3 Months"},      {7, "6 Months"},   {8, "1 Year"},  {11, "This Week"},
    {12, "This Month"}, {13, "This Quarter"}, {14, "This Year"},
};

QString translated(const char* text) { return QCoreApplication::translate("TVKDatePreset", text); }

// Whole units from the start's midnight to the end's midnight, then both moved by n + 1.
void scrollByUnits(TVKDatePopoverViewController& popover, CalendarUnit unit, int direction) {
    const Calendar& c = popover.calendar();
    // Midnights are compared so that the end's time of day does not count. March 1 to May 31 holds
    // two whole months, so n is 2 and the step is 3: forward, the range becomes June 1 to August
    // 31.
    const qint64 n = c.difference(unit, startOfDay(popover.startDate(), c), startOfDay(popover.endDate(), c));
    const qint64 step = direction * (n + 1);
    // Worked out before setStartDate() is called, so both ends move from the range as it was.
    const Date end = c.dateByAdding(unit, step, popover.endDate());
    popover.setStartDate(c.dateByAdding(unit, step, popover.startDate()));
    popover.setEndDate(end);
}

}  // namespace

// --- Day ---

QStringList TVKDailyPopoverViewController::titlesForDatePresets() {
    QStringList titles;
    for (const auto& entry : kPresetTitles) titles << translated(entry.title);
    return titles;
}

QString TVKDailyPopoverViewController::titleForPreset(TVKDatePreset preset) {
    for (const auto& entry : kPresetTitles) {
        if (entry.preset == preset) return translated(entry.title);
    }
    return QString();
}

TVKDatePreset TVKDailyPopoverViewController::presetForTitle(const QString& title) {
    for (const auto& entry : kPresetTitles) {
        if (translated(entry.title) == title) return entry.preset;
    }
    // An unknown title falls back to 0, the custom range. Matching is on translated text, so the
    // title must come from the same language.
    return 0;
}

void TVKDailyPopoverViewController::setSelectedPresetTitle(const QString& title) {
    setSelectedPreset(presetForTitle(title));
    reportChange();
}

void TVKDailyPopoverViewController::scrollBack() {
    const Calendar& c = calendar();
    const TVKDatePreset p = selectedPreset();
    if (p >= 11 && p <= 14) {
        // Calendar periods differ in length, so days are not counted. The day before the start
        // closes the previous period, and that period's beginning is the new start: from March 1,
        // the end is the last of February and the start February 1.
        const Date end = kxf_dateBySubtractingDays(startDate(), 1, c);
        Date start;
        if (p == 11) start = kxf_beginningOfWeekWithCalendar(end, c);
        else if (p == 12) start = kxf_beginningOfMonthWithCalendar(end, c);
        else if (p == 13) start = tvk_beginningOfQuarter(end, c);
        else start = kxf_beginningOfYearWithCalendar(end, c);
        setStartDate(start);
        setEndDate(end);
        return;
    }
    // March 10 to 16 gives n = 6: the start moves back 7 days to March 3 and the end is 6 days
    // later, March 9, directly before the old start.
    const qint64 n = kxf_daysTo(startOfDay(startDate(), c), startOfDay(endDate(), c), c);
    const Date start = kxf_dateBySubtractingDays(startDate(), n + 1, c);
    setStartDate(start);
    setEndDate(kxf_dateByAddingDays(start, n, c));
}

void TVKDailyPopoverViewController::scrollForward() {
    const Calendar& c = calendar();
    const TVKDatePreset p = selectedPreset();
    if (p >= 11 && p <= 14) {
        // The mirror of scrollBack(): the day after the end opens the next period. With preset 13
        // and an end of March 31, the start is April 1 and the end June 30.
        const Date start = kxf_dateByAddingDays(endDate(), 1, c);
        Date end;
        if (p == 11) end = kxf_endOfWeekWithCalendar(start, c);
        else if (p == 12) end = kxf_endOfMonthWithCalendar(start, c);
        else if (p == 13) end = tvk_endOfQuarter(start, c);
        else end = kxf_endOfYearWithCalendar(start, c);
        setStartDate(start);
        setEndDate(end);
        return;
    }
    const qint64 n = kxf_daysTo(startDate(), endDate(), c);
    const Date start = kxf_dateByAddingDays(startDate(), n + 1, c);
    setStartDate(start);
    setEndDate(kxf_dateByAddingDays(start, n, c));
}

Date TVKDailyPopoverViewController::normalizeDate(const Date& date, bool isStartDate) const {
    return isStartDate ? startOfDay(date, calendar()) : endOfDay(date, calendar());
}

// --- Week ---

QList<Date> TVKWeeklyPopoverViewController::weeksOfYear(const Date& yearStart) const {
    const Calendar& c = calendar();
    // The list starts at the later of the year's start and minDate. The year's end is then taken
    // from q, so a minDate in a later year moves the list to that year.
    Date q = (minDate() && kxf_before(yearStart, minDate())) ? minDate() : yearStart;
    Date s = kxf_endOfYearWithCalendar(q, c);
    if (maxDate() && kxf_after(s, maxDate())) s = maxDate();
    const Date weekStart = beginningOfWeek(q);
    const Date weekEnd = endOfWeek(q);
    const int qYear = c.component(CalendarUnit::Year, q);
    // A week across New Year belongs to the year it begins in. If the week of January 1 runs from
    // December 29 to January 4, q moves to January 8 and the list opens with the week of January
    // 5. When q itself lies in the old year, its week stays.
    if (c.component(CalendarUnit::Year, weekStart) != c.component(CalendarUnit::Year, weekEnd) &&
        c.component(CalendarUnit::Year, weekEnd) == qYear) {
        q = kxf_dateByAddingDays(q, 7, c);
    }
    return tvk_arrayOfWeeksWithStartDate(c, beginningOfWeek(q), endOfWeek(s)).value_or(QList<Date>());
}

// The one place that decides where a week starts; endOfWeek(), the list and the snapping all go
// through it.
Date TVKWeeklyPopoverViewController::beginningOfWeek(const Date& date) const { return tvk_storeWeekDate(date); }

Date TVKWeeklyPopoverViewController::endOfWeek(const Date& date) const {
    if (!date) return Date();
    return endOfDay(kxf_dateByAddingDays(beginningOfWeek(date), 6, calendar()), calendar());
}

void TVKWeeklyPopoverViewController::scrollBack() {
    // Weeks are seven calendar days.
    const Calendar& c = calendar();
    // Division drops the unfinished last week: one full week spans 6 days, so n = 0 and the move
    // is 7 days; two weeks span 13, so n = 1 and the move is 14.
    const qint64 n = kxf_daysTo(startOfDay(startDate(), c), startOfDay(endDate(), c), c) / 7;
    const Date end = kxf_dateBySubtractingDays(endDate(), 7 * (n + 1), c);
    setStartDate(kxf_dateBySubtractingDays(startDate(), 7 * (n + 1), c));
    setEndDate(end);
}

void TVKWeeklyPopoverViewController::scrollForward() {
    const Calendar& c = calendar();
    const qint64 n = kxf_daysTo(startOfDay(startDate(), c), startOfDay(endDate(), c), c) / 7;
    const Date end = kxf_dateByAddingDays(endDate(), 7 * (n + 1), c);
    setStartDate(kxf_dateByAddingDays(startDate(), 7 * (n + 1), c));
    setEndDate(end);
}

Date TVKWeeklyPopoverViewController::normalizeDate(const Date& date, bool isStartDate) const {
    return isStartDate ? beginningOfWeek(date) : endOfWeek(date);
}

// --- Month ---

QList<Date> TVKMonthlyPopoverViewController::monthsOfYear(const Date& yearStart) const {
    const Calendar& c = calendar();
    const Date q = (minDate() && kxf_before(yearStart, minDate())) ? minDate() : yearStart;
    Date s = kxf_endOfYearWithCalendar(q, c);
    if (maxDate() && kxf_after(s, maxDate())) s = maxDate();
    // Starting from the first of the month keeps a month that minDate cuts into: a minDate of
    // March 15 still lists March. No result from the helper becomes an empty list.
    return tvk_arrayOfMonthsWithStartDate(c, startOfDay(kxf_beginningOfMonthWithCalendar(q, c), c), s).value_or(QList<Date>());
}

void TVKMonthlyPopoverViewController::scrollBack() { scrollByUnits(*this, CalendarUnit::Month, -1); }
void TVKMonthlyPopoverViewController::scrollForward() { scrollByUnits(*this, CalendarUnit::Month, 1); }

// Any day of the month will do as input: February 10, 2024 becomes February 1 at 00:00:00 as a
// start and February 29 at 23:59:59 as an end.
Date TVKMonthlyPopoverViewController::normalizeDate(const Date& date, bool isStartDate) const {
    const Calendar& c = calendar();
    return isStartDate ? startOfDay(kxf_beginningOfMonthWithCalendar(date, c), c)
                       : endOfDay(kxf_endOfMonthWithCalendar(date, c), c);
}

// --- Year ---

void TVKYearlyPopoverViewController::scrollBack() { scrollByUnits(*this, CalendarUnit::Year, -1); }
// January 1, 2021 to December 31, 2022 holds one whole year, so the step is 2 and the range
// becomes 2023 to 2024.
void TVKYearlyPopoverViewController::scrollForward() { scrollByUnits(*this, CalendarUnit::Year, 1); }

Date TVKYearlyPopoverViewController::normalizeDate(const Date& date, bool isStartDate) const {
    const Calendar& c = calendar();
    return isStartDate ? startOfDay(kxf_beginningOfYearWithCalendar(date, c), c)
                       : endOfDay(kxf_endOfYearWithCalendar(date, c), c);
}
