#pragma once
// One dated rule of a partner share: from its start date on, the partner gets
// calculationValue (a fraction: 0.5 is half) of the product's sales (type 0) or of
// its ad revenue (type 1). calculationType is kept and compared, never computed with.

#include "common/model/entities/tvk_partner_split_base.h"

namespace platform {
class DateFormatter;
}

class TVKPartnerSplit : public TVKPartnerSplitBase {
public:
    static constexpr qint64 kSalesSplitType = 0;
    static constexpr qint64 kIAdSplitType = 1;

    // The stored type as an integer (an absent type reads as sales).
    qint64 splitType() const;
    bool setSplitType(qint64 type, platform::Error* error = nullptr);

    // The start date as "MMM yyyy" in the user's locale and zone; null without one.
    QString startDateString() const;
    static const platform::DateFormatter& startDateFormatter();

protected:
    TVKPartnerSplit() = default;
    // splitType follows storedSplitType, startDateString follows startDate.
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;
};
