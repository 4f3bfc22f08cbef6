#pragma once
// A revenue-share partner: its obligations for each store payment, and the
// records of paying them and of making their statements. Everything runs on the
// queue of the partner's context; nothing here saves (the caller does).

#include "common/model/entities/tvk_partner_base.h"
#include "common/model/managed_object_extensions.h"
#include "common/finance/partner_accounting.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

class CurrencyConverter;
class TVKPartnerPayment;
class TVKPayment;

class TVKPartner : public TVKPartnerBase {
public:
    // One obligation per share whose product had sold by the earned date and whose
    // sales or ad split in force then has a value above 0; in no order. Paid ones
    // owe what was recorded as paid. The form without a converter makes one over
    // the partner's context.
    QList<TVKPartnerObligationPtr> obligationsForPayment(const std::shared_ptr<TVKPayment>& payment) const;
    QList<TVKPartnerObligationPtr> obligationsForPayment(const std::shared_ptr<TVKPayment>& payment,
                                                         const CurrencyConverter* converter) const;

    void payObligation(TVKPartnerObligation& obligation);
    void unpayObligation(TVKPartnerObligation& obligation);
    void markReportGeneratedForObligation(TVKPartnerObligation& obligation, const platform::Date& date);
    void unmarkReportGeneratedForObligation(TVKPartnerObligation& obligation);
    // The obligation's record, made (not paid, nothing paid) when missing.
    std::shared_ptr<TVKPartnerPayment> findOrCreatePartnerPaymentForObligation(const TVKPartnerObligation& obligation);

    bool hasPaidObligations() const;
    // Sums half away from zero: what was paid over all shares, and what is owed
    // over every payment of the partner's account (paid obligations included).
    platform::Decimal amountPaidToPartner() const;
    platform::Decimal amountOwedToPartner() const;
    platform::Decimal amountOwedToPartner(const CurrencyConverter* converter) const;

protected:
    TVKPartner() = default;

private:
    ManagedObjectContextPtr contextPtr() const;
};
