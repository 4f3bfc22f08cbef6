#include "platform/foundation/date_formatter.h"

#include "platform/foundation/icu_text.h"

#include <unicode/gregocal.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <unicode/smpdtfmt.h>

namespace platform {

icu::Locale icuLocaleForIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return icu::Locale::getDefault();
    const QByteArray bytes = identifier.toUtf8();
    if (identifier.contains(QLatin1Char('-')) && !identifier.contains(QLatin1Char('_'))) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(bytes.constData(), status);
        if (U_SUCCESS(status) && !tagged.isBogus() && *tagged.getLanguage() != '\0') return tagged;
    }
    return icu::Locale(bytes.constData());
}

namespace {

icu::Locale gregorianLocale(const QString& identifier) {
    icu::Locale locale = icuLocaleForIdentifier(identifier);
    // The styles' patterns must be the Gregorian ones, whatever the locale's own calendar.
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::None:
            return icu::DateFormat::kNone;
        case DateFormatter::Style::Short:
            return icu::DateFormat::kShort;
        case DateFormatter::Style::Medium:
            return icu::DateFormat::kMedium;
        case DateFormatter::Style::Long:
            return icu::DateFormat::kLong;
        case DateFormatter::Style::Full:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// True when the pattern holds a year field ('y', 'Y' or 'u') of four or more
// letters outside quoted literals.
bool hasFourLetterYear(const icu::UnicodeString& pattern) {
    bool quoted = false;
    int32_t run = 0;
    char16_t runChar = 0;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            quoted = !quoted;
            run = 0;
            continue;
        }
        if (!quoted && (c == u'y' || c == u'Y' || c == u'u')) {
            run = (c == runChar) ? run + 1 : 1;
            runChar = c;
            if (run >= 4) return true;
        } else {
            run = 0;
            runChar = 0;
        }
    }
    return false;
}

// True when the pattern has no white space and only numeric fields ("yyyy-MM-dd",
// "MM/dd/yyyy HH:mm:ssZ"), so that no matching text holds white space.
bool isNumericWithoutSpace(const icu::UnicodeString& pattern) {
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length();) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (u_isUWhiteSpace(c)) return false;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (quoted || !letter) {
            ++i;
            continue;
        }
        int32_t run = 1;
        while (i + run < pattern.length() && pattern.charAt(i + run) == c) ++run;
        static const icu::UnicodeString numeric(u"yYuMLdDHhKkmsSZXx");
        if (numeric.indexOf(c) < 0) return false;
        if ((c == u'M' || c == u'L') && run > 2) return false;  // month names
        i += run;
    }
    return true;
}

// Appended to the pattern and to the text being read; not a pattern letter, and no
// real text holds it.
const char16_t kEndMark = u'\uFFFF';

}  // namespace

DateFormatter DateFormatter::withFormat(const QString& pattern, const TimeZone& zone, const QString& localeIdentifier) {
    DateFormatter f;
    f.m_zone = zone;
    f.m_localeIdentifier = localeIdentifier;
    UErrorCode status = U_ZERO_ERROR;
    f.m_format = std::make_unique<icu::SimpleDateFormat>(toIcuString(pattern), gregorianLocale(localeIdentifier), status);
    if (U_FAILURE(status)) {
        // A malformed pattern (an unclosed quote) writes nothing and reads nothing.
        status = U_ZERO_ERROR;
        f.m_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), gregorianLocale(localeIdentifier), status);
    }
    f.finishSetUp();
    return f;
}

DateFormatter DateFormatter::withStyles(Style dateStyle, Style timeStyle, const TimeZone& zone, const QString& localeIdentifier) {
    DateFormatter f;
    f.m_zone = zone;
    f.m_localeIdentifier = localeIdentifier;
    f.m_dateStyle = dateStyle;
    f.m_timeStyle = timeStyle;
    const icu::Locale locale = gregorianLocale(localeIdentifier);
    if (dateStyle != Style::None || timeStyle != Style::None) {
        std::unique_ptr<icu::DateFormat> made(
            icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
        if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(made.get())) {
            made.release();
            f.m_format.reset(simple);
        }
    }
    if (!f.m_format) {
        UErrorCode status = U_ZERO_ERROR;
        f.m_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), locale, status);
    }
    f.finishSetUp();
    return f;
}

void DateFormatter::finishSetUp() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = gregorianLocale(m_localeIdentifier);
    m_format->adoptCalendar(new icu::GregorianCalendar(m_zone.makeIcuZone().release(), locale, status));
    // setLenient also makes the calendar strict; the other attributes stop ICU from
    // accepting partial literals, stray whitespace and fallback patterns.
    m_format->setLenient(false);
    m_format->setBooleanAttribute(UDAT_PARSE_ALLOW_WHITESPACE, false, status);
    m_format->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, false, status);
    m_format->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
    m_format->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
    icu::UnicodeString pattern;
    m_format->toPattern(pattern);
    m_fourDigitYears = hasFourLetterYear(pattern);
    m_patternStartsWithSpace = !pattern.isEmpty() && u_isUWhiteSpace(pattern.char32At(0));
    m_numericWithoutSpace = isNumericWithoutSpace(pattern);
    m_parser.reset(m_format->clone());
    m_parser->applyPattern(pattern + icu::UnicodeString(kEndMark));
}

DateFormatter::DateFormatter(const DateFormatter& other)
    : m_format(other.m_format ? other.m_format->clone() : nullptr),
      m_parser(other.m_parser ? other.m_parser->clone() : nullptr),
      m_patternStartsWithSpace(other.m_patternStartsWithSpace),
      m_numericWithoutSpace(other.m_numericWithoutSpace),
      m_zone(other.m_zone),
      m_localeIdentifier(other.m_localeIdentifier),
      m_dateStyle(other.m_dateStyle),
      m_timeStyle(other.m_timeStyle),
      m_fourDigitYears(other.m_fourDigitYears) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
    if (this != &other) *this = DateFormatter(other);
    return *this;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

QString DateFormatter::stringFromDate(const Date& date) const {
    if (date.isNull() || !m_format) return QString();
    icu::UnicodeString out;
    // DateFormat::format works on a copy of the calendar, so this does not change the formatter.
    m_format->format(date.unixMilliseconds(), out);
    return fromIcuString(out);
}

Date DateFormatter::parseStrictly(const icu::SimpleDateFormat& format, const QString& text) const {
    const icu::UnicodeString u = toIcuString(text) + icu::UnicodeString(kEndMark);
    std::unique_ptr<icu::Calendar> calendar(format.getCalendar()->clone());
    calendar->clear();
    icu::ParsePosition position(0);
    format.parse(u, *calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return Date();
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = calendar->getTime(status);  // a strict calendar refuses fields out of range
    if (U_FAILURE(status)) return Date();
    if (m_fourDigitYears) {
        // ICU takes "13" for "yyyy" as the year 13; a fixed four-digit format never means that.
        const int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
        if (U_FAILURE(status) || year < 1000) return Date();
    }
    return Date::fromUnixMilliseconds(ms);
}

Date DateFormatter::dateFromString(const QString& text) const {
    if (text.isEmpty() || !m_parser) return Date();
    // ICU skips white space before a numeric field, also at the very start; the
    // end mark takes care of the end.
    if (text.front().isSpace() && !m_patternStartsWithSpace) return Date();
    if (m_numericWithoutSpace && std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); })) return Date();
    const Date strict = parseStrictly(*m_parser, text);
    if (!strict.isNull()) return strict;

    // A strict calendar also refuses a wall time that the zone skips, such as the
    // midnight some zones lose to daylight saving time; a date-only text of that day
    // is still a date. When the fields are valid on their own (read in UTC), read
    // them again with a calendar that moves a skipped time past the gap.
    std::unique_ptr<icu::SimpleDateFormat> inUtc(m_parser->clone());
    inUtc->setTimeZone(*icu::TimeZone::getGMT());
    if (parseStrictly(*inUtc, text).isNull()) return Date();
    std::unique_ptr<icu::SimpleDateFormat> forgiving(m_parser->clone());
    forgiving->setCalendarLenient(true);
    return parseStrictly(*forgiving, text);
}

QString DateFormatter::dateFormat() const {
    if (!m_format) return QString();
    icu::UnicodeString pattern;
    m_format->toPattern(pattern);
    return fromIcuString(pattern);
}

}  // namespace platform
