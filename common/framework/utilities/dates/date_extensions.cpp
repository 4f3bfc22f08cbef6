/*
 * Answers questions about a date and moves it, in the thread's current calendar or in one the
 * caller passes. Most forms without a calendar fetch the current one and call the form that takes
 * it, so the rule itself sits in the latter. From there the work goes to platform::Calendar, with
 * small local helpers guarding against missing dates and integer overflow. Day bounds come from
 * the tvk_ functions, and quarters and other intervals from DayInterval. Nothing is stored between
 * calls.
 */
#include "common/framework/utilities/dates/date_extensions.h"

#include "common/framework/utilities/dates/calendar_extensions.h"

#include <cmath>
#include <limits>

using platform::Calendar;
using platform::CalendarUnit;
using platform::CalendarUnits;
using platform::Date;
using platform::DateComponents;

namespace {

// The reference belongs to the calling thread, so it is passed straight into one call and not
// kept.
const Calendar& current() { return Calendar::currentOnThisThread(); }

// These sets build on one another and are initialised from top to bottom, so a set must stay below
// the ones it uses.
const CalendarUnits kDateFields = CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Weekday;
const CalendarUnits kDetailedFields = kDateFields | CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second;
// Used for the span between two dates, where a weekday is not an amount, so this set is not built
// from kDateFields.
const CalendarUnits kYearsMonthsDays = CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day;
const CalendarUnits kYearsToSeconds = kYearsMonthsDays | CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second;

// Gives 0 for a missing date. Weekday, day and month count from 1, so 0 is unmistakable there, but
// for the hour it also means midnight; callers that must tell the two apart have to test the date
// first.
qint64 field(const Date& date, const Calendar& calendar, CalendarUnit unit) {
    return date.isNull() ? 0 : calendar.component(unit, date);
}

Date moved(const Date& date, CalendarUnit unit, qint64 n, const Calendar& calendar) {
    return calendar.dateByAdding(unit, n, date);
}

Date movedBack(const Date& date, CalendarUnit unit, qint64 n, const Calendar& calendar) {
    // The smallest qint64 has no positive counterpart, so negating it would overflow; it answers
    // no date instead.
    if (n == std::numeric_limits<qint64>::min()) return Date();
    return calendar.dateByAdding(unit, -n, date);
}

Date movedByWeeks(const Date& date, qint64 weeks, const Calendar& calendar) {
    // The range is tested before multiplying by 7, since signed overflow is undefined. The limit
    // is 1,317,624,576,693,539,401 weeks either way, and seven times that still fits in a qint64.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 7;
    if (weeks > kLimit || weeks < -kLimit) return Date();
    return calendar.dateByAdding(CalendarUnit::Day, weeks * 7, date);
}

// The midnight opening a day of the date's year.
Date dayOfYear(const Date& date, const Calendar& calendar, int month, int day) {
    if (date.isNull()) return Date();
    // Only the era and year are taken from the date; month and day come from the caller, and the
    // unset time fields make it midnight. The era keeps equal year numbers before and after year 1
    // apart.
    DateComponents fields = calendar.components(CalendarUnit::Era | CalendarUnit::Year, date);
    fields.month = month;
    fields.day = day;
    return calendar.dateFromComponents(fields);
}

}  // namespace

// False for equal dates and when either is missing, so a false answer does not mean that the date
// is at or after the other.
bool kxf_before(const Date& date, const Date& other) { return !date.isNull() && !other.isNull() && date < other; }

bool kxf_after(const Date& date, const Date& other) { return !date.isNull() && !other.isNull() && other < date; }

bool kxf_dateBetweenStartDate(const Date& date, const Date& start, const Date& end) {
    if (date.isNull() || start.isNull() || end.isNull()) return false;
    // The bounds are tested for equality on their own, which is why they count even when reversed:
    // with start 10 and end 5, both 10 and 5 are inside but 7 is not.
    return date == start || date == end || (start < date && date < end);
}

Date kxf_now() { return Date::now(); }

DateComponents kxf_components(const Date& date) { return kxf_componentsWithCalendar(date, current()); }

DateComponents kxf_componentsWithCalendar(const Date& date, const Calendar& calendar) {
    return calendar.components(kDateFields, date);
}

DateComponents kxf_detailedComponentsWithCalendar(const Date& date, const Calendar& calendar) {
    return calendar.components(kDetailedFields, date);
}

qint64 kxf_hourOfDay(const Date& date) { return kxf_hourOfDayWithCalendar(date, current()); }
qint64 kxf_hourOfDayWithCalendar(const Date& date, const Calendar& calendar) { return field(date, calendar, CalendarUnit::Hour); }
qint64 kxf_dayOfWeek(const Date& date) { return kxf_dayOfWeekWithCalendar(date, current()); }
qint64 kxf_dayOfWeekWithCalendar(const Date& date, const Calendar& calendar) {
    return field(date, calendar, CalendarUnit::Weekday);
}
qint64 kxf_dayOfMonth(const Date& date) { return kxf_dayOfMonthWithCalendar(date, current()); }
qint64 kxf_dayOfMonthWithCalendar(const Date& date, const Calendar& calendar) { return field(date, calendar, CalendarUnit::Day); }
qint64 kxf_monthOfYear(const Date& date) { return kxf_monthOfYearWithCalendar(date, current()); }
qint64 kxf_monthOfYearWithCalendar(const Date& date, const Calendar& calendar) {
    return field(date, calendar, CalendarUnit::Month);
}
qint64 kxf_daysInMonth(const Date& date) { return kxf_daysInMonthWithCalendar(date, current()); }
qint64 kxf_daysInMonthWithCalendar(const Date& date, const Calendar& calendar) { return calendar.daysInMonth(date); }
qint64 kxf_daysInYear(const Date& date) { return kxf_daysInYearWithCalendar(date, current()); }
qint64 kxf_daysInYearWithCalendar(const Date& date, const Calendar& calendar) { return calendar.daysInYear(date); }

bool kxf_isWeekendDay(const Date& date) {
    const qint64 weekday = kxf_dayOfWeek(date);
    // Relies on the numbering from 1 for Sunday to 7 for Saturday, whatever days the locale treats
    // as its weekend. A missing date gives weekday 0 and so false.
    return weekday == 1 || weekday == 7;
}

double kxf_secondsTo(const Date& date, const Date& other) {
    if (date.isNull() || other.isNull()) return 0.0;
    // Fractions of a second are kept. A result of 0 can mean equal instants or a missing date.
    return other.unixSeconds() - date.unixSeconds();
}

qint64 kxf_daysTo(const Date& date, const Date& other) { return kxf_daysTo(date, other, current()); }
qint64 kxf_daysTo(const Date& date, const Date& other, const Calendar& calendar) {
    return calendar.difference(CalendarUnit::Day, date, other);
}
qint64 kxf_hoursTo(const Date& date, const Date& other) { return current().difference(CalendarUnit::Hour, date, other); }
qint64 kxf_weeksTo(const Date& date, const Date& other) {
    // Moving by n weeks is moving by 7n days, so whole weeks are whole days / 7.
    return kxf_daysTo(date, other) / 7;
}
qint64 kxf_monthsTo(const Date& date, const Date& other) { return current().difference(CalendarUnit::Month, date, other); }
qint64 kxf_yearsTo(const Date& date, const Date& other) { return current().difference(CalendarUnit::Year, date, other); }
// Positive for a date in the past, negative for one in the future.
qint64 kxf_daysToNow(const Date& date) { return kxf_daysTo(date, Date::now()); }

DateComponents kxf_componentsTo(const Date& date, const Date& other) {
    return current().componentsBetween(kYearsMonthsDays, date, other);
}
DateComponents kxf_detailedComponentsTo(const Date& date, const Date& other) {
    return current().componentsBetween(kYearsToSeconds, date, other);
}
DateComponents kxf_componentsToNow(const Date& date) { return kxf_componentsTo(date, Date::now()); }

Date kxf_dateFromComponents(const DateComponents& components) { return current().dateFromComponents(components); }
Date kxf_dateFromComponents(const DateComponents& components, const Calendar& calendar) {
    return calendar.dateFromComponents(components);
}
Date kxf_dateByAddingComponents(const Date& date, const DateComponents& offset) { return current().dateByAdding(offset, date); }
Date kxf_dateByAddingComponents(const Date& date, const DateComponents& offset, const Calendar& calendar) {
    return calendar.dateByAdding(offset, date);
}

// Seconds and minutes are plain elapsed time and need no calendar, hence no form that takes one.
Date kxf_dateByAddingSeconds(const Date& date, qint64 n) { return date.addingSeconds(double(n)); }
// Converting to double before multiplying keeps a large count from overflowing an integer.
Date kxf_dateByAddingMinutes(const Date& date, qint64 n) { return date.addingSeconds(double(n) * 60.0); }
Date kxf_dateByAddingHours(const Date& date, qint64 n) { return kxf_dateByAddingHours(date, n, current()); }
Date kxf_dateByAddingHours(const Date& date, qint64 n, const Calendar& calendar) {
    return moved(date, CalendarUnit::Hour, n, calendar);
}
Date kxf_dateByAddingDays(const Date& date, qint64 n) { return kxf_dateByAddingDays(date, n, current()); }
Date kxf_dateByAddingDays(const Date& date, qint64 n, const Calendar& calendar) {
    return moved(date, CalendarUnit::Day, n, calendar);
}
Date kxf_dateByAddingWeeks(const Date& date, qint64 n) { return movedByWeeks(date, n, current()); }
Date kxf_dateByAddingMonths(const Date& date, qint64 n) { return kxf_dateByAddingMonths(date, n, current()); }
Date kxf_dateByAddingMonths(const Date& date, qint64 n, const Calendar& calendar) {
    return moved(date, CalendarUnit::Month, n, calendar);
}
Date kxf_dateByAddingYears(const Date& date, qint64 n) { return kxf_dateByAddingYears(date, n, current()); }
Date kxf_dateByAddingYears(const Date& date, qint64 n, const Calendar& calendar) {
    return moved(date, CalendarUnit::Year, n, calendar);
}
Date kxf_dateBySubtractingDays(const Date& date, qint64 n) { return kxf_dateBySubtractingDays(date, n, current()); }
Date kxf_dateBySubtractingDays(const Date& date, qint64 n, const Calendar& calendar) {
    return movedBack(date, CalendarUnit::Day, n, calendar);
}
Date kxf_dateBySubtractingWeeks(const Date& date, qint64 n) { return kxf_dateBySubtractingWeeks(date, n, current()); }
Date kxf_dateBySubtractingWeeks(const Date& date, qint64 n, const Calendar& calendar) {
    // Must be tested here, before the sign is turned; the range check in movedByWeeks would come
    // too late.
    if (n == std::numeric_limits<qint64>::min()) return Date();
    return movedByWeeks(date, -n, calendar);
}
Date kxf_dateBySubtractingMonths(const Date& date, qint64 n) { return kxf_dateBySubtractingMonths(date, n, current()); }
Date kxf_dateBySubtractingMonths(const Date& date, qint64 n, const Calendar& calendar) {
    return movedBack(date, CalendarUnit::Month, n, calendar);
}
Date kxf_dateBySubtractingYears(const Date& date, qint64 n) { return kxf_dateBySubtractingYears(date, n, current()); }
Date kxf_dateBySubtractingYears(const Date& date, qint64 n, const Calendar& calendar) {
    return movedBack(date, CalendarUnit::Year, n, calendar);
}

Date kxf_dateByDroppingMinutes(const Date& date) { return kxf_dateByDroppingMinutesWithCalendar(date, current()); }
Date kxf_dateByDroppingMinutesWithCalendar(const Date& date, const Calendar& calendar) {
    if (date.isNull()) return Date();
    // Step back over the local minutes and seconds rather than remaking the date of its
    // fields: in an hour that a fall-back change repeats, the fields name two instants.
    const DateComponents f = calendar.components(CalendarUnit::Minute | CalendarUnit::Second, date);
    // Rounding down, not towards zero, keeps the fraction positive before the reference instant
    // too: -0.75 gives 0.25, so the step is still backwards.
    const double intoSecond = date.referenceSeconds() - std::floor(date.referenceSeconds());
    // For 10:42:17.25 this goes back 42 * 60 + 17 + 0.25 = 2,537.25 seconds, to 10:00:00 exactly.
    return date.addingSeconds(-(f.minute.value_or(0) * 60.0 + f.second.value_or(0) + intoSecond));
}
Date kxf_dateAtNextHour(const Date& date) { return kxf_dateAtNextHourWithCalendar(date, current()); }
Date kxf_dateAtNextHourWithCalendar(const Date& date, const Calendar& calendar) {
    // Adds the hour first, as elapsed time, then drops the minutes: 10:42 becomes 11:42 and then
    // 11:00. A date exactly on the hour moves to the following one, so 10:00 gives 11:00.
    return kxf_dateByDroppingMinutesWithCalendar(date.addingSeconds(3600.0), calendar);
}

Date kxf_dateByDroppingHours(const Date& date) { return kxf_dateByDroppingHoursWithCalendar(date, current()); }
// Gives the same result as kxf_startOfDayWithCalendar.
Date kxf_dateByDroppingHoursWithCalendar(const Date& date, const Calendar& calendar) {
    return tvk_dateForStartOfDayWithDate(calendar, date);
}
Date kxf_startOfDay(const Date& date) { return kxf_startOfDayWithCalendar(date, current()); }
Date kxf_startOfDayWithCalendar(const Date& date, const Calendar& calendar) {
    return tvk_dateForStartOfDayWithDate(calendar, date);
}
Date kxf_endOfDay(const Date& date) { return kxf_endOfDayWithCalendar(date, current()); }
Date kxf_endOfDayWithCalendar(const Date& date, const Calendar& calendar) { return tvk_dateForEndOfDayWithDate(calendar, date); }

Date kxf_beginningOfWeek(const Date& date) { return kxf_beginningOfWeekWithCalendar(date, current()); }
Date kxf_beginningOfWeekWithCalendar(const Date& date, const Calendar& calendar) {
    if (date.isNull()) return Date();
    // Sunday, whatever weekday the locale starts its weeks on.
    return calendar.dateByAdding(CalendarUnit::Day, 1 - calendar.component(CalendarUnit::Weekday, date), date);
}
Date kxf_endOfWeek(const Date& date) { return kxf_endOfWeekWithCalendar(date, current()); }
Date kxf_endOfWeekWithCalendar(const Date& date, const Calendar& calendar) {
    // Counts from that Sunday, so a change to where the week begins also moves its end.
    return calendar.dateByAdding(CalendarUnit::Day, 6, kxf_beginningOfWeekWithCalendar(date, calendar));
}
Date kxf_beginningOfMonth(const Date& date) { return kxf_beginningOfMonthWithCalendar(date, current()); }
Date kxf_beginningOfMonthWithCalendar(const Date& date, const Calendar& calendar) {
    if (date.isNull()) return Date();
    // The 17th moves by 1 - 17 = -16 days, to the 1st.
    return calendar.dateByAdding(CalendarUnit::Day, 1 - calendar.component(CalendarUnit::Day, date), date);
}
Date kxf_endOfMonth(const Date& date) { return kxf_endOfMonthWithCalendar(date, current()); }
Date kxf_endOfMonthWithCalendar(const Date& date, const Calendar& calendar) {
    const Date first = kxf_beginningOfMonthWithCalendar(date, calendar);
    // Starts from the 1st so that the length minus one lands on the last day: in a 30-day month,
    // 29 days after the 1st is the 30th.
    return calendar.dateByAdding(CalendarUnit::Day, calendar.daysInMonth(first) - 1, first);
}

// Finds the number of the quarter holding the date, then asks for that quarter's bounds with the
// same date. The number has meaning only for the DayInterval it came from, so both steps use one
// object.
Date kxf_beginningOfQuarter(const Date& date) {
    const DayInterval quarters = DayInterval::quarterInterval();
    return quarters.beginningOfInterval(quarters.interval(date), date);
}
Date kxf_endOfQuarter(const Date& date) {
    const DayInterval quarters = DayInterval::quarterInterval();
    return quarters.endOfInterval(quarters.interval(date), date);
}

Date kxf_beginningOfYear(const Date& date) { return kxf_beginningOfYearWithCalendar(date, current()); }
Date kxf_beginningOfYearWithCalendar(const Date& date, const Calendar& calendar) { return dayOfYear(date, calendar, 1, 1); }
Date kxf_endOfYear(const Date& date) { return kxf_endOfYearWithCalendar(date, current()); }
// Unlike the end of a day, this is the midnight opening 31 December. 15:00 on that day is later
// than this value, so a range ending here leaves out nearly all of the last day.
Date kxf_endOfYearWithCalendar(const Date& date, const Calendar& calendar) { return dayOfYear(date, calendar, 12, 31); }

quint64 kxf_interval(const Date& date, const DayInterval& intervals) { return intervals.interval(date); }
qint64 kxf_dayOfInterval(const Date& date, const DayInterval& intervals) { return intervals.dayOfInterval(date); }
qint64 kxf_daysInInterval(const Date& date, const DayInterval& intervals) {
    // The interval number is looked up again from the date on each call, so callers need not hold
    // one that might belong to another DayInterval.
    return intervals.daysInInterval(intervals.interval(date));
}
Date kxf_beginningOfInterval(const Date& date, const DayInterval& intervals) {
    return intervals.beginningOfInterval(intervals.interval(date), date);
}
Date kxf_endOfInterval(const Date& date, const DayInterval& intervals) {
    return intervals.endOfInterval(intervals.interval(date), date);
}
Date kxf_makeDateFromInterval(const Date& date, const DayInterval& intervals, qint64 day) {
    if (date.isNull()) return Date();
    // The year is read in the current calendar, the one the interval is numbered in; a Pacific
    // year could differ around New Year. With quarters, 20 May 2023 and day 1 give 1 April 2023.
    const qint64 year = Calendar::currentOnThisThread().component(CalendarUnit::Year, date);
    return intervals.makeDateFromInterval(intervals.interval(date), day, year);
}
