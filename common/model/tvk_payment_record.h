#pragma once
// The TVKPaymentRecord entity class: its stored values are read and set through the generated
// TVKPaymentRecordBase; behaviour of its own goes here.

#include "common/model/entities/tvk_payment_record_base.h"

class TVKPaymentRecord : public TVKPaymentRecordBase {
protected:
    TVKPaymentRecord() = default;
};
