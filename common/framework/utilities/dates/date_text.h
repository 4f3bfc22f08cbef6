#pragma once
// Dates read from and written to text in a fixed pattern, each call with a new
// formatter (kxf_dateFormatterWithFormat): Gregorian calendar, the given locale
// or "en_US_POSIX", the given zone or the system zone. Reading is strict: no
// date unless the whole text matches.

#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

#include <QString>

platform::Date kxf_dateFromString(const QString& text, const QString& format, const platform::TimeZone& zone,
                                  const QString& localeIdentifier);
platform::Date kxf_dateFromString(const QString& text, const QString& format, const platform::TimeZone& zone);
platform::Date kxf_dateFromString(const QString& text, const QString& format);

// A null text for no date.
QString kxf_toStringWithFormat(const platform::Date& date, const QString& format, const platform::TimeZone& zone,
                               const QString& localeIdentifier);
QString kxf_toStringWithFormat(const platform::Date& date, const QString& format, const platform::TimeZone& zone);
QString kxf_toStringWithFormat(const platform::Date& date, const QString& format);
// "yyyy-MM-dd'T'HH:mm:ssZZ" in the system zone ("2013-01-15T09:30:00-0800").
QString kxf_toString(const platform::Date& date);
