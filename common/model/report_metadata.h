#pragma once
// One report on the maker's service: which account and vendor it belongs to,
// its id there, its file name and report type, when the service last changed
// it, and where a download put it. A plain object; every field is absent when
// made (a null text, an empty optional).
//
// The report reader writes the report type and vendor id it derives from the
// file name back into the metadata, so the object is shared (std::shared_ptr)
// between the download, the reader and the importer.

#include "platform/foundation/key_value_coding.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class TVKReportDownloadRequest;

class TVKReportMetadata : public platform::KeyValueCoding {
public:
    TVKReportMetadata() = default;
    // Copies the fields as one snapshot.
    TVKReportMetadata(const TVKReportMetadata& other);
    TVKReportMetadata& operator=(const TVKReportMetadata& other);

    // A service report entry ("id", "file_name", "updated_at", "report_type")
    // with the account uuid and vendor id given. An entry value that is missing,
    // JSON null or of the wrong kind leaves its field absent; "id" and
    // "updated_at" may be numbers or texts of numbers.
    static std::shared_ptr<TVKReportMetadata> metadataForRequestData(const QVariantMap& entry, const QString& accountUUID,
                                                                     const QString& vendorAppleId);
    // The same, the account uuid and vendor id read from the entry's own
    // "account_uuid" and "vendor_apple_id".
    static std::shared_ptr<TVKReportMetadata> metadataForRequestData(const QVariantMap& entry);
    // Just these three fields set (each may be absent).
    static std::shared_ptr<TVKReportMetadata> metadataForReportType(const QString& reportType, const QString& fileName,
                                                                    std::optional<qint64> tarvekId);
    // The keys that identify a report: connectAccountUUID, vendorAppleId,
    // tarvekId, reportType, fileName.
    static QStringList uniqueIdentifierKey();

    // Copies the six identifying fields (all but outputPath) from a stored
    // download request; its absent values make the fields absent. The request's
    // timestamp is whole seconds. Runs on the request's context queue.
    void populateFromDownloadRequest(const TVKReportDownloadRequest& request);

    // The query of the report's download: "account_uuid", "vendor_apple_id",
    // "id", "file_name", "updated_at" (whole seconds since 1970) and
    // "report_type"; an absent field leaves its key out.
    QVariantMap requestData() const;
    // File name, vendor id, account uuid and service id are all set (non-empty).
    bool isValidForRequest() const;

    // Every field may be read and set from any thread; the getters answer copies.
    QString connectAccountUUID() const;
    void setConnectAccountUUID(const QString& value);
    QString vendorAppleId() const;
    void setVendorAppleId(const QString& value);
    std::optional<qint64> tarvekId() const;
    void setTarvekId(std::optional<qint64> value);
    QString fileName() const;
    void setFileName(const QString& value);
    QString reportType() const;
    void setReportType(const QString& value);
    // Seconds since 1970.
    std::optional<double> updatedAtTimestamp() const;
    void setUpdatedAtTimestamp(std::optional<double> value);
    QString outputPath() const;
    void setOutputPath(const QString& value);

    // The fields by their names; an absent field is missing (invalid QVariant).
    QVariant valueForKey(const QString& key) const override;
    QString description() const override;

private:
    mutable std::mutex m_mutex;
    QString m_connectAccountUUID;
    QString m_vendorAppleId;
    std::optional<qint64> m_tarvekId;
    QString m_fileName;
    QString m_reportType;
    std::optional<double> m_updatedAtTimestamp;
    QString m_outputPath;
};
