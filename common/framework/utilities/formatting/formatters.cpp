/*
 * Supplies configured number and date formatters along two paths. The shared accessors each pass a
 * key and a maker to the thread-local cache, so they need no lock. The unit formatting instead
 * uses a single process-wide formatter, and its two overloads take the same mutex around each use.
 * The pattern-based date makers all end in the three-argument overload, which settles the locale.
 */
#include "common/framework/utilities/formatting/formatters.h"

#include "common/framework/utilities/threads/thread_local_cache.h"

#include <algorithm>
#include <memory>
#include <mutex>

using platform::DateFormatter;
using platform::NumberFormatter;
using platform::TimeZone;

namespace {

// The explicit patterns replace those the style brings, which is why the currency formatters print
// no symbol.
std::unique_ptr<NumberFormatter> makeNumberFormatter(NumberFormatter::Style style, const QString& positive,
                                                     const QString& negative) {
    auto formatter = std::make_unique<NumberFormatter>(style);
    formatter->setPositiveFormat(positive);
    formatter->setNegativeFormat(negative);
    return formatter;
}

const NumberFormatter& sharedNumber(const QString& key, NumberFormatter::Style style, const QString& positive,
                                    const QString& negative) {
    // The key picks the cached object, so two accessors sharing a key and type would share
    // whichever formatter was made first. The reference points into the calling thread's store and
    // must not be handed to another thread or kept beyond this one's end.
    return *kxf_threadLocalObjectForKey<NumberFormatter>(key, [&] { return makeNumberFormatter(style, positive, negative); });
}

const DateFormatter& sharedStyled(const QString& key, DateFormatter::Style date, DateFormatter::Style time) {
    return *kxf_threadLocalObjectForKey<DateFormatter>(key, [&] { return DateFormatter::withStyles(date, time); });
}

}  // namespace

const NumberFormatter& Formatters::sharedCurrencyFormatter() {
    return sharedNumber(kSharedCurrencyFormatterKey, NumberFormatter::Style::Currency, QStringLiteral("#,##0.00"),
                        QStringLiteral("-#,##0.00"));
}

const NumberFormatter& Formatters::sharedCurrencyFormatterNoZeroes() {
    return sharedNumber(kSharedCurrencyFormatterNoZeroesKey, NumberFormatter::Style::Currency, QStringLiteral("#,##0"),
                        QStringLiteral("-#,##0"));
}

const NumberFormatter& Formatters::sharedNumberFormatter() {
    // Up to two fraction digits, without padding: in English 1234.5 gives "1,234.5" and 1234 gives
    // "1,234".
    return sharedNumber(kSharedNumberFormatterKey, NumberFormatter::Style::Decimal, QStringLiteral("#,##0.##"),
                        QStringLiteral("-#,##0.##"));
}

const DateFormatter& Formatters::mediumDateFormatter() {
    return sharedStyled(kMediumDateFormatterKey, DateFormatter::Style::Medium, DateFormatter::Style::None);
}

const DateFormatter& Formatters::longDateFormatter() {
    return sharedStyled(kLongDateFormatterKey, DateFormatter::Style::Long, DateFormatter::Style::None);
}

const DateFormatter& Formatters::fullDateFormatter() {
    return sharedStyled(kFullDateFormatterKey, DateFormatter::Style::Full, DateFormatter::Style::None);
}

const DateFormatter& Formatters::shortDateFormatter() {
    return sharedStyled(kShortDateFormatterKey, DateFormatter::Style::Short, DateFormatter::Style::None);
}

const DateFormatter& Formatters::shortDateTimeFormatter() {
    return sharedStyled(kShortDateTimeFormatterKey, DateFormatter::Style::Short, DateFormatter::Style::Short);
}

const DateFormatter& Formatters::longDateTimeFormatter() {
    return sharedStyled(kLongDateTimeFormatterKey, DateFormatter::Style::Long, DateFormatter::Style::Short);
}

const DateFormatter& Formatters::utcServerDateFormatter() {
    return *kxf_threadLocalObjectForKey<DateFormatter>(kUtcServerDateFormatterKey, [] {
        // The quoted Z is literal text, printed whatever the zone; only the UTC zone passed here
        // makes it true.
        return kxf_dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"),
                                           TimeZone::withAbbreviation(QStringLiteral("UTC")));
    });
}

DateFormatter kxf_dateFormatterWithFormat(const QString& format, const TimeZone& zone, const QString& localeIdentifier) {
    // An empty identifier means the fixed locale here, whereas in tvk_unitsFormatterForLocale it
    // means the user's.
    return DateFormatter::withFormat(format, zone, localeIdentifier.isEmpty() ? kxf_enPosixLocale() : localeIdentifier);
}

DateFormatter kxf_dateFormatterWithFormat(const QString& format, const TimeZone& zone) {
    return kxf_dateFormatterWithFormat(format, zone, QString());
}

DateFormatter kxf_dateFormatterWithFormat(const QString& format) {
    return kxf_dateFormatterWithFormat(format, TimeZone(), QString());
}

QString kxf_enPosixLocale() { return QStringLiteral("en_US_POSIX"); }

namespace {

// ICU does not promise that one DecimalFormat may format on several threads at
// once, so uses of the process-wide formatter take turns.
struct UnitsFormatter {
    // Takes the user's locale at the first use; a later change of locale does not reach it.
    NumberFormatter formatter = tvk_unitsFormatterForLocale();
    std::mutex mutex;
};

UnitsFormatter& unitsFormatter() {
    static UnitsFormatter shared;  // made once, safe against concurrent first calls
    return shared;
}

}  // namespace

NumberFormatter tvk_unitsFormatterForLocale(const QString& localeIdentifier) {
    NumberFormatter formatter(NumberFormatter::Style::Decimal, localeIdentifier);
    // Every grouping locale separates the millions; a locale that writes them as bare
    // digits has no grouping in its pattern.
    const QString million = formatter.stringFromInt64(1000000);
    // Judges by the output: "1,000,000" holds a separator and keeps the locale's pattern,
    // "1000000" is all digits and gets groups of three. A smaller probe such as 1000 would
    // mislead, since some locales, Spanish among them, leave four-digit numbers ungrouped.
    if (std::all_of(million.begin(), million.end(), [](QChar c) { return c.isDigit(); }))
        formatter.setPositiveFormat(QStringLiteral("#,##0"));
    // Needed on both paths, since a locale's own decimal pattern usually allows fraction digits.
    formatter.setMaximumFractionDigits(0);
    return formatter;
}

// An int argument converts equally well to either overload and is ambiguous, so callers pass a
// double or a qint64.
QString tvk_formatUnitsAsString(double number) {
    UnitsFormatter& units = unitsFormatter();
    std::lock_guard lock(units.mutex);
    return units.formatter.stringFromDouble(number);
}

// Stays in integers throughout: beyond 2^53 a double cannot hold every whole number, and
// 9007199254740993 would print ending in 992.
QString tvk_formatUnitsAsString(qint64 number) {
    UnitsFormatter& units = unitsFormatter();
    std::lock_guard lock(units.mutex);
    return units.formatter.stringFromInt64(number);
}
