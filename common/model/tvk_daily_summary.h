#pragma once
// The TVKDailySummary entity class: its stored values are read and set through the generated
// TVKDailySummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_daily_summary_base.h"

class TVKDailySummary : public TVKDailySummaryBase {
protected:
    TVKDailySummary() = default;
};
