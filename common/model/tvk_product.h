#pragma once
// The TVKProduct entity class: its stored values are read and set through the generated
// TVKProductBase; behaviour of its own goes here.

#include "common/model/entities/tvk_product_base.h"

class TVKProduct : public TVKProductBase {
protected:
    TVKProduct() = default;
};
