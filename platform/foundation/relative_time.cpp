/*
 * Turns the signed seconds between two dates into an ICU phrase, the magnitude picking the unit
 * and the sign picking past or future, with a null text when a date is missing or ICU fails.
 */
#include "platform/foundation/relative_time.h"

#include "platform/foundation/date_formatter.h"  // icuLocaleForIdentifier
#include "platform/foundation/icu_text.h"

#include <unicode/reldatefmt.h>

#include <cmath>

namespace platform {

QString relativeTimePhrase(const Date& date, const Date& now, const QString& localeIdentifier) {
    if (date.isNull() || now.isNull()) return QString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::RelativeDateTimeFormatter formatter(icuLocaleForIdentifier(localeIdentifier), nullptr, UDAT_STYLE_LONG,
                                                   UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return QString();

    const double seconds = date.secondsSince(now);  // negative: in the past
    const double magnitude = std::fabs(seconds);
    constexpr double minute = 60, hour = 3600, day = 86400;
    icu::UnicodeString out;
    if (!(magnitude >= minute)) {  // also NaN
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, out, status);
        return U_SUCCESS(status) ? fromIcuString(out) : QString();
    }
    struct Step {
        double limit;
        double size;
        URelativeDateTimeUnit unit;
    };
    // Order matters: the first limit above the magnitude wins. Each size equals the limit before
    // it, so the count is at least 1.
    static constexpr Step steps[] = {
        {hour, minute, UDAT_REL_UNIT_MINUTE},       {day, hour, UDAT_REL_UNIT_HOUR},
        {7 * day, day, UDAT_REL_UNIT_DAY},          {30 * day, 7 * day, UDAT_REL_UNIT_WEEK},
        {365 * day, 30 * day, UDAT_REL_UNIT_MONTH}, {INFINITY, 365 * day, UDAT_REL_UNIT_YEAR},
    };
    for (const Step& step : steps) {
        if (magnitude < step.limit) {
            // The sign goes back on after truncating: -7300 s gives 7300 / 3600 = 2.03, so -2, "2
            // hours ago". formatNumeric keeps the number, "1 day ago" where format could say
            // "yesterday".
            const double count = std::trunc(magnitude / step.size);
            formatter.formatNumeric(seconds < 0 ? -count : count, step.unit, out, status);
            break;
        }
    }
    return U_SUCCESS(status) ? fromIcuString(out) : QString();
}

}  // namespace platform
