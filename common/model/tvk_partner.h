#pragma once
// The TVKPartner entity class: its stored values are read and set through the generated
// TVKPartnerBase; behaviour of its own goes here.

#include "common/model/entities/tvk_partner_base.h"

class TVKPartner : public TVKPartnerBase {
protected:
    TVKPartner() = default;
};
