#pragma once
// Writes and reads dates as text, over ICU's SimpleDateFormat: either a fixed
// pattern (Unicode date pattern, "yyyy-MM-dd'T'HH:mm:ss'Z'") or the date and
// time styles of a locale. Always the Gregorian calendar.
//
// Reading is never lenient: the whole text must match the pattern, fields must
// lie in their ranges (no 31 February, no month 20), ICU's strict reading may
// refuse a single digit for a two-letter field ("MM/dd/yyyy" does not read
// "1/5/2013"; "M/d/yyyy" reads it, and it reads two digits too), a
// four-letter year field takes a year of at least four digits, and the text may
// not begin or end with white space the pattern does not have (nor hold any when
// the pattern is all numbers and literals without white space). A text that does
// not match gives no date.
//
// A formatter is not meant to be shared between threads (see Formatters for the
// per-thread instances); its const operations do not change it.

#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

#include <QString>

#include <memory>

#include <unicode/locid.h>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace platform {

// The ICU locale of an identifier, ICU ("en_US_POSIX", "fr") or BCP-47 ("en-us",
// "zh-Hant-TW"). A null or empty identifier gives ICU's default locale, which is
// the user's locale.
icu::Locale icuLocaleForIdentifier(const QString& identifier);

class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    // A formatter of a fixed pattern. No zone: the system zone at the time of
    // making; no locale identifier: the user's locale.
    static DateFormatter withFormat(const QString& pattern, const TimeZone& zone = TimeZone(),
                                    const QString& localeIdentifier = QString());
    // A formatter of the locale's date and time styles; None leaves that part out
    // (both None writes an empty text).
    static DateFormatter withStyles(Style dateStyle, Style timeStyle, const TimeZone& zone = TimeZone(),
                                    const QString& localeIdentifier = QString());

    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // The text of the date; a null text for no date.
    QString stringFromDate(const Date& date) const;
    // The date the whole text gives; no date when it does not match.
    Date dateFromString(const QString& text) const;

    // The pattern in use (for a styled formatter, the locale's pattern of the styles).
    QString dateFormat() const;
    Style dateStyle() const { return m_dateStyle; }
    Style timeStyle() const { return m_timeStyle; }
    // The zone as given (null: the system zone as it was when the formatter was made).
    const TimeZone& timeZone() const { return m_zone; }
    // The identifier as given (null: the user's locale).
    const QString& localeIdentifier() const { return m_localeIdentifier; }

private:
    DateFormatter() = default;
    void finishSetUp();
    Date parseStrictly(const icu::SimpleDateFormat& format, const QString& text) const;

    std::unique_ptr<icu::SimpleDateFormat> m_format;
    // The same pattern followed by an end mark: ICU accepts a text that stops short
    // of the pattern's last literal ("...:30" for "...:ss'Z'"), but not one that
    // stops short of a literal followed by the mark.
    std::unique_ptr<icu::SimpleDateFormat> m_parser;
    bool m_patternStartsWithSpace = false;
    bool m_numericWithoutSpace = false;  // no matching text holds white space
    TimeZone m_zone;
    QString m_localeIdentifier;
    Style m_dateStyle = Style::None;
    Style m_timeStyle = Style::None;
    bool m_fourDigitYears = false;  // the pattern has a year field of four or more letters
};

}  // namespace platform
