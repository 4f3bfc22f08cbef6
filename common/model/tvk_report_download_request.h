#pragma once
// The TVKReportDownloadRequest entity class: a report download from the maker's
// service that failed, kept so it is tried again. It holds the report's identity as
// the report's metadata does, and turns into metadata and back.

#include "common/model/entities/tvk_report_download_request_base.h"

#include <memory>

class TVKReportMetadata;

class TVKReportDownloadRequest : public TVKReportDownloadRequestBase {
public:
    // Copies connectAccountUUID, vendorAppleId, tarvekId, fileName, updatedAtTimestamp
    // and reportType from the metadata (absent ones become absent). A timestamp is
    // kept in whole seconds; one that is no finite number is absent.
    void populateFromReportMetadata(const TVKReportMetadata& metadata);
    // New metadata carrying the same six fields.
    std::shared_ptr<TVKReportMetadata> reportMetadata() const;

protected:
    TVKReportDownloadRequest() = default;
};
