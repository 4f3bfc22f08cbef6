#pragma once
// The TVKMonthlySummary entity class: its stored values are read and set through the generated
// TVKMonthlySummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_monthly_summary_base.h"

class TVKMonthlySummary : public TVKMonthlySummaryBase {
protected:
    TVKMonthlySummary() = default;
};
