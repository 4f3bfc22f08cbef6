#pragma once
// The TVKReport entity class: its stored values are read and set through the generated
// TVKReportBase; behaviour of its own goes here.

#include "common/model/entities/tvk_report_base.h"

class TVKReport : public TVKReportBase {
protected:
    TVKReport() = default;
};
