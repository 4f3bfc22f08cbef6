/*
 * Converts between dates and text by passing the shorter overloads down to the four-argument ones,
 * which build the formatter. A left-out zone travels as a default TimeZone() and a left-out locale
 * as a null QString.
 */
#include "common/framework/utilities/dates/date_text.h"

#include "common/framework/utilities/formatting/formatters.h"

using platform::Date;
using platform::TimeZone;

Date kxf_dateFromString(const QString& text, const QString& format, const TimeZone& zone, const QString& localeIdentifier) {
    // An empty text or pattern ends here with no date, before a formatter is built.
    if (text.isEmpty() || format.isEmpty()) return Date();
    return kxf_dateFormatterWithFormat(format, zone, localeIdentifier).dateFromString(text);
}

Date kxf_dateFromString(const QString& text, const QString& format, const TimeZone& zone) {
    return kxf_dateFromString(text, format, zone, QString());
}

Date kxf_dateFromString(const QString& text, const QString& format) {
    return kxf_dateFromString(text, format, TimeZone(), QString());
}

QString kxf_toStringWithFormat(const Date& date, const QString& format, const TimeZone& zone, const QString& localeIdentifier) {
    // Only the date is checked here, so an empty format still reaches the formatter.
    if (date.isNull()) return QString();
    return kxf_dateFormatterWithFormat(format, zone, localeIdentifier).stringFromDate(date);
}

QString kxf_toStringWithFormat(const Date& date, const QString& format, const TimeZone& zone) {
    return kxf_toStringWithFormat(date, format, zone, QString());
}

QString kxf_toStringWithFormat(const Date& date, const QString& format) {
    return kxf_toStringWithFormat(date, format, TimeZone(), QString());
}

// The quotes make T a literal letter instead of a pattern field.
QString kxf_toString(const Date& date) { return kxf_toStringWithFormat(date, QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZZ")); }
