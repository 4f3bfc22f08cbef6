#pragma once
// The TVKReportRecord entity class: its stored values are read and set through the generated
// TVKReportRecordBase; behaviour of its own goes here.

#include "common/model/entities/tvk_report_record_base.h"

class TVKReportRecord : public TVKReportRecordBase {
protected:
    TVKReportRecord() = default;
};
