#pragma once
// A partner's share in one product: dated splits of the product's sales and ad
// revenue, and the payments recorded to the partner for it.

#include "common/model/entities/tvk_partner_share_base.h"
#include "common/model/tvk_partner_split.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

class TVKPartnerShare : public TVKPartnerShareBase {
public:
    // The split of the type in force at the date: the one starting exactly then,
    // else the one with the latest start before it; none before every split.
    std::shared_ptr<TVKPartnerSplit> activeSplitForDate(const platform::Date& date, qint64 splitType) const;
    std::shared_ptr<TVKPartnerSplit> salesSplitForDate(const platform::Date& date) const;
    std::shared_ptr<TVKPartnerSplit> iAdSplitForDate(const platform::Date& date) const;
    QList<std::shared_ptr<TVKPartnerSplit>> salesSplits() const;
    QList<std::shared_ptr<TVKPartnerSplit>> iAdSplits() const;

    // Exactly one split of each type, with equal start dates, calculation types
    // and values.
    bool isSimpleSplit() const;
    // The simple split's value in percent ("50%"); "—" otherwise.
    QString percentSummary() const;
    bool hasPayments() const;
    // Sum of amountPaid over every recorded payment, paid or not (half away from zero).
    platform::Decimal amountPaid() const;

protected:
    TVKPartnerShare() = default;
};
