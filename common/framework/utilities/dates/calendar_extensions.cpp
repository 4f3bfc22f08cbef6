/*
 * Makes Pacific calendars and time zones, finds the bounds of a day, and lists the dates between
 * two bounds. The hour, day, week, month and year lists hand a unit and a step to seriesOf, which
 * turns an element's number into an offset from the start; series then runs the loop and decides
 * when to stop. The list driven by a caller's block goes to series directly.
 */
#include "common/framework/utilities/dates/calendar_extensions.h"

using platform::Calendar;
using platform::CalendarUnit;
using platform::Date;
using platform::DateComponents;
using platform::TimeZone;

namespace {

// Made once; each caller gets its own clone (cloning only reads the prototype).
const Calendar& prototype(const QString& zoneName) {
    static const Calendar pacificUS(TimeZone::withName(QStringLiteral("US/Pacific")));
    static const Calendar losAngeles(TimeZone::withName(QStringLiteral("America/Los_Angeles")));
    // A name other than US/Pacific gets the Los Angeles calendar, so a third zone would need its
    // own static and its own test here.
    return zoneName == QLatin1String("US/Pacific") ? pacificUS : losAngeles;
}

// The series behind every named operation: start + k * step units, each from the start.
template <typename Moved>
DateSeries series(const Date& start, const Date& end, Moved moved) {
    if (start.isNull() || end.isNull()) return std::nullopt;
    QList<Date> out;
    Date current = start;
    for (qint64 k = 1; !(end < current); ++k) {
        out.append(current);
        // Moving by k from the start keeps month ends intact: monthly from 31 January of a common
        // year gives 28 February, then 31 March for k = 2, where a step from 28 February would
        // give 28 March.
        const Date next = moved(k);
        if (next.isNull() || !(current < next)) break;
        current = next;
    }
    return out;
}

DateSeries seriesOf(const Calendar& calendar, const Date& start, const Date& end, CalendarUnit unit, int step = 1) {
    return series(start, end, [&](qint64 k) { return calendar.dateByAdding(unit, k * step, start); });
}

}  // namespace

TimeZone tvk_pacificUSTimeZone() { return TimeZone::withName(QStringLiteral("US/Pacific")); }
TimeZone tvk_losAngelesTimeZone() { return TimeZone::withName(QStringLiteral("America/Los_Angeles")); }
Calendar tvk_pacificUSCalendar() { return prototype(QStringLiteral("US/Pacific")); }
Calendar tvk_losAngelesCalendar() { return prototype(QStringLiteral("America/Los_Angeles")); }

Date tvk_dateForStartOfDayWithDate(const Calendar& calendar, const Date& date) {
    if (date.isNull()) return Date();
    // The era goes with the year because year numbers repeat across eras; with no hour, minute or
    // second set, the result is midnight.
    DateComponents day =
        calendar.components(CalendarUnit::Era | CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day, date);
    return calendar.dateFromComponents(day);
}

Date tvk_dateForEndOfDayWithDate(const Calendar& calendar, const Date& date) {
    const Date start = tvk_dateForStartOfDayWithDate(calendar, date);
    // Adds a calendar day, not 86,400 seconds, which on a 25-hour day would end at 22:59:59.
    return calendar.dateByAdding(CalendarUnit::Day, 1, start).addingSeconds(-1);
}

DateSeries tvk_arrayOfHoursWithStartDate(const Calendar& calendar, const Date& start, const Date& end) {
    return seriesOf(calendar, start, end, CalendarUnit::Hour);
}

DateSeries tvk_arrayOfDatesWithStartDate(const Calendar& calendar, const Date& start, const Date& end) {
    return seriesOf(calendar, start, end, CalendarUnit::Day);
}

DateSeries tvk_arrayOfWeeksWithStartDate(const Calendar& calendar, const Date& start, const Date& end) {
    return seriesOf(calendar, start, end, CalendarUnit::Day, 7);
}

DateSeries tvk_arrayOfMonthsWithStartDate(const Calendar& calendar, const Date& start, const Date& end) {
    return seriesOf(calendar, start, end, CalendarUnit::Month);
}

DateSeries tvk_arrayOfYearsWithStartDate(const Calendar& calendar, const Date& start, const Date& end) {
    return seriesOf(calendar, start, end, CalendarUnit::Year);
}

std::optional<QSet<Date>> tvk_setOfDatesWithStartDate(const Calendar& calendar, const Date& start, const Date& end) {
    const DateSeries days = tvk_arrayOfDatesWithStartDate(calendar, start, end);
    if (!days) return std::nullopt;
    return QSet<Date>(days->cbegin(), days->cend());
}

DateSeries arrayOfDatesFromStartDate(const Calendar& calendar, const Date& start, const Date& end,
                                     const std::function<DateComponents()>& nextOffset) {
    if (!nextOffset) return std::nullopt;
    // The block runs once after each listed date, the last included. With a late enough end,
    // offsets of 1, 3 and 2 days list the start, day 1 and day 3, then stop because day 2 is not
    // past day 3.
    return series(start, end, [&](qint64) { return calendar.dateByAdding(nextOffset(), start); });
}
