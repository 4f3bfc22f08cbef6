#pragma once
// Date arithmetic and period bounds as free functions whose first parameter is the
// date. Where two forms exist, the one without a calendar works in the user's current
// calendar (Gregorian in the system zone, read afresh at each call) and the other in
// the calendar given (callers pass a Pacific calendar for stored data). Calendar
// arithmetic is that of platform::Calendar: days, weeks, months and years keep the
// local time of day and clamp the day of month; hours, minutes, seconds are elapsed.
//
// A missing date (receiver or argument) answers no date, false, 0 or empty components.
// A calendar passed in is used, not copied: it must belong to the calling thread.

#include "common/framework/utilities/dates/day_interval.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/date.h"

// Comparisons and now.
bool kxf_before(const platform::Date& date, const platform::Date& other);  // strictly earlier
bool kxf_after(const platform::Date& date, const platform::Date& other);  // strictly later
// start <= date <= end; with start later than end only the two bounds themselves.
bool kxf_dateBetweenStartDate(const platform::Date& date, const platform::Date& start, const platform::Date& end);
platform::Date kxf_now();

// Fields: year, month, day and weekday; the detailed form adds hour, minute, second.
platform::DateComponents kxf_components(const platform::Date& date);
platform::DateComponents kxf_componentsWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::DateComponents kxf_detailedComponentsWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
qint64 kxf_hourOfDay(const platform::Date& date);  // 0-23
qint64 kxf_hourOfDayWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
qint64 kxf_dayOfWeek(const platform::Date& date);  // 1 Sunday to 7 Saturday
qint64 kxf_dayOfWeekWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
qint64 kxf_dayOfMonth(const platform::Date& date);
qint64 kxf_dayOfMonthWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
qint64 kxf_monthOfYear(const platform::Date& date);
qint64 kxf_monthOfYearWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
qint64 kxf_daysInMonth(const platform::Date& date);
qint64 kxf_daysInMonthWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
qint64 kxf_daysInYear(const platform::Date& date);
qint64 kxf_daysInYearWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
bool kxf_isWeekendDay(const platform::Date& date);  // Saturday or Sunday

// Differences from the date to the argument, negative when the argument is earlier.
// Whole units: the largest n for which the date moved by n units is not later than the
// argument (mirrored when earlier): from 23:00 to 01:00 the next day is 0 days.
double kxf_secondsTo(const platform::Date& date, const platform::Date& other);
qint64 kxf_daysTo(const platform::Date& date, const platform::Date& other);
qint64 kxf_daysTo(const platform::Date& date, const platform::Date& other, const platform::Calendar& calendar);
qint64 kxf_hoursTo(const platform::Date& date, const platform::Date& other);
qint64 kxf_weeksTo(const platform::Date& date, const platform::Date& other);
qint64 kxf_monthsTo(const platform::Date& date, const platform::Date& other);
qint64 kxf_yearsTo(const platform::Date& date, const platform::Date& other);
qint64 kxf_daysToNow(const platform::Date& date);
// Years, months and days; the detailed form adds hours, minutes and seconds.
platform::DateComponents kxf_componentsTo(const platform::Date& date, const platform::Date& other);
platform::DateComponents kxf_detailedComponentsTo(const platform::Date& date, const platform::Date& other);
platform::DateComponents kxf_componentsToNow(const platform::Date& date);

// Making and moving. Moves past the calendar's range answer no date.
platform::Date kxf_dateFromComponents(const platform::DateComponents& components);
platform::Date kxf_dateFromComponents(const platform::DateComponents& components, const platform::Calendar& calendar);
platform::Date kxf_dateByAddingComponents(const platform::Date& date, const platform::DateComponents& offset);
platform::Date kxf_dateByAddingComponents(const platform::Date& date, const platform::DateComponents& offset,
                                          const platform::Calendar& calendar);
platform::Date kxf_dateByAddingSeconds(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingMinutes(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingHours(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingHours(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateByAddingDays(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingDays(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateByAddingWeeks(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingMonths(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingMonths(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateByAddingYears(const platform::Date& date, qint64 n);
platform::Date kxf_dateByAddingYears(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateBySubtractingDays(const platform::Date& date, qint64 n);
platform::Date kxf_dateBySubtractingDays(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateBySubtractingWeeks(const platform::Date& date, qint64 n);
platform::Date kxf_dateBySubtractingWeeks(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateBySubtractingMonths(const platform::Date& date, qint64 n);
platform::Date kxf_dateBySubtractingMonths(const platform::Date& date, qint64 n, const platform::Calendar& calendar);
platform::Date kxf_dateBySubtractingYears(const platform::Date& date, qint64 n);
platform::Date kxf_dateBySubtractingYears(const platform::Date& date, qint64 n, const platform::Calendar& calendar);

// Period bounds.
// Start of the date's hour, and of the hour after it (the hour an instant lies in,
// also in the hour that a fall-back change repeats).
platform::Date kxf_dateByDroppingMinutes(const platform::Date& date);
platform::Date kxf_dateByDroppingMinutesWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_dateAtNextHour(const platform::Date& date);
platform::Date kxf_dateAtNextHourWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
// Midnight that opens the date's day; the end of the day is its 23:59:59.
platform::Date kxf_dateByDroppingHours(const platform::Date& date);
platform::Date kxf_dateByDroppingHoursWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_startOfDay(const platform::Date& date);
platform::Date kxf_startOfDayWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_endOfDay(const platform::Date& date);
platform::Date kxf_endOfDayWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
// Sunday and Saturday of the date's week, first and last day of its month: same time of day.
platform::Date kxf_beginningOfWeek(const platform::Date& date);
platform::Date kxf_beginningOfWeekWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_endOfWeek(const platform::Date& date);
platform::Date kxf_endOfWeekWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_beginningOfMonth(const platform::Date& date);
platform::Date kxf_beginningOfMonthWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_endOfMonth(const platform::Date& date);
platform::Date kxf_endOfMonthWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
// Midnights of the first and last day of the date's calendar quarter.
platform::Date kxf_beginningOfQuarter(const platform::Date& date);
platform::Date kxf_endOfQuarter(const platform::Date& date);
// Midnights of 1 January and of 31 December (not its last second).
platform::Date kxf_beginningOfYear(const platform::Date& date);
platform::Date kxf_beginningOfYearWithCalendar(const platform::Date& date, const platform::Calendar& calendar);
platform::Date kxf_endOfYear(const platform::Date& date);
platform::Date kxf_endOfYearWithCalendar(const platform::Date& date, const platform::Calendar& calendar);

// The date's interval of the year (see DayInterval), in the current calendar.
quint64 kxf_interval(const platform::Date& date, const DayInterval& intervals);
qint64 kxf_dayOfInterval(const platform::Date& date, const DayInterval& intervals);
qint64 kxf_daysInInterval(const platform::Date& date, const DayInterval& intervals);
platform::Date kxf_beginningOfInterval(const platform::Date& date, const DayInterval& intervals);
platform::Date kxf_endOfInterval(const platform::Date& date, const DayInterval& intervals);
// Day `day` (from 1) of the date's interval in the date's year, at midnight.
platform::Date kxf_makeDateFromInterval(const platform::Date& date, const DayInterval& intervals, qint64 day);
