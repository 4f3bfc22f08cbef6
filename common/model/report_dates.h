#pragma once
// Dates of report files and report names. The store vendor writes them with
// whatever separator the report kind uses; the first separator found picks the
// fixed format ("/" MM/dd/yyyy, "." dd.MM.yyyy, "-" MM-dd-yyyy, none yyyyMMdd,
// or the same with two-digit years). Reading is strict: the whole text must
// match ("2013-01-15" has a dash, is read as MM-dd-yyyy and gives no date), and
// a four-digit format never takes a two-digit year.
//
// Report files hold thousands of dates, so each thread keeps one formatter per
// format and zone (Gregorian, "en_US_POSIX"), made on its first request.

#include "platform/foundation/date.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/time_zone.h"

#include <QString>

// Midnight of the text's day in the zone (a null zone: the system zone); no date
// for a missing or empty text or one that does not match the chosen format.
platform::Date tvk_dateFromReportString(const QString& text, const platform::TimeZone& zone);
// The same with a two-digit year (MM/dd/yy, dd.MM.yy, MM-dd-yy, yyMMdd); the
// century is ICU's default one (the 80 years before now and 20 after).
platform::Date tvk_dateFromReportStringWithShortYear(const QString& text, const platform::TimeZone& zone);

// The calling thread's formatter for the key in the zone, made with the format on
// the thread's first request for that key and zone (the format of a later request
// under the same key is not used). Kept in the thread's store
// (kxf_threadLocalObjectForKey) until the thread ends; never hand it to another thread.
const platform::DateFormatter& kxw_cachedFormatterWithFormat(const QString& format, const QString& key,
                                                             const platform::TimeZone& zone);
