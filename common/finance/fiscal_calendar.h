#pragma once
// The store vendor's fiscal calendar: fiscal years, each a list of fiscal periods
// of whole days, read once per process from the resource "FiscalCalendars.json"
// (fiscal year name -> [{"start": "yyyy/MM/dd", "end": "yyyy/MM/dd"}, ...], days
// in US Pacific time, both included). Partner accounting asks which period a
// payment was earned in.
//
// Every bound is US Pacific time (America/Los_Angeles): a period runs from 00:00:00
// of its first day to 23:59:59 of its last, so the answers do not depend on the
// machine's zone. A period or year holds the whole of its last second, up to the
// next midnight, so no instant falls between two periods. Years must not overlap.

#include "platform/foundation/date.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class TVKFiscalPeriod {
public:
    TVKFiscalPeriod(const platform::Date& startDate, const platform::Date& endDate);

    const platform::Date& startDate() const { return m_startDate; }
    const platform::Date& endDate() const { return m_endDate; }
    // start <= date < end + 1 s.
    bool containsDate(const platform::Date& date) const;
    // "<start> -> <end>", each as "yyyy-MM-dd HH:mm:ss +0000" (UTC).
    QString description() const;

private:
    platform::Date m_startDate;
    platform::Date m_endDate;
};

class TVKFiscalCalendar {
public:
    // The calendar of the fiscal year that holds the date: one object per year for
    // the life of the process, shared by every thread. Null for no date and for a
    // date in no fiscal year of the resource (also when the resource is missing).
    static std::shared_ptr<const TVKFiscalCalendar> calendarForDate(const platform::Date& date);
    // The name of the fiscal year that holds the date; a null text when none does.
    static QString fiscalYearForDate(const platform::Date& date);
    // The parsed resource, loaded on the first call from any thread; none when it
    // is missing, unreadable or not a JSON object (logged).
    static const std::optional<QJsonObject>& calendarData();
    // Reads and parses the resource afresh.
    static std::optional<QJsonObject> loadFiscalDataFromResources();
    // The same for any file (the resource reader's own work).
    static std::optional<QJsonObject> loadFiscalDataFromFile(const QString& path);

    TVKFiscalCalendar(const QString& year, const QJsonArray& fiscalPeriods);
    TVKFiscalCalendar(const TVKFiscalCalendar&) = delete;
    TVKFiscalCalendar& operator=(const TVKFiscalCalendar&) = delete;

    const QString& fiscalYear() const { return m_fiscalYear; }
    const QJsonArray& data() const { return m_data; }
    // One period per period object, in the resource's order, built on first use
    // (safe from any thread). A period object whose days cannot be read gives no period.
    const QList<TVKFiscalPeriod>& periods() const;
    // The first period, in order, that holds the date; none when none does.
    std::optional<TVKFiscalPeriod> periodForDate(const platform::Date& date) const;

private:
    QString m_fiscalYear;
    QJsonArray m_data;
    mutable std::once_flag m_periodsMade;
    mutable QList<TVKFiscalPeriod> m_periodCache;
};
