#pragma once
// A time zone by its tz database identifier ("US/Pacific", "America/Los_Angeles",
// "UTC"). A value type; ICU zone objects are made from it where needed.

#include <QString>

#include <memory>

#include <unicode/timezone.h>

namespace platform {

class Date;

class TimeZone {
public:
    TimeZone() = default;  // no zone: the system zone where a zone is optional
    // A zone by identifier; no zone when ICU does not know the identifier.
    static TimeZone withName(const QString& identifier);
    // A zone by abbreviation; "UTC" and "GMT" are the only ones the system uses.
    static TimeZone withAbbreviation(const QString& abbreviation);
    // The zone of the process (TZ), read afresh at each call.
    static TimeZone system();
    static TimeZone utc() { return withName(QStringLiteral("UTC")); }

    bool isNull() const { return m_id.isEmpty(); }
    const QString& identifier() const { return m_id; }

    // Offset from UTC in seconds at the given instant.
    int secondsFromGMT(const Date& date) const;
    bool isDaylightSavingTime(const Date& date) const;

    // A new ICU zone for this identifier (the system zone when null). Never null.
    std::unique_ptr<icu::TimeZone> makeIcuZone() const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.m_id == b.m_id; }

private:
    explicit TimeZone(QString id) : m_id(std::move(id)) {}
    QString m_id;
};

}  // namespace platform
