#pragma once
// The TVKWeeklySummary entity class: its stored values are read and set through the generated
// TVKWeeklySummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_weekly_summary_base.h"

class TVKWeeklySummary : public TVKWeeklySummaryBase {
protected:
    TVKWeeklySummary() = default;
};
