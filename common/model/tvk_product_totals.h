#pragma once
// The TVKProductTotals entity class: its stored values are read and set through the generated
// TVKProductTotalsBase; behaviour of its own goes here.

#include "common/model/entities/tvk_product_totals_base.h"

class TVKProductTotals : public TVKProductTotalsBase {
protected:
    TVKProductTotals() = default;
};
