#pragma once
// The TVKIAdDayData entity class: the ad-network figures of one product on one day.

#include "common/model/entities/tvk_i_ad_day_data_base.h"

class TVKProduct;

class TVKIAdDayData : public TVKIAdDayDataBase {
public:
    // The product's ad days from the start to the end date, both included, fetched in
    // the product's context; in no order. None for a missing product or date, or
    // (logged) a failed fetch.
    static QList<std::shared_ptr<TVKIAdDayData>> dayDataForProduct(const std::shared_ptr<TVKProduct>& product,
                                                                   const platform::Date& startDate,
                                                                   const platform::Date& endDate);

protected:
    TVKIAdDayData() = default;
};
