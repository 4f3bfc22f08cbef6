#pragma once
// The TVKProperty entity class: its stored values are read and set through the generated
// TVKPropertyBase; behaviour of its own goes here.

#include "common/model/entities/tvk_property_base.h"

class TVKProperty : public TVKPropertyBase {
protected:
    TVKProperty() = default;
};
