#pragma once
// The TVKPartnerPayment entity class: its stored values are read and set through the generated
// TVKPartnerPaymentBase; behaviour of its own goes here.

#include "common/model/entities/tvk_partner_payment_base.h"

class TVKPartnerPayment : public TVKPartnerPaymentBase {
protected:
    TVKPartnerPayment() = default;
};
