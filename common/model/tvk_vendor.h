#pragma once
// The TVKVendor entity class: its stored values are read and set through the generated
// TVKVendorBase; behaviour of its own goes here.

#include "common/model/entities/tvk_vendor_base.h"

class TVKVendor : public TVKVendorBase {
protected:
    TVKVendor() = default;
};
