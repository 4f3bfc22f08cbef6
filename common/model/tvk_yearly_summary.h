#pragma once
// The TVKYearlySummary entity class: its stored values are read and set through the generated
// TVKYearlySummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_yearly_summary_base.h"

class TVKYearlySummary : public TVKYearlySummaryBase {
protected:
    TVKYearlySummary() = default;
};
