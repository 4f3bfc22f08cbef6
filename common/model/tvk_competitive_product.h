#pragma once
// The TVKCompetitiveProduct entity class: its stored values are read and set through the generated
// TVKCompetitiveProductBase; behaviour of its own goes here.

#include "common/model/entities/tvk_competitive_product_base.h"

class TVKCompetitiveProduct : public TVKCompetitiveProductBase {
protected:
    TVKCompetitiveProduct() = default;
};
