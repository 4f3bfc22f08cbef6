/*
 * Looks up the fiscal year and fiscal period that hold a date. The JSON resource is parsed once
 * into a process-wide object, from which a second static list keeps one start and end per year. A
 * date is matched against that list to get a year name, and the name then selects a shared
 * calendar object, created on first demand. That object turns its JSON periods into date pairs the
 * first time they are asked for. Year and period lookups use the same range test, so both treat
 * the last second of a day alike.
 */
#include "common/finance/fiscal_calendar.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/dates/date_text.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/calendar.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtDebug>

using platform::Calendar;
using platform::Date;

namespace {

// From the start through the whole last second of the end (23:59:59): an instant
// such as 23:59:59.5 still belongs to the day, not to a gap between two periods.
bool inRange(const Date& date, const Date& start, const Date& end) {
    // A null date or bound matches nothing, so the comparisons below work on real dates only.
    if (date.isNull() || start.isNull() || end.isNull()) return false;
    // With an end of 23:59:59 on 30 March, the limit is 31 March 00:00:00, itself excluded. A
    // period starting on 31 March takes over at exactly that instant.
    return !(date < start) && date < end.addingSeconds(1);
}

const QString kResourceName = QStringLiteral("FiscalCalendars.json");

// Midnight of a "yyyy/MM/dd" day in Los Angeles; no date for any other text.
Date dayOfText(const QJsonValue& value) {
    // A missing key arrives as an undefined value, which is not a string either, so it ends up as
    // a null date too.
    if (!value.isString()) return Date();
    return kxf_dateFromString(value.toString(), QStringLiteral("yyyy/MM/dd"), tvk_losAngelesTimeZone());
}

Date startOfDay(const QJsonValue& value, const Calendar& calendar) {
    return kxf_startOfDayWithCalendar(dayOfText(value), calendar);
}

Date endOfDay(const QJsonValue& value, const Calendar& calendar) { return kxf_endOfDayWithCalendar(dayOfText(value), calendar); }

// Start and end are inclusive day bounds, the end being the last whole second of its day; compare
// them through inRange.
struct FiscalYearRange {
    QString name;
    Date start;
    Date end;
};

// The bounds of every year, read once: the start of its first period and the end
// of its last. A year whose bounds cannot be read holds no date.
const QList<FiscalYearRange>& fiscalYearRanges() {
    // The lambda runs once, under the language's guard for function-local statics, so the list can
    // be read from several threads without a lock.
    static const QList<FiscalYearRange> ranges = [] {
        QList<FiscalYearRange> out;
        const std::optional<QJsonObject>& data = TVKFiscalCalendar::calendarData();
        // Without data the list stays empty for the life of the process, and every year lookup
        // then finds nothing.
        if (!data) return out;
        const Calendar calendar = tvk_losAngelesCalendar();
        for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
            const QJsonArray periods = it.value().toArray();
            // A value that is not an array converts to an empty one and is skipped here as well,
            // which keeps first() and last() below valid.
            if (periods.isEmpty()) continue;
            // The bounds come from the first and last entries by position, without sorting, so the
            // resource must list a year's periods in date order.
            FiscalYearRange range{it.key(), startOfDay(periods.first().toObject().value(QLatin1String("start")), calendar),
                                  endOfDay(periods.last().toObject().value(QLatin1String("end")), calendar)};
            if (range.start.isNull() || range.end.isNull()) continue;
            out.append(range);
        }
        return out;
    }();
    return ranges;
}

}  // namespace

// --- TVKFiscalPeriod ---

TVKFiscalPeriod::TVKFiscalPeriod(const Date& startDate, const Date& endDate) : m_startDate(startDate), m_endDate(endDate) {}

bool TVKFiscalPeriod::containsDate(const Date& date) const { return inRange(date, m_startDate, m_endDate); }

// The literal Z in the format is the zone offset field, and the fixed POSIX locale keeps the text
// the same under any user setting.
QString TVKFiscalPeriod::description() const {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss Z");
    const platform::TimeZone utc = platform::TimeZone::utc();
    return QStringLiteral("%1 -> %2")
        .arg(kxf_toStringWithFormat(m_startDate, format, utc, kxf_enPosixLocale()),
             kxf_toStringWithFormat(m_endDate, format, utc, kxf_enPosixLocale()));
}

// --- TVKFiscalCalendar ---

TVKFiscalCalendar::TVKFiscalCalendar(const QString& year, const QJsonArray& fiscalPeriods)
    : m_fiscalYear(year), m_data(fiscalPeriods) {}

// Each failure is logged and gives nullopt, so callers can tell a failed load from a valid but
// empty JSON object.
std::optional<QJsonObject> TVKFiscalCalendar::loadFiscalDataFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Invalid fiscal calendar data. Could not compute fiscal calendars.");
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("Error parsing fiscal calendar data: %s", qPrintable(error.errorString()));
        return std::nullopt;
    }
    // Valid JSON may still have an array at the top; it is refused because the years are looked up
    // by key.
    if (!document.isObject()) {
        qWarning("Error parsing fiscal calendar data: %s", "not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QJsonObject> TVKFiscalCalendar::loadFiscalDataFromResources() {
    return loadFiscalDataFromFile(platform::pathInResources(kResourceName));
}

const std::optional<QJsonObject>& TVKFiscalCalendar::calendarData() {
    // A failed load is kept just like a good one: later calls return the same nullopt without
    // trying the file again.
    static const std::optional<QJsonObject> data = loadFiscalDataFromResources();
    return data;
}

QString TVKFiscalCalendar::fiscalYearForDate(const Date& date) {
    if (date.isNull()) return QString();
    // QJsonObject iterates in key order, so if two years did overlap, the one whose name sorts
    // first would win.
    for (const FiscalYearRange& range : fiscalYearRanges()) {
        if (inRange(date, range.start, range.end)) return range.name;
    }
    return QString();
}

std::shared_ptr<const TVKFiscalCalendar> TVKFiscalCalendar::calendarForDate(const Date& date) {
    const QString year = fiscalYearForDate(date);
    if (year.isNull()) return nullptr;

    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const TVKFiscalCalendar>> calendars;
    // Guards both the lookup and the insertion, so two threads asking for the same year get the
    // same object.
    const std::lock_guard<std::mutex> lock(mutex);
    // operator[] adds a null entry for a new year, and the reference lets the next line fill it in
    // place. It must not be used after another insertion, which could move the entries.
    std::shared_ptr<const TVKFiscalCalendar>& calendar = calendars[year];
    // Dereferencing the optional is sound here: a non-null year name can only come from the list
    // built out of loaded data.
    if (!calendar) calendar = std::make_shared<const TVKFiscalCalendar>(year, calendarData()->value(year).toArray());
    return calendar;
}

const QList<TVKFiscalPeriod>& TVKFiscalCalendar::periods() const {
    // Fills the mutable cache from a const method. Concurrent first callers wait until the list is
    // complete, and nothing changes it afterwards, so the returned reference can be read without a
    // lock.
    std::call_once(m_periodsMade, [this] {
        const Calendar calendar = tvk_losAngelesCalendar();
        for (const QJsonValue& value : m_data) {
            const QJsonObject period = value.toObject();
            const Date start = startOfDay(period.value(QLatin1String("start")), calendar);
            const Date end = endOfDay(period.value(QLatin1String("end")), calendar);
            if (start.isNull() || end.isNull()) continue;
            m_periodCache.append(TVKFiscalPeriod(start, end));
        }
    });
    return m_periodCache;
}

std::optional<TVKFiscalPeriod> TVKFiscalCalendar::periodForDate(const Date& date) const {
    for (const TVKFiscalPeriod& period : periods()) {
        if (period.containsDate(date)) return period;
    }
    return std::nullopt;
}
