/*
 * Carries a report's identity between its metadata and a stored download request, one method for
 * each direction. The timestamp is the one field converted on the way: fractional seconds in the
 * metadata, whole seconds in the request.
 */
#include "common/model/tvk_report_download_request.h"

#include "common/model/report_metadata.h"

#include <cmath>

void TVKReportDownloadRequest::populateFromReportMetadata(const TVKReportMetadata& metadata) {
    setConnectAccountUUID(metadata.connectAccountUUID());
    setVendorAppleId(metadata.vendorAppleId());
    setTarvekId(metadata.tarvekId());
    setFileName(metadata.fileName());
    setReportType(metadata.reportType());
    std::optional<qint64> timestamp;
    // The range test keeps the value inside what a qint64 holds, about 9.22e18, because llround
    // has no defined result beyond it. 1000.6 is stored as 1001.
    if (const auto seconds = metadata.updatedAtTimestamp(); seconds && std::isfinite(*seconds) && std::fabs(*seconds) < 9.0e18)
        timestamp = std::llround(*seconds);
    // Set even when empty, so a request filled a second time doesn't keep its earlier timestamp.
    setUpdatedAtTimestamp(timestamp);
}

std::shared_ptr<TVKReportMetadata> TVKReportDownloadRequest::reportMetadata() const {
    auto metadata = std::make_shared<TVKReportMetadata>();
    metadata->setConnectAccountUUID(connectAccountUUID());
    metadata->setVendorAppleId(vendorAppleId());
    metadata->setTarvekId(tarvekId());
    metadata->setFileName(fileName());
    metadata->setReportType(reportType());
    if (const auto seconds = updatedAtTimestamp()) metadata->setUpdatedAtTimestamp(double(*seconds));
    return metadata;
}
