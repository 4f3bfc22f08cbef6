#include "common/model/report_dates.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/framework/utilities/threads/thread_local_cache.h"

#include <iterator>
#include <optional>

using platform::Date;
using platform::DateFormatter;
using platform::TimeZone;

namespace {

struct ReportFormat {
    const char16_t* format;
    const char16_t* key;
};

// Tested in this order; the last one is for texts without a separator.
constexpr char16_t kSeparators[] = {u'/', u'.', u'-'};
constexpr ReportFormat kLongYearFormats[] = {
    {u"MM/dd/yyyy", u"KXDateFromString1"},
    {u"dd.MM.yyyy", u"KXDateFromString2"},
    {u"MM-dd-yyyy", u"KXDateFromString3"},
    {u"yyyyMMdd", u"KXDateFromString4"},
};
constexpr ReportFormat kShortYearFormats[] = {
    {u"MM/dd/yy", u"DateFromStringWithShortYear1"},
    {u"dd.MM.yy", u"DateFromStringWithShortYear2"},
    {u"MM-dd-yy", u"DateFromStringWithShortYear3"},
    {u"yyMMdd", u"DateFromStringWithShortYear4"},
};

const ReportFormat& formatForText(const QString& text, const ReportFormat (&formats)[4]) {
    for (size_t i = 0; i < std::size(kSeparators); ++i) {
        if (text.contains(QChar(kSeparators[i]))) return formats[i];
    }
    return formats[3];
}

Date dateFromReportString(const QString& text, const TimeZone& zone, const ReportFormat (&formats)[4]) {
    if (text.isEmpty()) return Date();
    const ReportFormat& chosen = formatForText(text, formats);
    return kxw_cachedFormatterWithFormat(QString::fromUtf16(chosen.format), QString::fromUtf16(chosen.key), zone)
        .dateFromString(text);
}

}  // namespace

Date tvk_dateFromReportString(const QString& text, const TimeZone& zone) {
    return dateFromReportString(text, zone, kLongYearFormats);
}

Date tvk_dateFromReportStringWithShortYear(const QString& text, const TimeZone& zone) {
    return dateFromReportString(text, zone, kShortYearFormats);
}

const DateFormatter& kxw_cachedFormatterWithFormat(const QString& format, const QString& key, const TimeZone& zone) {
    // A formatter's zone is fixed when it is made, so the thread keeps one per zone
    // under the key. A null zone is resolved now, so a later change of the system
    // zone is not answered by a formatter made for the old one.
    const TimeZone resolved = zone.isNull() ? TimeZone::system() : zone;
    const QString storeKey = key + QLatin1Char('\x1f') + resolved.identifier();
    const auto make = [&] { return kxf_dateFormatterWithFormat(format, resolved, kxf_enPosixLocale()); };
    if (const DateFormatter* cached = kxf_threadLocalObjectForKey<DateFormatter>(storeKey, make)) return *cached;
    // Only when other code keeps something else under the same key: a formatter of
    // this thread's own, replaced at the next such call.
    thread_local std::optional<DateFormatter> spare;
    spare = make();
    return *spare;
}
