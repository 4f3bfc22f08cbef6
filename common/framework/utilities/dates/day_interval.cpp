/*
 * Finds the interval of the year that holds a date, and turns interval numbers back into dates of
 * a real year. Lookup moves the date into the reference year and compares it with the stored
 * boundaries; the way back moves a stored boundary into the wanted year. The list is taken as
 * given, neither sorted nor checked, so lookup relies on ascending boundaries.
 */
#include "common/framework/utilities/dates/day_interval.h"

#include "platform/foundation/calendar.h"

#include <limits>

using platform::Calendar;
using platform::CalendarUnit;
using platform::CalendarUnits;
using platform::Date;
using platform::DateComponents;

namespace {

const CalendarUnits kDetailed = CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Hour |
                                CalendarUnit::Minute | CalendarUnit::Second;

// Keeps the year well inside int, so the cast in boundaryInYear loses nothing.
bool fitsYear(qint64 year) { return year >= -5'000'000 && year <= 5'000'000; }

}  // namespace

DayInterval DayInterval::quarterInterval() { return DayInterval(); }

DayInterval::DayInterval() {
    // Made of fields, not read from text: a fixed date read with the user's locale
    // can come out in another calendar or not at all.
    const Calendar& cal = Calendar::currentOnThisThread();
    // The fifth boundary closes the fourth quarter: without it, dates from October on would match
    // no interval.
    for (const auto& [year, month] : {std::pair{2000, 1}, {2000, 4}, {2000, 7}, {2000, 10}, {2001, 1}})
        m_intervals.append(cal.dateFromComponents({.year = year, .month = month, .day = 1}));
}

DayInterval::DayInterval(QList<Date> intervals) : m_intervals(std::move(intervals)) {}

Date DayInterval::floorYear(const Date& date) const {
    if (date.isNull()) return Date();
    const Calendar& cal = Calendar::currentOnThisThread();
    DateComponents fields = cal.components(kDetailed, date);
    // Only the year changes: 2013-05-20 14:30 becomes 2000-05-20 14:30. In the Gregorian calendar
    // 2000 is a leap year, so 29 February keeps its place.
    fields.year = kReferenceYear;
    return cal.dateFromComponents(fields);
}

quint64 DayInterval::interval(const Date& date) const {
    if (m_intervals.size() < 2 || date.isNull()) return 0;
    const Date floored = floorYear(date);
    for (qsizetype i = 0; i + 1 < m_intervals.size(); ++i) {
        // With the quarters, midnight of 1 April fails at i = 0, being not before boundary 1, and
        // matches at i = 1, which answers 2.
        if (!(floored < m_intervals[i]) && floored < m_intervals[i + 1]) return quint64(i + 1);
    }
    return 0;
}

Date DayInterval::boundaryInYear(qsizetype index, qint64 year) const {
    // value() answers a default Date for an index outside the list, where operator[] would require
    // a valid one.
    const Date boundary = m_intervals.value(index);
    if (boundary.isNull()) return Date();
    const Calendar& cal = Calendar::currentOnThisThread();
    DateComponents fields = cal.components(kDetailed, boundary);
    // A boundary past the reference year (the closing 1 January) keeps its distance.
    const qint64 moved = year + (fields.year.value_or(kReferenceYear) - kReferenceYear);
    // For the quarters and year 2013, index 4 gives 2013 + (2001 - 2000) = 2014; the other
    // boundaries give 2013.
    if (!fitsYear(moved)) return Date();
    fields.year = int(moved);
    return cal.dateFromComponents(fields);
}

Date DayInterval::calculateIntervalDate(quint64 k, const Date& date) const {
    if (!isInterval(k) || date.isNull()) return Date();
    const int year = Calendar::currentOnThisThread().component(CalendarUnit::Year, date);
    // Intervals count from 1 and the list from 0: k = 2 reads index 1, 1 April.
    return boundaryInYear(qsizetype(k - 1), year);
}

Date DayInterval::beginningOfInterval(quint64 k, const Date& date) const { return calculateIntervalDate(k, date); }

Date DayInterval::endOfInterval(quint64 k, const Date& date) const {
    if (!isInterval(k) || date.isNull()) return Date();
    const Calendar& cal = Calendar::currentOnThisThread();
    // Index k is the boundary that closes interval k. For k = 4 and a date in 2013 it is 1 January
    // 2014, and one day less gives 31 December 2013.
    const Date next = boundaryInYear(qsizetype(k), cal.component(CalendarUnit::Year, date));
    return cal.dateByAdding(CalendarUnit::Day, -1, next);
}

qint64 DayInterval::daysInInterval(quint64 k) const {
    if (!isInterval(k)) return 0;
    return Calendar::currentOnThisThread().difference(CalendarUnit::Day, m_intervals[qsizetype(k - 1)],
                                                      m_intervals[qsizetype(k)]);
}

qint64 DayInterval::dayOfInterval(const Date& date) const {
    const quint64 k = interval(date);
    if (k == 0) return 0;
    // Counted in the date's own year, not the reference year: 1 March 2013 is 1 + 31 + 28 = 60.
    return 1 + Calendar::currentOnThisThread().difference(CalendarUnit::Day, beginningOfInterval(k, date), date);
}

Date DayInterval::makeDateFromInterval(quint64 k, qint64 day, qint64 year) const {
    // The smallest qint64 is refused because day - 1 would overflow. Other days may lie outside
    // the interval: k = 2, day 0, year 2013 gives 31 March 2013.
    if (!isInterval(k) || !fitsYear(year) || day == std::numeric_limits<qint64>::min()) return Date();
    return Calendar::currentOnThisThread().dateByAdding(CalendarUnit::Day, day - 1, boundaryInYear(qsizetype(k - 1), year));
}
