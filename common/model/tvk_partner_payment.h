#pragma once
// What was paid to a partner out of one store payment for one share, and when
// the partner's statement for it was made.

#include "common/model/entities/tvk_partner_payment_base.h"
#include "common/model/managed_object_extensions.h"

class TVKPartnerObligation;

class TVKPartnerPayment : public TVKPartnerPaymentBase {
public:
    // The first record of the obligation's share and payment; null when none (or
    // when the fetch fails, logged).
    static std::shared_ptr<TVKPartnerPayment> findByPartnerObligation(const TVKPartnerObligation& obligation,
                                                                      const ManagedObjectContextPtr& context);

protected:
    TVKPartnerPayment() = default;
};
