/*
 * Resolves time zone names and answers offset questions through ICU. A TimeZone holds only an
 * identifier text; the offset and daylight queries each build a fresh ICU zone from it with
 * makeIcuZone() and let that go on return. An empty identifier means no zone, and such a value is
 * computed with the host's zone.
 */
#include "platform/foundation/time_zone.h"

#include "platform/foundation/date.h"

#include "platform/foundation/icu_text.h"

#include <unicode/timezone.h>

namespace platform {

TimeZone TimeZone::withName(const QString& identifier) {
    if (identifier.isEmpty()) return TimeZone();
    icu::UnicodeString canonical;
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(toIcuString(identifier), canonical, isSystem, status);
    // The canonical name serves only as proof that ICU knows the identifier.
    if (U_FAILURE(status) || canonical.isEmpty()) return TimeZone();
    // Keep the caller's name: "US/Pacific" stays "US/Pacific", with the same rules.
    return TimeZone(identifier);
}

TimeZone TimeZone::withAbbreviation(const QString& abbreviation) {
    if (abbreviation == QLatin1String("UTC") || abbreviation == QLatin1String("GMT")) return TimeZone(abbreviation);
    return TimeZone();
}

TimeZone TimeZone::system() {
    // ICU caches its default zone; detect the host zone afresh so TZ changes count.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    // The result keeps this name, while a null TimeZone looks up the host zone again at each
    // query.
    return TimeZone(fromIcuString(id));
}

std::unique_ptr<icu::TimeZone> TimeZone::makeIcuZone() const {
    if (m_id.isEmpty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toIcuString(m_id)));
}

int TimeZone::secondsFromGMT(const Date& date) const {
    auto zone = makeIcuZone();
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(date.unixMilliseconds(), false, raw, dst, status);
    // ICU answers in milliseconds: Los Angeles in summer gives (-28800000 + 3600000) / 1000 =
    // -25200. A failed lookup counts as 0.
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool TimeZone::isDaylightSavingTime(const Date& date) const {
    auto zone = makeIcuZone();
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(date.unixMilliseconds(), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

}  // namespace platform
