#pragma once
// The TVKMonthlyFreeSummary entity class: its stored values are read and set through the generated
// TVKMonthlyFreeSummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_monthly_free_summary_base.h"

class TVKMonthlyFreeSummary : public TVKMonthlyFreeSummaryBase {
protected:
    TVKMonthlyFreeSummary() = default;
};
