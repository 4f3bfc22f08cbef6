/*
 * Looks up the stored payment record of an obligation, with the share id and the payment id
 * together as its key.
 */
#include "common/model/tvk_partner_payment.h"

#include "common/finance/partner_accounting.h"

std::shared_ptr<TVKPartnerPayment> TVKPartnerPayment::findByPartnerObligation(const TVKPartnerObligation& obligation,
                                                                              const ManagedObjectContextPtr& context) {
    // Both ids are needed: a null one would compare its relation with nil and could match a record
    // of something else.
    if (!context || obligation.partnerShareId().isNull() || obligation.paymentId().isNull()) return nullptr;
    platform::Error error;
    auto found = tvk_findFirstInContext<TVKPartnerPayment>(
        context, QStringLiteral("share == %@ AND payment == %@"),
        {QVariant::fromValue(obligation.partnerShareId()), QVariant::fromValue(obligation.paymentId())}, &error);
    if (!found && !error.isNull())
        qWarning("Error fetching the partner payment of an obligation: %s", qPrintable(error.localizedDescription()));
    return found;
}
