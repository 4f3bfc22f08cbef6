#pragma once
// Pacific calendars and time zones, day bounds, and date series with gap filling.
//
// The store vendor dates everything in US Pacific time, so stored days, weeks,
// months and years are periods of a Pacific calendar. Each call makes a new
// calendar; hold it and reuse it (one per thread, see platform::Calendar).
//
// Series: the start date, then the start moved by 1, 2, ... steps (each element
// computed from the start, never from the previous one) while not later than the
// end. A missing start or end gives no series (std::nullopt), distinct from an
// empty one (start later than end).

#include "platform/foundation/calendar.h"
#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

platform::TimeZone tvk_pacificUSTimeZone();  // "US/Pacific"
platform::TimeZone tvk_losAngelesTimeZone();  // "America/Los_Angeles"
platform::Calendar tvk_pacificUSCalendar();  // Gregorian in "US/Pacific"
platform::Calendar tvk_losAngelesCalendar();  // Gregorian in "America/Los_Angeles"

// Midnight that opens the date's day in the calendar.
platform::Date tvk_dateForStartOfDayWithDate(const platform::Calendar& calendar, const platform::Date& date);
// 23:59:59 of the date's day: the next day's start minus one second (also on 23- and 25-hour days).
platform::Date tvk_dateForEndOfDayWithDate(const platform::Calendar& calendar, const platform::Date& date);

using DateSeries = std::optional<QList<platform::Date>>;

DateSeries tvk_arrayOfHoursWithStartDate(const platform::Calendar& calendar, const platform::Date& start,
                                         const platform::Date& end);  // steps of 3,600 s
DateSeries tvk_arrayOfDatesWithStartDate(const platform::Calendar& calendar, const platform::Date& start,
                                         const platform::Date& end);  // calendar days
DateSeries tvk_arrayOfWeeksWithStartDate(const platform::Calendar& calendar, const platform::Date& start,
                                         const platform::Date& end);  // 7 calendar days
DateSeries tvk_arrayOfMonthsWithStartDate(const platform::Calendar& calendar, const platform::Date& start,
                                          const platform::Date& end);
DateSeries tvk_arrayOfYearsWithStartDate(const platform::Calendar& calendar, const platform::Date& start,
                                         const platform::Date& end);
// The daily series as a set.
std::optional<QSet<platform::Date>> tvk_setOfDatesWithStartDate(const platform::Calendar& calendar, const platform::Date& start,
                                                                const platform::Date& end);
// The general form: `nextOffset` is asked after each element for the offset of the next
// one from the start (it keeps its own step count). The series ends at the first
// candidate later than the end, and also at one that does not move past the previous
// element (a step that never advances would never end). No series without a block.
DateSeries arrayOfDatesFromStartDate(const platform::Calendar& calendar, const platform::Date& start, const platform::Date& end,
                                     const std::function<platform::DateComponents()>& nextOffset);

// Gap filling: for every date of the series, stores `value` under it unless the map
// already holds that key; existing entries are never replaced. Keys match only as the
// very same instants, so callers key their maps by dates made with the same calendar
// and bounds. Works with QHash, QMap, std::unordered_map and std::map keyed by Date.
namespace calendar_extensions_detail {

template <typename Map>
void fillMissing(Map& map, const DateSeries& series, const typename Map::mapped_type& value) {
    if (!series) return;
    for (const platform::Date& date : *series) {
        if constexpr (requires { map.try_emplace(date, value); }) {
            map.try_emplace(date, value);
        } else if (!map.contains(date)) {
            map.insert(date, value);
        }
    }
}

}  // namespace calendar_extensions_detail

template <typename Map>
void tvk_fillEmptyHoursFromCalendar(Map& map, const platform::Calendar& calendar, const platform::Date& start,
                                    const platform::Date& end, const typename Map::mapped_type& value) {
    calendar_extensions_detail::fillMissing(map, tvk_arrayOfHoursWithStartDate(calendar, start, end), value);
}

template <typename Map>
void tvk_fillEmptyDatesFromCalendar(Map& map, const platform::Calendar& calendar, const platform::Date& start,
                                    const platform::Date& end, const typename Map::mapped_type& value) {
    calendar_extensions_detail::fillMissing(map, tvk_arrayOfDatesWithStartDate(calendar, start, end), value);
}

template <typename Map>
void tvk_fillEmptyWeeksFromCalendar(Map& map, const platform::Calendar& calendar, const platform::Date& start,
                                    const platform::Date& end, const typename Map::mapped_type& value) {
    calendar_extensions_detail::fillMissing(map, tvk_arrayOfWeeksWithStartDate(calendar, start, end), value);
}

template <typename Map>
void tvk_fillEmptyMonthsFromCalendar(Map& map, const platform::Calendar& calendar, const platform::Date& start,
                                     const platform::Date& end, const typename Map::mapped_type& value) {
    calendar_extensions_detail::fillMissing(map, tvk_arrayOfMonthsWithStartDate(calendar, start, end), value);
}

template <typename Map>
void tvk_fillEmptyYearsFromCalendar(Map& map, const platform::Calendar& calendar, const platform::Date& start,
                                    const platform::Date& end, const typename Map::mapped_type& value) {
    calendar_extensions_detail::fillMissing(map, tvk_arrayOfYearsWithStartDate(calendar, start, end), value);
}
