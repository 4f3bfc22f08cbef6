/*
 * Builds report metadata from a service answer or from three given values, and reads it back by
 * key name. The converters at the top turn loosely typed JSON variants into optionals or null
 * texts, so a bad entry costs one field and not the whole object. valueForKey translates that
 * absence into an invalid QVariant, and the names in uniqueIdentifierKey must stay among the keys
 * it knows.
 */
#include "common/download_import/report_metadata.h"

#include <cmath>

namespace {

// Service answers come from JSON: numbers arrive as double or integer variants,
// and an older service sent some of them as texts.
std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::Double: {
            const double d = value.toDouble();
            // Outside the int64 range (or not a number) there is no id to keep.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18 || d != std::floor(d)) return std::nullopt;
            // The cast is exact: 12.0 gives 12, while 12.5 was refused above. The 9.2e18 bound
            // lies just under the qint64 maximum of about 9.22e18, so the conversion cannot
            // overflow.
            return qint64(d);
        }
        case QMetaType::QString: {
            bool ok = false;
            // The ok flag tells a real "0" from a failed parse, which also returns 0. " 42 " gives
            // 42, but "42.0" gives nothing, although the number 42.0 is accepted.
            const qint64 n = value.toString().trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(n) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> doubleValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: {
            const double d = value.toDouble();
            return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
        }
        case QMetaType::QString: {
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            // Qt also parses texts such as "inf" and "nan" with ok set, so the finite test is
            // needed here too.
            return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

QString textValue(const QVariant& value) {
    // The type is checked first because QVariant would otherwise turn a number into text: 5 would
    // become "5" instead of an absent field.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Tests for null, not for empty: an empty text that was set still counts as a present value.
QVariant textVariant(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }

}  // namespace

std::shared_ptr<TVKReportMetadata> TVKReportMetadata::metadataForRequestData(const QVariantMap& entry,
                                                                             const QString& accountUUID,
                                                                             const QString& vendorAppleId) {
    auto metadata = std::make_shared<TVKReportMetadata>();
    metadata->setConnectAccountUUID(accountUUID);
    metadata->setVendorAppleId(vendorAppleId);
    // A missing key yields an invalid variant, which the converters map to an absent field, so the
    // entry needs no check beforehand.
    metadata->setTarvekId(integerValue(entry.value(QStringLiteral("id"))));
    metadata->setFileName(textValue(entry.value(QStringLiteral("file_name"))));
    metadata->setUpdatedAtTimestamp(doubleValue(entry.value(QStringLiteral("updated_at"))));
    metadata->setReportType(textValue(entry.value(QStringLiteral("report_type"))));
    return metadata;
}

std::shared_ptr<TVKReportMetadata> TVKReportMetadata::metadataForReportType(const QString& reportType,
                                                                            const QString& fileName,
                                                                            std::optional<qint64> tarvekId) {
    auto metadata = std::make_shared<TVKReportMetadata>();
    metadata->setReportType(reportType);
    metadata->setFileName(fileName);
    metadata->setTarvekId(tarvekId);
    return metadata;
}

QStringList TVKReportMetadata::uniqueIdentifierKey() {
    // The timestamp and output path are left out, so a report keeps its identity when the service
    // changes it or a download puts it elsewhere.
    return {QStringLiteral("connectAccountUUID"), QStringLiteral("vendorAppleId"), QStringLiteral("tarvekId"),
            QStringLiteral("reportType"), QStringLiteral("fileName")};
}

QVariant TVKReportMetadata::valueForKey(const QString& key) const {
    if (key == QLatin1String("connectAccountUUID")) return textVariant(m_connectAccountUUID);
    if (key == QLatin1String("vendorAppleId")) return textVariant(m_vendorAppleId);
    // Asks whether an id is present, not whether it is non-zero; an id of 0 is returned as a
    // value.
    if (key == QLatin1String("tarvekId")) return m_tarvekId ? QVariant(*m_tarvekId) : QVariant();
    if (key == QLatin1String("fileName")) return textVariant(m_fileName);
    if (key == QLatin1String("reportType")) return textVariant(m_reportType);
    if (key == QLatin1String("updatedAtTimestamp"))
        return m_updatedAtTimestamp ? QVariant(*m_updatedAtTimestamp) : QVariant();
    if (key == QLatin1String("outputPath")) return textVariant(m_outputPath);
    return QVariant();
}

QString TVKReportMetadata::description() const {
    // The texts go into one arg() call, which replaces all markers at once. With chained calls, a
    // file name containing "%2" would have that part replaced by the next argument.
    return QStringLiteral("TVKReportMetadata fileName: %1 reportType: %2 vendor: %3 tarvekId: %4")
        .arg(m_fileName, m_reportType, m_vendorAppleId,
             m_tarvekId ? QString::number(*m_tarvekId) : QStringLiteral("none"));
}
