/*
 * Does date arithmetic in one time zone on top of an ICU Gregorian calendar. Years, months and
 * days move the wall clock date and keep the time of day, while hours, minutes and seconds are
 * plain elapsed time. Moves go through addCalendarFields(), and differences search for the count
 * whose move lands on or just short of the target, so the two agree. Even const methods load a
 * time into the shared ICU object, so one Calendar must not be used by two threads at once.
 */
#include "platform/foundation/calendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Beyond these the ICU calendar pins its range; treat such results as no date.
constexpr qint64 kMaxYear = 5'000'000;
constexpr qint64 kMaxDays = kMaxYear * 366;

constexpr double kMillisPerSecond = 1000.0;

double toMs(const Date& d) { return d.unixMilliseconds(); }

// The largest n >= 0 for which moved(n) (moved(-n) when `to` is earlier) does not pass
// `to`, signed by the direction. `estimate` is a near guess from the fields; moved()
// is non-decreasing in n, so a walk of a step or two from the guess finds it.
template <typename Moved>
qint64 searchCount(const Date& from, const Date& to, qint64 estimate, Moved moved) {
    const bool forward = !(to < from);
    // A null date, the answer for a move out of range, does not fit, which also ends the upward
    // walk at the limit.
    auto fits = [&](qint64 n) {
        const Date d = moved(forward ? n : -n);
        return !d.isNull() && (forward ? !(to < d) : !(d < to));
    };
    // From 31 January to 1 March 2023 the month guess is 2. That gives 31 March, which is too
    // late, so n drops to 1, which is 28 February. A guess pointing against the direction starts
    // at 0.
    qint64 n = std::max<qint64>(0, forward ? estimate : -estimate);
    while (n > 0 && !fits(n)) --n;
    while (fits(n + 1)) ++n;
    return forward ? n : -n;
}

int saturated(qint64 n) { return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())); }

// Truncates toward zero, so 90 minutes backwards are -1 hour, not -2.
qint64 elapsedUnits(const Date& from, const Date& to, double unitSeconds) {
    return qint64(std::trunc(to.secondsSince(from) / unitSeconds));
}

}  // namespace

// The extended year runs through zero (1 BC is 0, 2 BC is -1), so years can be added across the
// era change without handling the era.
struct Calendar::Fields {
    int extendedYear = 0;
    int month0 = 0;  // 0 = January
    int day = 1;
    int millisInDay = 0;
    int julianDay = 0;
    double subMillisecond = 0.0;  // below ICU's millisecond fields
};

Calendar::Calendar(const TimeZone& zone) : m_zone(zone.isNull() ? TimeZone::system() : zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU calendar adopts the zone, hence the release().
    m_cal = std::make_unique<icu::GregorianCalendar>(m_zone.makeIcuZone().release(), icu::Locale("en_US"), status);
    // Lenient mode is needed by addCalendarFields(), which hands over day numbers beyond the
    // month's end and lets ICU carry them on.
    m_cal->setLenient(true);
    m_cal->setFirstDayOfWeek(UCAL_SUNDAY);
    m_cal->setMinimalDaysInFirstWeek(1);
    // Where clocks jump from 2:00 to 3:00, a wall time of 2:30 becomes 3:30. A time that occurs
    // twice means its first occurrence.
    m_cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    m_cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
}

Calendar Calendar::current() { return currentOnThisThread(); }

// Keeps one calendar per thread and rebuilds it when the system zone has changed. The rebuild
// destroys the old calendar in place, so callers should not hold the reference across calls.
const Calendar& Calendar::currentOnThisThread() {
    thread_local std::optional<Calendar> cached;
    TimeZone zone = TimeZone::system();
    if (!cached || !(cached->m_zone == zone)) cached.emplace(zone);
    return *cached;
}

// Clones the ICU object, so that copies never share its changing state.
Calendar::Calendar(const Calendar& other) : m_zone(other.m_zone), m_cal(other.m_cal ? other.m_cal->clone() : nullptr) {}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) {
        m_zone = other.m_zone;
        m_cal.reset(other.m_cal ? other.m_cal->clone() : nullptr);
    }
    return *this;
}

// A moved-from calendar has no ICU object left; it may be copied, assigned to or destroyed, but
// not asked for dates.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

Calendar::Fields Calendar::readFields(double unixMs) const {
    UErrorCode status = U_ZERO_ERROR;
    // Rounding down keeps the remainder at or above zero before 1970 as well: -0.5 splits into -1
    // and 0.5.
    const double whole = std::floor(unixMs);
    m_cal->setTime(whole, status);
    Fields f;
    f.extendedYear = m_cal->get(UCAL_EXTENDED_YEAR, status);
    f.month0 = m_cal->get(UCAL_MONTH, status);
    f.day = m_cal->get(UCAL_DATE, status);
    f.millisInDay = m_cal->get(UCAL_MILLISECONDS_IN_DAY, status);
    f.julianDay = m_cal->get(UCAL_JULIAN_DAY, status);
    f.subMillisecond = unixMs - whole;
    return f;
}

double Calendar::wallToUnixMs(int extendedYear, int month0, int day, int millisInDay) const {
    // Without clearing, fields left by an earlier call could take part in working out the time.
    m_cal->clear();
    m_cal->set(UCAL_EXTENDED_YEAR, extendedYear);
    m_cal->set(UCAL_MONTH, month0);
    m_cal->set(UCAL_DATE, day);
    m_cal->set(UCAL_MILLISECONDS_IN_DAY, millisInDay);
    UErrorCode status = U_ZERO_ERROR;
    const double ms = m_cal->getTime(status);
    // NaN marks a failure; addCalendarFields() turns it into a null date.
    return U_SUCCESS(status) ? ms : std::numeric_limits<double>::quiet_NaN();
}

// The month must lie within 0 to 11, as it indexes the table; addCalendarFields() normalises it
// first.
int Calendar::monthLength(int extendedYear, int month0) const {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month0 == 1) return m_cal->isLeapYear(extendedYear) ? 29 : 28;
    return kDays[month0];
}

// Unset fields fall back to the first moment of year 1 AD, and the weekday is not used. Values out
// of range roll on: month 14 is February of the following year.
Date Calendar::dateFromComponents(const DateComponents& c) const {
    m_cal->clear();
    m_cal->set(UCAL_ERA, c.era.value_or(1));
    m_cal->set(UCAL_YEAR, c.year.value_or(1));
    m_cal->set(UCAL_MONTH, c.month.value_or(1) - 1);
    m_cal->set(UCAL_DATE, c.day.value_or(1));
    m_cal->set(UCAL_HOUR_OF_DAY, c.hour.value_or(0));
    m_cal->set(UCAL_MINUTE, c.minute.value_or(0));
    m_cal->set(UCAL_SECOND, c.second.value_or(0));
    m_cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const double ms = m_cal->getTime(status);
    return U_SUCCESS(status) ? Date::fromUnixMilliseconds(ms) : Date();
}

// The year is the year within its era, unlike the extended year in Fields, so 2 BC reads as year 2
// with era 0. Months are shifted to start at 1, and weekdays count from Sunday as 1. If ICU
// reports an error, all fields stay unset.
DateComponents Calendar::components(CalendarUnits units, const Date& date) const {
    DateComponents c;
    if (date.isNull()) return c;
    UErrorCode status = U_ZERO_ERROR;
    m_cal->setTime(std::floor(toMs(date)), status);
    auto read = [&](CalendarUnit unit, UCalendarDateFields field, std::optional<int>& out, int shift = 0) {
        if (units.testFlag(unit)) out = m_cal->get(field, status) + shift;
    };
    read(CalendarUnit::Era, UCAL_ERA, c.era);
    read(CalendarUnit::Year, UCAL_YEAR, c.year);
    read(CalendarUnit::Month, UCAL_MONTH, c.month, 1);
    read(CalendarUnit::Day, UCAL_DATE, c.day);
    read(CalendarUnit::Hour, UCAL_HOUR_OF_DAY, c.hour);
    read(CalendarUnit::Minute, UCAL_MINUTE, c.minute);
    read(CalendarUnit::Second, UCAL_SECOND, c.second);
    read(CalendarUnit::Weekday, UCAL_DAY_OF_WEEK, c.weekday);
    return U_SUCCESS(status) ? c : DateComponents();
}

// One requested unit sets at most one field, so the first one found is the answer. A null date
// gives 0.
int Calendar::component(CalendarUnit unit, const Date& date) const {
    const DateComponents c = components(unit, date);
    for (const auto& field : {c.era, c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday})
        if (field) return *field;
    return 0;
}

Date Calendar::addCalendarFields(const Date& date, qint64 years, qint64 months, qint64 days) const {
    if (date.isNull()) return Date();
    auto within = [](qint64 n, qint64 limit) { return n >= -limit && n <= limit; };
    // Checked before the multiplication below, so that it cannot overflow. The day limit of
    // 1,830,000,000 plus a day of the month also still fits the int passed on later.
    if (!within(years, kMaxYear) || !within(months, kMaxYear * 12) || !within(days, kMaxDays)) return Date();
    const Fields f = readFields(toMs(date));
    const qint64 totalMonths = qint64(f.extendedYear) * 12 + f.month0 + years * 12 + months;
    qint64 year = totalMonths / 12;
    qint64 month0 = totalMonths % 12;
    // C++ division rounds toward zero. February of year 0 less three months is -2 in total, giving
    // year 0 and month -2; the correction makes it month 10 (November) of year -1.
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    if (!within(year, kMaxYear)) return Date();
    // Clamp the day to the target month first, then move by whole days: the time of
    // day is resolved once, at the end.
    const int day = std::min(f.day, monthLength(int(year), int(month0)));
    const double ms = wallToUnixMs(int(year), int(month0), int(day + days), f.millisInDay);
    if (std::isnan(ms)) return Date();
    return Date::fromUnixMilliseconds(ms + f.subMillisecond);
}

// Date fields move first and elapsed time follows. From noon on the day before clocks go forward
// an hour, one day and two hours lead to 14:00 the next day, although just 25 hours have passed.
Date Calendar::dateByAdding(const DateComponents& offset, const Date& date) const {
    if (date.isNull()) return Date();
    Date moved = date;
    if (offset.year || offset.month || offset.day)
        moved = addCalendarFields(date, offset.year.value_or(0), offset.month.value_or(0), offset.day.value_or(0));
    const double elapsed = offset.hour.value_or(0) * 3600.0 + offset.minute.value_or(0) * 60.0 + offset.second.value_or(0);
    return elapsed != 0.0 ? moved.addingSeconds(elapsed) : moved;
}

// A day here is a calendar day, so around a clock change it can differ from 24 times the hour
// unit. Units without a case leave the date unchanged.
Date Calendar::dateByAdding(CalendarUnit unit, qint64 n, const Date& date) const {
    switch (unit) {
        case CalendarUnit::Year:
            return addCalendarFields(date, n, 0, 0);
        case CalendarUnit::Month:
            return addCalendarFields(date, 0, n, 0);
        case CalendarUnit::Day:
            return addCalendarFields(date, 0, 0, n);
        case CalendarUnit::Hour:
            return date.addingSeconds(double(n) * 3600.0);
        case CalendarUnit::Minute:
            return date.addingSeconds(double(n) * 60.0);
        case CalendarUnit::Second:
            return date.addingSeconds(double(n));
        default:
            return date;
    }
}

qint64 Calendar::difference(CalendarUnit unit, const Date& from, const Date& to) const {
    if (from.isNull() || to.isNull()) return 0;
    switch (unit) {
        case CalendarUnit::Year:
        case CalendarUnit::Month:
        case CalendarUnit::Day: {
            // One unit is requested, so a single field is set and the chain below picks it.
            // Calendar counts pass through int and saturate there; the elapsed ones below do not.
            const DateComponents d = componentsBetween(unit, from, to);
            return d.year ? *d.year : d.month ? *d.month : d.day.value_or(0);
        }
        case CalendarUnit::Hour:
            return elapsedUnits(from, to, 3600.0);
        case CalendarUnit::Minute:
            return elapsedUnits(from, to, 60.0);
        case CalendarUnit::Second:
            return elapsedUnits(from, to, 1.0);
        default:
            return 0;
    }
}

// 31 January to 1 March 2023 in months and days: one month reaches 28 February, and one month and
// one day reaches 1 March, so the answer is 1 and 1. Each guess is taken from the base already
// moved by the larger units, which keeps the search short. When the target is earlier, the counts
// come out negative or zero.
DateComponents Calendar::componentsBetween(CalendarUnits units, const Date& from, const Date& to) const {
    DateComponents out;
    if (from.isNull() || to.isNull()) return out;
    const Fields target = readFields(toMs(to));
    qint64 years = 0, months = 0, days = 0;
    Date base = from;
    // Each unit counts from `from` moved by the larger units as one offset, so that
    // `from` moved by the whole answer lands on `to` (or just short of it).
    if (units.testFlag(CalendarUnit::Year)) {
        const Fields f = readFields(toMs(base));
        years = searchCount(from, to, qint64(target.extendedYear) - f.extendedYear,
                            [&](qint64 n) { return addCalendarFields(from, n, 0, 0); });
        out.year = saturated(years);
        // The base is moved on just when a smaller unit is going to read it.
        if (units & (CalendarUnit::Month | CalendarUnit::Day | CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second))
            base = addCalendarFields(from, years, 0, 0);
    }
    if (units.testFlag(CalendarUnit::Month)) {
        const Fields f = readFields(toMs(base));
        const qint64 guess = (qint64(target.extendedYear) - f.extendedYear) * 12 + target.month0 - f.month0;
        months = searchCount(from, to, guess, [&](qint64 n) { return addCalendarFields(from, years, n, 0); });
        out.month = saturated(months);
        if (units & (CalendarUnit::Day | CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second))
            base = addCalendarFields(from, years, months, 0);
    }
    if (units.testFlag(CalendarUnit::Day)) {
        const Fields f = readFields(toMs(base));
        days = searchCount(from, to, qint64(target.julianDay) - f.julianDay,
                           [&](qint64 n) { return addCalendarFields(from, years, months, n); });
        out.day = saturated(days);
        if (units & (CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second))
            base = addCalendarFields(from, years, months, days);
    }
    if (!(units & (CalendarUnit::Hour | CalendarUnit::Minute | CalendarUnit::Second))) return out;
    double rest = to.secondsSince(base);
    // Each call removes what it has counted, so the larger units must go first. 5400 seconds give
    // 1 hour and 30 minutes, or 90 minutes when hours are not requested, because a skipped unit
    // leaves the rest untouched.
    auto take = [&](CalendarUnit unit, double unitSeconds, std::optional<int>& field) {
        if (!units.testFlag(unit)) return;
        const double n = std::trunc(rest / unitSeconds);
        field = saturated(qint64(n));
        rest -= n * unitSeconds;
    };
    take(CalendarUnit::Hour, 3600.0, out.hour);
    take(CalendarUnit::Minute, 60.0, out.minute);
    take(CalendarUnit::Second, 1.0, out.second);
    return out;
}

int Calendar::daysInMonth(const Date& date) const {
    if (date.isNull()) return 0;
    const Fields f = readFields(toMs(date));
    return monthLength(f.extendedYear, f.month0);
}

int Calendar::daysInYear(const Date& date) const {
    if (date.isNull()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    m_cal->setTime(std::floor(toMs(date)), status);
    const int year = m_cal->get(UCAL_EXTENDED_YEAR, status);
    // The leap year rule alone would say 365, but this year lost ten days in October, so ICU is
    // asked for its real length.
    if (year == 1582) return m_cal->getActualMaximum(UCAL_DAY_OF_YEAR, status);  // Julian to Gregorian
    return m_cal->isLeapYear(year) ? 366 : 365;
}

}  // namespace platform
