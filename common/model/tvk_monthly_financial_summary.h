#pragma once
// The TVKMonthlyFinancialSummary entity class: its stored values are read and set through the generated
// TVKMonthlyFinancialSummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_monthly_financial_summary_base.h"

class TVKMonthlyFinancialSummary : public TVKMonthlyFinancialSummaryBase {
protected:
    TVKMonthlyFinancialSummary() = default;
};
