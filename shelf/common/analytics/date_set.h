#pragma once
// A set of days, each held as the seconds since 1970 of the moment that stands for
// it (a range's start time plus whole 24-hour steps), with set arithmetic on day
// ranges. Membership is exact: a date belongs only when its seconds equal a stored
// value. Not used by the screens; a utility of the analytics.

#include "platform/foundation/date.h"

#include <QList>
#include <QSet>

class DateSet {
public:
    DateSet() = default;
    DateSet(const platform::Date& start, const platform::Date& end);

    static DateSet dateSetWithStartDate(const platform::Date& start, const platform::Date& end) { return {start, end}; }
    static DateSet dateSetWithStartDateTimestamp(double start, double end);

    // The start's seconds and, for each whole day from start to end (current
    // calendar), the start's seconds plus that many times 86400. Only the start
    // when both are the same date, no whole day lies between them, or the end is
    // earlier.
    static QSet<double> datesBetweenStartDate(const platform::Date& start, const platform::Date& end);

    void addDate(const platform::Date& date);
    void subtractDateSet(const DateSet& other);
    void subtractDateSets(const QList<DateSet>& others);
    DateSet dateSetByAddingDateSet(const DateSet& other) const;
    bool containsDate(const platform::Date& date) const;
    bool isSubsetOfDateSet(const DateSet& other) const;
    qsizetype daysInSet() const { return m_timestamps.size(); }
    // Ascending.
    QList<platform::Date> dates() const;
    // The first and last of dates(); 1 January 1970 for an empty set.
    platform::Date startDate() const;
    platform::Date endDate() const;

    const QSet<double>& dateTimestamps() const { return m_timestamps; }
    void setDateTimestamps(QSet<double> timestamps) { m_timestamps = std::move(timestamps); }

private:
    QSet<double> m_timestamps;
};
