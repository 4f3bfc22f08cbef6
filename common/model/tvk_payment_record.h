#pragma once
// The TVKPaymentRecord entity class: one line of a payment, per currency; it names the
// monthly financial report it pays for by that report's tarvekId.

#include "common/model/entities/tvk_payment_record_base.h"

class TVKPaymentRecord : public TVKPaymentRecordBase {
protected:
    TVKPaymentRecord() = default;
};
