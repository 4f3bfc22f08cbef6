/*
 * Holds days as exact seconds in a hash set, so union, difference and subset tests are plain set
 * operations, and order is worked out only when dates, startDate or endDate is called. Ranges
 * share days only when their starts lie a whole multiple of 86400 seconds apart.
 */
#include "shelf/common/analytics/date_set.h"

#include "common/framework/utilities/dates/date_extensions.h"

#include <algorithm>

using platform::Date;

namespace {
constexpr double kDay = 86400.0;
}

DateSet::DateSet(const Date& start, const Date& end) : m_timestamps(datesBetweenStartDate(start, end)) {}

DateSet DateSet::dateSetWithStartDateTimestamp(double start, double end) {
    return DateSet(Date::fromUnixSeconds(start), Date::fromUnixSeconds(end));
}

QSet<double> DateSet::datesBetweenStartDate(const Date& start, const Date& end) {
    QSet<double> out;
    if (start.isNull()) return out;
    const double first = start.unixSeconds();
    out.insert(first);
    if (end.isNull() || start == end) return out;
    const qint64 count = kxf_daysTo(start, end);
    // Each value is computed from first, not from the one before: a start at 0 and a count of 2
    // give 0, 86400 and 172800.
    for (qint64 i = 1; i <= count; ++i) out.insert(first + double(i) * kDay);
    return out;
}

void DateSet::addDate(const Date& date) {
    if (!date.isNull()) m_timestamps.insert(date.unixSeconds());
}

void DateSet::subtractDateSet(const DateSet& other) { m_timestamps.subtract(other.m_timestamps); }

void DateSet::subtractDateSets(const QList<DateSet>& others) {
    for (const DateSet& other : others) subtractDateSet(other);
}

// Leaves both operands as they are, unlike subtractDateSet, which changes this set.
DateSet DateSet::dateSetByAddingDateSet(const DateSet& other) const {
    DateSet out;
    out.m_timestamps = m_timestamps;
    out.m_timestamps.unite(other.m_timestamps);
    return out;
}

bool DateSet::containsDate(const Date& date) const { return !date.isNull() && m_timestamps.contains(date.unixSeconds()); }

bool DateSet::isSubsetOfDateSet(const DateSet& other) const {
    // An empty set counts as a subset of any other, since all_of is true without elements.
    return std::all_of(m_timestamps.cbegin(), m_timestamps.cend(), [&](double t) { return other.m_timestamps.contains(t); });
}

QList<Date> DateSet::dates() const {
    QList<double> sorted(m_timestamps.cbegin(), m_timestamps.cend());
    std::sort(sorted.begin(), sorted.end());
    QList<Date> out;
    out.reserve(sorted.size());
    for (double t : sorted) out << Date::fromUnixSeconds(t);
    return out;
}

Date DateSet::startDate() const {
    // The same answer as for a set holding only that moment; daysInSet tells the two apart.
    if (m_timestamps.isEmpty()) return Date::fromUnixSeconds(0);
    return Date::fromUnixSeconds(*std::min_element(m_timestamps.cbegin(), m_timestamps.cend()));
}

Date DateSet::endDate() const {
    if (m_timestamps.isEmpty()) return Date::fromUnixSeconds(0);
    return Date::fromUnixSeconds(*std::max_element(m_timestamps.cbegin(), m_timestamps.cend()));
}
