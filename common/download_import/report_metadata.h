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
#include <optional>

class TVKReportMetadata : public platform::KeyValueCoding {
public:
    TVKReportMetadata() = default;

    // A service report entry ("id", "file_name", "updated_at", "report_type")
    // with the account uuid and vendor id given. An entry value that is missing,
    // JSON null or of the wrong kind leaves its field absent; "id" and
    // "updated_at" may be numbers or texts of numbers.
    static std::shared_ptr<TVKReportMetadata> metadataForRequestData(const QVariantMap& entry,
                                                                     const QString& accountUUID,
                                                                     const QString& vendorAppleId);
    // Just these three fields set (each may be absent).
    static std::shared_ptr<TVKReportMetadata> metadataForReportType(const QString& reportType,
                                                                    const QString& fileName,
                                                                    std::optional<qint64> tarvekId);
    // The keys that identify a report: connectAccountUUID, vendorAppleId,
    // tarvekId, reportType, fileName.
    static QStringList uniqueIdentifierKey();

    const QString& connectAccountUUID() const { return m_connectAccountUUID; }
    void setConnectAccountUUID(const QString& value) { m_connectAccountUUID = value; }
    const QString& vendorAppleId() const { return m_vendorAppleId; }
    void setVendorAppleId(const QString& value) { m_vendorAppleId = value; }
    const std::optional<qint64>& tarvekId() const { return m_tarvekId; }
    void setTarvekId(std::optional<qint64> value) { m_tarvekId = value; }
    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& value) { m_fileName = value; }
    const QString& reportType() const { return m_reportType; }
    void setReportType(const QString& value) { m_reportType = value; }
    // Seconds since 1970.
    const std::optional<double>& updatedAtTimestamp() const { return m_updatedAtTimestamp; }
    void setUpdatedAtTimestamp(std::optional<double> value) { m_updatedAtTimestamp = value; }
    const QString& outputPath() const { return m_outputPath; }
    void setOutputPath(const QString& value) { m_outputPath = value; }

    // The fields by their names; an absent field is missing (invalid QVariant).
    QVariant valueForKey(const QString& key) const override;
    QString description() const override;

private:
    QString m_connectAccountUUID;
    QString m_vendorAppleId;
    std::optional<qint64> m_tarvekId;
    QString m_fileName;
    QString m_reportType;
    std::optional<double> m_updatedAtTimestamp;
    QString m_outputPath;
};
