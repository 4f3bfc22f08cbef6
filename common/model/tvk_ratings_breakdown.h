#pragma once
// The TVKRatingsBreakdown entity class: its stored values are read and set through the generated
// TVKRatingsBreakdownBase; behaviour of its own goes here.

#include "common/model/entities/tvk_ratings_breakdown_base.h"

class TVKRatingsBreakdown : public TVKRatingsBreakdownBase {
protected:
    TVKRatingsBreakdown() = default;
};
