#pragma once
// The TVKPartnerSplit entity class: its stored values are read and set through the generated
// TVKPartnerSplitBase; behaviour of its own goes here.

#include "common/model/entities/tvk_partner_split_base.h"

class TVKPartnerSplit : public TVKPartnerSplitBase {
protected:
    TVKPartnerSplit() = default;
};
