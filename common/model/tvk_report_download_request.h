#pragma once
// The TVKReportDownloadRequest entity class: its stored values are read and set through the generated
// TVKReportDownloadRequestBase; behaviour of its own goes here.

#include "common/model/entities/tvk_report_download_request_base.h"

class TVKReportDownloadRequest : public TVKReportDownloadRequestBase {
protected:
    TVKReportDownloadRequest() = default;
};
