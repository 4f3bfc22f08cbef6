#pragma once
// Dates of the Analysis tests, made and written out in the Pacific calendar the tab
// bounds its ranges in.
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "platform/foundation/date.h"

#include <cstdio>
#include <string>

namespace analysis_test {

inline platform::Date pacific(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    platform::DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return tvk_pacificUSCalendar().dateFromComponents(c);
}

// "YYYY-MM-DD hh:mm:ss", or "none".
inline std::string text(const platform::Date& date) {
    if (!date) return "none";
    const auto c = tvk_pacificUSCalendar().components(platform::CalendarUnit::Year | platform::CalendarUnit::Month |
                                                          platform::CalendarUnit::Day | platform::CalendarUnit::Hour |
                                                          platform::CalendarUnit::Minute | platform::CalendarUnit::Second,
                                                      date);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", *c.year, *c.month, *c.day, *c.hour, *c.minute,
                  *c.second);
    return buffer;
}

}  // namespace analysis_test
