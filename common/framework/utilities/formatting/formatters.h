#pragma once
// The shared formatters. Each thread has its own instance of each, made on the
// thread's first request and kept in its thread-local store until the thread
// ends, so no formatter object is used by two threads. A formatter without an
// explicit locale or zone keeps the user's locale and the system zone as they
// were when it was made. Callers never change a shared formatter.

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/number_formatter.h"
#include "platform/foundation/time_zone.h"

#include <QString>

class Formatters {
public:
    // The cache keys, in the calling thread's store.
    static inline const QString kSharedCurrencyFormatterKey = QStringLiteral("FormattersSharedCurrencyFormatter");
    static inline const QString kSharedCurrencyFormatterNoZeroesKey = QStringLiteral("FormattersSharedCurrencyFormatterNoZeroes");
    static inline const QString kSharedNumberFormatterKey = QStringLiteral("FormattersSharedNumberFormatter");
    static inline const QString kMediumDateFormatterKey = QStringLiteral("FormattersMediumDateFormatter");
    static inline const QString kLongDateFormatterKey = QStringLiteral("FormattersLongDateFormatter");
    static inline const QString kFullDateFormatterKey = QStringLiteral("FormattersFullDateFormatter");
    static inline const QString kShortDateFormatterKey = QStringLiteral("FormattersShortDateFormatter");
    static inline const QString kShortDateTimeFormatterKey = QStringLiteral("FormattersShortDateTimeFormatter");
    static inline const QString kLongDateTimeFormatterKey = QStringLiteral("FormattersLongDateTimeFormatter");
    static inline const QString kUtcServerDateFormatterKey = QStringLiteral("UTCServerDateFormatter");

    // Currency style, "#,##0.00" / "-#,##0.00"; no currency symbol.
    static const platform::NumberFormatter& sharedCurrencyFormatter();
    // Currency style, "#,##0" / "-#,##0".
    static const platform::NumberFormatter& sharedCurrencyFormatterNoZeroes();
    // Decimal style, "#,##0.##" / "-#,##0.##".
    static const platform::NumberFormatter& sharedNumberFormatter();

    // The user's locale and the system zone; no time unless named.
    static const platform::DateFormatter& mediumDateFormatter();
    static const platform::DateFormatter& longDateFormatter();
    static const platform::DateFormatter& fullDateFormatter();
    static const platform::DateFormatter& shortDateFormatter();
    static const platform::DateFormatter& shortDateTimeFormatter();  // short date, short time
    static const platform::DateFormatter& longDateTimeFormatter();  // long date, short time

    // "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC, "en_US_POSIX": the web service's time stamps.
    static const platform::DateFormatter& utcServerDateFormatter();
};

// A new date formatter of the pattern, never cached: Gregorian calendar; the
// locale of the identifier, or "en_US_POSIX" when none is given; the zone, or
// the system zone when none is given.
platform::DateFormatter kxf_dateFormatterWithFormat(const QString& format, const platform::TimeZone& zone,
                                                    const QString& localeIdentifier);
platform::DateFormatter kxf_dateFormatterWithFormat(const QString& format, const platform::TimeZone& zone);
platform::DateFormatter kxf_dateFormatterWithFormat(const QString& format);

// The identifier of the fixed-format locale, "en_US_POSIX" (locales travel as
// identifiers in this layer).
QString kxf_enPosixLocale();

// A whole number in the user's grouped digits with no fraction, rounded half to
// even (1234.5 is "1,234" in English), by one formatter shared by the process,
// made once on first use. Safe from any thread.
QString tvk_formatUnitsAsString(double number);
QString tvk_formatUnitsAsString(qint64 number);
// The formatter behind it, for a locale (the user's when empty): the locale's own
// grouping, or groups of three in the locale's separator where the locale's decimal
// pattern has none (the POSIX locale a "C" environment gives).
platform::NumberFormatter tvk_unitsFormatterForLocale(const QString& localeIdentifier = QString());
