#pragma once
// The TVKReportSummary entity class: its stored values are read and set through the generated
// TVKReportSummaryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_report_summary_base.h"

class TVKReportSummary : public TVKReportSummaryBase {
protected:
    TVKReportSummary() = default;
};
