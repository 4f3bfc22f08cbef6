#pragma once
// The TVKIAdDayData entity class: its stored values are read and set through the generated
// TVKIAdDayDataBase; behaviour of its own goes here.

#include "common/model/entities/tvk_i_ad_day_data_base.h"

class TVKIAdDayData : public TVKIAdDayDataBase {
protected:
    TVKIAdDayData() = default;
};
