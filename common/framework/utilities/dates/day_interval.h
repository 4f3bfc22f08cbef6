#pragma once
// Divides the year into dated intervals (the calendar quarters by default).
//
// The boundaries lie in the reference year 2000, the last one possibly on 1 January
// 2001; interval k (from 1) runs from boundary k-1 (included) to boundary k (excluded),
// so n boundaries make n-1 intervals. Everything works in the user's current calendar.
// Operations given an interval number outside 1..n-1 answer no date or 0.

#include "platform/foundation/date.h"

#include <QList>

class DayInterval {
public:
    static constexpr int kReferenceYear = 2000;

    // The quarters: midnights of 1 January, 1 April, 1 July, 1 October 2000 and 1 January 2001.
    static DayInterval quarterInterval();
    DayInterval();
    explicit DayInterval(QList<platform::Date> intervals);

    const QList<platform::Date>& intervals() const { return m_intervals; }
    void setIntervals(QList<platform::Date> intervals) { m_intervals = std::move(intervals); }

    // The same month, day and time of day in the reference year.
    platform::Date floorYear(const platform::Date& date) const;
    // The number of the interval that holds the date (a boundary opens its interval), or 0.
    quint64 interval(const platform::Date& date) const;
    // Boundary k-1 moved into the date's year.
    platform::Date calculateIntervalDate(quint64 k, const platform::Date& date) const;
    platform::Date beginningOfInterval(quint64 k, const platform::Date& date) const;
    // The day before boundary k moved into the date's year (the closing boundary into the next year).
    platform::Date endOfInterval(quint64 k, const platform::Date& date) const;
    // Whole days from boundary k-1 to boundary k, as they stand in the reference year.
    qint64 daysInInterval(quint64 k) const;
    // 1 + whole days from the beginning of the date's interval to the date; 0 outside every interval.
    qint64 dayOfInterval(const platform::Date& date) const;
    // Boundary k-1 moved into the year, plus day - 1 days.
    platform::Date makeDateFromInterval(quint64 k, qint64 day, qint64 year) const;

private:
    platform::Date boundaryInYear(qsizetype index, qint64 year) const;
    bool isInterval(quint64 k) const { return k >= 1 && k < quint64(m_intervals.size()); }

    QList<platform::Date> m_intervals;
};
