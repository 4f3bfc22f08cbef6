#pragma once
// The TVKPartnerShare entity class: its stored values are read and set through the generated
// TVKPartnerShareBase; behaviour of its own goes here.

#include "common/model/entities/tvk_partner_share_base.h"

class TVKPartnerShare : public TVKPartnerShareBase {
protected:
    TVKPartnerShare() = default;
};
