#pragma once
// How long before or after a reference moment a date lies, in words with the
// unit spelled out ("3 hours ago", "in 2 days", "now"), over ICU's relative
// date-time phrasing in the given locale (none: the user's locale).
//
// The unit is the largest one that fits the elapsed time: under a minute is
// "now"; then whole minutes, hours, days (under 7), weeks (under 30 days),
// months of 30 days (under 365 days) and years of 365 days, truncated towards
// zero. Elapsed time, no calendar: the phrase is the same in every zone.

#include "platform/foundation/date.h"

#include <QString>

namespace platform {

// A null text when either date is missing.
QString relativeTimePhrase(const Date& date, const Date& now, const QString& localeIdentifier = QString());

}  // namespace platform
