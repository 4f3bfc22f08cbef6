/*
 * Presents the stored fields of a split as an integer type and a month text, and names the stored
 * keys these derived values follow.
 */
#include "common/model/tvk_partner_split.h"

#include "platform/foundation/date_formatter.h"

qint64 TVKPartnerSplit::splitType() const { return storedSplitType().value_or(kSalesSplitType); }

bool TVKPartnerSplit::setSplitType(qint64 type, platform::Error* error) { return setStoredSplitType(type, error); }

QString TVKPartnerSplit::startDateString() const { return startDateFormatter().stringFromDate(startDate()); }

const platform::DateFormatter& TVKPartnerSplit::startDateFormatter() {
    // Built on first use and kept for the rest of the run, so the reference handed out stays
    // valid.
    static const platform::DateFormatter formatter = platform::DateFormatter::withFormat(QStringLiteral("MMM yyyy"));
    return formatter;
}

QStringList TVKPartnerSplit::keyPathsForValuesAffectingKey(const QString& key) const {
    if (key == QLatin1String("splitType")) return {QStringLiteral("storedSplitType")};
    if (key == QLatin1String("startDateString")) return {QStringLiteral("startDate")};
    // Keys not derived here keep the dependencies the base class declares.
    return TVKPartnerSplitBase::keyPathsForValuesAffectingKey(key);
}
