#pragma once
// The Gregorian calendar bound to one time zone: the fields of a date, dates made
// of fields, calendar arithmetic and whole-unit differences.
//
// Calendar arithmetic: adding years, months or days changes those fields in the
// calendar's zone and keeps the local time of day, also across a daylight-saving
// change; a day of month that the target month lacks becomes its last day
// (31 January + 1 month = 28/29 February). Hours, minutes and seconds are elapsed
// time (3,600, 60, 1 seconds).
//
// Local times that a zone change skips or repeats (dates made of fields, and the
// kept time of day of calendar arithmetic):
// - skipped (02:30 on a spring-forward day): read with the offset in force before
//   the change, so the result lies the length of the gap later: 03:30 daylight time;
// - repeated (01:30 on a fall-back day): the earlier of the two, daylight time.
//
// A Calendar is a copyable value that keeps its own ICU calendar (cloned on copy).
// It is NOT thread-safe, not even for the const operations (they move the ICU
// calendar); each thread uses its own copy. A moved-from Calendar may only be
// assigned to or destroyed.

#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

#include <QFlags>
#include <QtGlobal>

#include <memory>
#include <optional>

#include <unicode/gregocal.h>

namespace platform {

// Fields of a date (month 1-12, day 1-31, weekday 1 Sunday to 7 Saturday, era 0 BC
// or 1 AD) or, read as an offset or a difference, signed amounts of each unit.
struct DateComponents {
    std::optional<int> era = std::nullopt;
    std::optional<int> year = std::nullopt;
    std::optional<int> month = std::nullopt;
    std::optional<int> day = std::nullopt;
    std::optional<int> hour = std::nullopt;
    std::optional<int> minute = std::nullopt;
    std::optional<int> second = std::nullopt;
    std::optional<int> weekday = std::nullopt;

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

enum class CalendarUnit : unsigned {
    Era = 0x01,
    Year = 0x02,
    Month = 0x04,
    Day = 0x08,
    Hour = 0x10,
    Minute = 0x20,
    Second = 0x40,
    Weekday = 0x80,
};
Q_DECLARE_FLAGS(CalendarUnits, CalendarUnit)
Q_DECLARE_OPERATORS_FOR_FLAGS(CalendarUnits)

class Calendar {
public:
    // The Gregorian calendar in the zone; a null zone means the system zone as it is now.
    explicit Calendar(const TimeZone& zone = TimeZone());
    // The user's current calendar: Gregorian in the system zone, read afresh at each call.
    static Calendar current();
    // The same, kept per thread for hot paths: the system zone is still read at each
    // call, and the calendar is remade when it has changed. The reference stays valid
    // for the thread's lifetime and must not leave the thread.
    static const Calendar& currentOnThisThread();

    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    const TimeZone& timeZone() const { return m_zone; }

    // The date of the fields; missing fields count as their lowest value (era AD,
    // year 1, month 1, day 1, time 00:00:00). Out-of-range values roll over
    // (month 13 is January of the next year). The weekday is not used.
    Date dateFromComponents(const DateComponents& components) const;

    // The asked fields of the date (seconds truncated); empty for no date.
    DateComponents components(CalendarUnits units, const Date& date) const;
    // One field of the date (Era, Year, Month, Day, Hour, Minute, Second, Weekday); 0 for no date.
    int component(CalendarUnit unit, const Date& date) const;

    // The date moved by the offset: years, months and days first (one calendar step,
    // clamping the day of month once), then hours, minutes and seconds as elapsed
    // time. Era and weekday are not used. No date for no date.
    Date dateByAdding(const DateComponents& offset, const Date& date) const;
    // The date moved by n of one unit (Year, Month, Day, Hour, Minute, Second).
    // No date when n does not fit the calendar's range.
    Date dateByAdding(CalendarUnit unit, qint64 n, const Date& date) const;

    // Whole units from `from` to `to`: the largest n for which `from` moved by n units
    // is not later than `to`; when `to` is earlier, minus the largest n for which
    // `from` moved by -n is not earlier than `to`. 0 when either date is missing.
    qint64 difference(CalendarUnit unit, const Date& from, const Date& to) const;
    // The difference in the asked units (Year, Month, Day, Hour, Minute, Second), the
    // larger first, each counted from `from` moved by the larger ones; all fields of
    // one sign. Empty when either date is missing.
    DateComponents componentsBetween(CalendarUnits units, const Date& from, const Date& to) const;

    // Days of the date's month (28-31) and year (365, 366); 0 for no date.
    int daysInMonth(const Date& date) const;
    int daysInYear(const Date& date) const;

private:
    struct Fields;
    Fields readFields(double unixMs) const;
    double wallToUnixMs(int extendedYear, int month0, int day, int millisInDay) const;
    int monthLength(int extendedYear, int month0) const;
    Date addCalendarFields(const Date& date, qint64 years, qint64 months, qint64 days) const;

    TimeZone m_zone;
    std::unique_ptr<icu::GregorianCalendar> m_cal;
};

}  // namespace platform
