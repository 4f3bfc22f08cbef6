#pragma once
// The TVKPayment entity class: its stored values are read and set through the generated
// TVKPaymentBase; behaviour of its own goes here.

#include "common/model/entities/tvk_payment_base.h"

class TVKPayment : public TVKPaymentBase {
protected:
    TVKPayment() = default;
};
