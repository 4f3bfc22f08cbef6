#pragma once
// An instant in time: seconds since 2001-01-01 00:00:00 UTC, as a double.
// A Date carries no time zone; calendars read its fields in a zone of their own.
// A default-made Date is "no date" (the missing receiver of the date helpers):
// helpers given no date answer no date, NO or 0.

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>

namespace platform {

class Date {
public:
    // Seconds from 1970-01-01 UTC to 2001-01-01 UTC.
    static constexpr double kReferenceTo1970 = 978307200.0;

    Date() = default;  // no date
    static Date fromReferenceSeconds(double seconds) { return Date(seconds); }
    static Date fromUnixSeconds(double seconds) { return Date(seconds - kReferenceTo1970); }
    // The time of the current clock (Clock::current()), so a test's clock reaches
    // every reader.
    static Date now();

    bool isNull() const { return !m_valid; }
    explicit operator bool() const { return m_valid; }

    double referenceSeconds() const { return m_seconds; }
    double unixSeconds() const { return m_seconds + kReferenceTo1970; }
    // Milliseconds since 1970, the unit of ICU's UDate.
    double unixMilliseconds() const { return unixSeconds() * 1000.0; }
    static Date fromUnixMilliseconds(double ms) { return fromUnixSeconds(ms / 1000.0); }

    // Elapsed time; no calendar involved.
    Date addingSeconds(double seconds) const { return m_valid ? Date(m_seconds + seconds) : Date(); }
    double secondsSince(const Date& other) const { return m_seconds - other.m_seconds; }

    // Equal only when both are no date, or both are the very same instant.
    friend bool operator==(const Date& a, const Date& b) {
        return a.m_valid == b.m_valid && (!a.m_valid || a.m_seconds == b.m_seconds);
    }
    // No date orders before every date.
    friend std::partial_ordering operator<=>(const Date& a, const Date& b) {
        if (a.m_valid != b.m_valid) return a.m_valid ? std::partial_ordering::greater : std::partial_ordering::less;
        if (!a.m_valid) return std::partial_ordering::equivalent;
        return a.m_seconds <=> b.m_seconds;
    }

    // ISO 8601 in UTC with milliseconds, for logs and test failure messages.
    QString debugString() const;

private:
    explicit Date(double seconds) : m_seconds(seconds), m_valid(true) {}
    double m_seconds = 0.0;
    bool m_valid = false;
};

inline size_t qHash(const Date& d, size_t seed = 0) {
    return d.isNull() ? ::qHash(-1, seed) : ::qHash(d.referenceSeconds() + 0.0, seed);
}

}  // namespace platform

Q_DECLARE_METATYPE(platform::Date)

template <>
struct std::hash<platform::Date> {
    size_t operator()(const platform::Date& d) const noexcept {
        return d.isNull() ? 0x9e3779b9u : std::hash<double>()(d.referenceSeconds() + 0.0);
    }
};
