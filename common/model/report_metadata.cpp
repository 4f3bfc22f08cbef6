/*
 * Turns report entries decoded from the service's JSON into shared metadata objects, and turns
 * those objects back into the query that downloads the report. Data enters through the factories,
 * or from a stored download request. Other threads may then read or change single fields until the
 * query is built. One mutex per object guards the fields, and it is not recursive, so code holding
 * it reads the members directly instead of calling the getters. Absence travels as a null text or
 * an empty optional and ends as a key left out of the query.
 */
#include "common/model/report_metadata.h"

#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/model/tvk_report_download_request.h"

#include <cmath>

namespace {

// Service answers come from JSON: numbers arrive as double or integer variants,
// and an older service sent some of them as texts.
std::optional<double> doubleValue(const QVariant& value) {
    // Dispatching on the stored type keeps booleans and JSON null out: they fall to the default
    // and count as absent instead of being converted to 0 or 1.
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
            // Surrounding blanks are tolerated, so " 1358208000 " gives 1358208000. Qt also parses
            // "nan" and "inf" successfully, hence the finite check besides ok.
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// A number is not turned into text here; it gives a null text, thus an absent field. An empty
// string stays empty but not null, a difference that requestData and valueForKey keep.
QString textValue(const QVariant& value) { return value.typeId() == QMetaType::QString ? value.toString() : QString(); }

QVariant textVariant(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }

// The service and the stored request count the update time in whole seconds.
std::optional<qint64> wholeSeconds(const std::optional<double>& seconds) {
    // The bound lies just under the qint64 limit of about 9.22e18; beyond that limit llround's
    // result is unspecified. NaN and infinities are refused for the same reason.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) >= 9.0e18) return std::nullopt;
    // Halves round away from zero: 1358208000.4 gives 1358208000 and 1358208000.5 gives
    // 1358208001.
    return std::llround(*seconds);
}

}  // namespace

// The mutex cannot be copied, so the new object gets its own and takes over the fields by
// assignment, which locks the source.
TVKReportMetadata::TVKReportMetadata(const TVKReportMetadata& other) : platform::KeyValueCoding() { *this = other; }

TVKReportMetadata& TVKReportMetadata::operator=(const TVKReportMetadata& other) {
    // Needed before locking: on self-assignment the same mutex would be locked twice, which is
    // undefined behaviour.
    if (this == &other) return *this;
    // Takes both mutexes with deadlock avoidance, so two threads assigning a to b and b to a
    // cannot block each other. A new field must be added to the copies below.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_connectAccountUUID = other.m_connectAccountUUID;
    m_vendorAppleId = other.m_vendorAppleId;
    m_tarvekId = other.m_tarvekId;
    m_fileName = other.m_fileName;
    m_reportType = other.m_reportType;
    m_updatedAtTimestamp = other.m_updatedAtTimestamp;
    m_outputPath = other.m_outputPath;
    return *this;
}

std::shared_ptr<TVKReportMetadata> TVKReportMetadata::metadataForRequestData(const QVariantMap& entry, const QString& accountUUID,
                                                                             const QString& vendorAppleId) {
    auto metadata = std::make_shared<TVKReportMetadata>();
    metadata->setConnectAccountUUID(accountUUID);
    metadata->setVendorAppleId(vendorAppleId);
    metadata->setTarvekId(kxf_checkedInteger(entry.value(QStringLiteral("id"))));
    metadata->setFileName(textValue(entry.value(QStringLiteral("file_name"))));
    metadata->setUpdatedAtTimestamp(doubleValue(entry.value(QStringLiteral("updated_at"))));
    metadata->setReportType(textValue(entry.value(QStringLiteral("report_type"))));
    return metadata;
}

// An entry lacking either id still yields an object, but isValidForRequest then answers false.
std::shared_ptr<TVKReportMetadata> TVKReportMetadata::metadataForRequestData(const QVariantMap& entry) {
    return metadataForRequestData(entry, textValue(entry.value(QStringLiteral("account_uuid"))),
                                  textValue(entry.value(QStringLiteral("vendor_apple_id"))));
}

// Account and vendor stay absent, so the result is not valid for a request until they are set.
std::shared_ptr<TVKReportMetadata> TVKReportMetadata::metadataForReportType(const QString& reportType, const QString& fileName,
                                                                            std::optional<qint64> tarvekId) {
    auto metadata = std::make_shared<TVKReportMetadata>();
    metadata->setReportType(reportType);
    metadata->setFileName(fileName);
    metadata->setTarvekId(tarvekId);
    return metadata;
}

// These names must match the ones valueForKey understands. The update time is left out, so a
// report changed on the service keeps its identity.
QStringList TVKReportMetadata::uniqueIdentifierKey() {
    return {QStringLiteral("connectAccountUUID"), QStringLiteral("vendorAppleId"), QStringLiteral("tarvekId"),
            QStringLiteral("reportType"), QStringLiteral("fileName")};
}

void TVKReportMetadata::populateFromDownloadRequest(const TVKReportDownloadRequest& request) {
    // The request is read completely before the lock is taken, so its getters never run while this
    // object's mutex is held. Other threads then see the old set of values or the new one, not a
    // mixture.
    const QString uuid = request.connectAccountUUID();
    const QString vendor = request.vendorAppleId();
    const std::optional<qint64> id = request.tarvekId();
    const QString name = request.fileName();
    const QString type = request.reportType();
    const std::optional<qint64> seconds = request.updatedAtTimestamp();
    std::lock_guard lock(m_mutex);
    m_connectAccountUUID = uuid;
    m_vendorAppleId = vendor;
    m_tarvekId = id;
    m_fileName = name;
    m_reportType = type;
    m_updatedAtTimestamp = seconds ? std::optional<double>(double(*seconds)) : std::nullopt;
}

QVariantMap TVKReportMetadata::requestData() const {
    // One lock spans the whole build, so the query describes a single state of the object.
    std::lock_guard lock(m_mutex);
    QVariantMap data;
    // Tests for null, not empty: an empty but non-null text is still sent, although
    // isValidForRequest rejects it for the ids and the file name.
    if (!m_connectAccountUUID.isNull()) data.insert(QStringLiteral("account_uuid"), m_connectAccountUUID);
    if (!m_vendorAppleId.isNull()) data.insert(QStringLiteral("vendor_apple_id"), m_vendorAppleId);
    if (m_tarvekId) data.insert(QStringLiteral("id"), *m_tarvekId);
    if (!m_fileName.isNull()) data.insert(QStringLiteral("file_name"), m_fileName);
    // A time that is set but not finite or too large is dropped here like an absent one.
    if (const auto seconds = wholeSeconds(m_updatedAtTimestamp)) data.insert(QStringLiteral("updated_at"), *seconds);
    if (!m_reportType.isNull()) data.insert(QStringLiteral("report_type"), m_reportType);
    return data;
}

bool TVKReportMetadata::isValidForRequest() const {
    std::lock_guard lock(m_mutex);
    // The id only has to be present, so 0 passes. Report type and update time are optional. The
    // answer holds for this moment only, as another thread may change a field before requestData
    // runs.
    return !m_fileName.isEmpty() && !m_vendorAppleId.isEmpty() && !m_connectAccountUUID.isEmpty() && m_tarvekId;
}

// The returned copy is made before the lock is released; returning a reference would let callers
// read the text while a setter replaces it. The other getters work the same way.
QString TVKReportMetadata::connectAccountUUID() const {
    std::lock_guard lock(m_mutex);
    return m_connectAccountUUID;
}

void TVKReportMetadata::setConnectAccountUUID(const QString& value) {
    std::lock_guard lock(m_mutex);
    m_connectAccountUUID = value;
}

QString TVKReportMetadata::vendorAppleId() const {
    std::lock_guard lock(m_mutex);
    return m_vendorAppleId;
}

void TVKReportMetadata::setVendorAppleId(const QString& value) {
    std::lock_guard lock(m_mutex);
    m_vendorAppleId = value;
}

std::optional<qint64> TVKReportMetadata::tarvekId() const {
    std::lock_guard lock(m_mutex);
    return m_tarvekId;
}

void TVKReportMetadata::setTarvekId(std::optional<qint64> value) {
    std::lock_guard lock(m_mutex);
    m_tarvekId = value;
}

QString TVKReportMetadata::fileName() const {
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

void TVKReportMetadata::setFileName(const QString& value) {
    std::lock_guard lock(m_mutex);
    m_fileName = value;
}

QString TVKReportMetadata::reportType() const {
    std::lock_guard lock(m_mutex);
    return m_reportType;
}

void TVKReportMetadata::setReportType(const QString& value) {
    std::lock_guard lock(m_mutex);
    m_reportType = value;
}

std::optional<double> TVKReportMetadata::updatedAtTimestamp() const {
    std::lock_guard lock(m_mutex);
    return m_updatedAtTimestamp;
}

// Stored unchecked and with its fraction; rounding and range checks wait until requestData.
void TVKReportMetadata::setUpdatedAtTimestamp(std::optional<double> value) {
    std::lock_guard lock(m_mutex);
    m_updatedAtTimestamp = value;
}

QString TVKReportMetadata::outputPath() const {
    std::lock_guard lock(m_mutex);
    return m_outputPath;
}

// Local to this object: the path is neither sent to the service nor touched by
// populateFromDownloadRequest, but assignment does copy it.
void TVKReportMetadata::setOutputPath(const QString& value) {
    std::lock_guard lock(m_mutex);
    m_outputPath = value;
}

QVariant TVKReportMetadata::valueForKey(const QString& key) const {
    std::lock_guard lock(m_mutex);
    if (key == QLatin1String("connectAccountUUID")) return textVariant(m_connectAccountUUID);
    if (key == QLatin1String("vendorAppleId")) return textVariant(m_vendorAppleId);
    if (key == QLatin1String("tarvekId")) return m_tarvekId ? QVariant(*m_tarvekId) : QVariant();
    if (key == QLatin1String("fileName")) return textVariant(m_fileName);
    if (key == QLatin1String("reportType")) return textVariant(m_reportType);
    if (key == QLatin1String("updatedAtTimestamp")) return m_updatedAtTimestamp ? QVariant(*m_updatedAtTimestamp) : QVariant();
    if (key == QLatin1String("outputPath")) return textVariant(m_outputPath);
    // An unknown key looks the same to the caller as an absent field.
    return QVariant();
}

QString TVKReportMetadata::description() const {
    std::lock_guard lock(m_mutex);
    // The four texts go in with one arg call, which substitutes in a single pass, so a file name
    // containing "%2" is printed as it is.
    return QStringLiteral("TVKReportMetadata fileName: %1 reportType: %2 vendor: %3 tarvekId: %4")
        .arg(m_fileName, m_reportType, m_vendorAppleId, m_tarvekId ? QString::number(*m_tarvekId) : QStringLiteral("none"));
}
