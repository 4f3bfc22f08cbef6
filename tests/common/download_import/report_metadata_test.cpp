/*
 * Checks how report metadata is built, either from a service entry or from a report type, file
 * name and id. Entry values pass through a lenient reading: what cannot be understood leaves its
 * field absent instead of failing the whole entry. The fields that identify a report are then read
 * back by key name, and an absent one gives an invalid value.
 */
#include "common/download_import/report_metadata.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty map rather than an error, so a typo in a test's JSON
// looks like an entry without fields.
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).toVariant().toMap(); }

TEST(ReportMetadata, ReadsAServiceEntryWithTheAccountAndVendorGiven) {
    // The account and vendor come from the arguments, as the entry holds neither; its unknown key
    // "other" does no harm.
    const auto metadata = TVKReportMetadata::metadataForRequestData(
        json(R"({"id": 4711, "file_name": "S_D_80012345_20120115.txt", "updated_at": 1326614400.5,
                 "report_type": "Daily", "other": 1})"),
        "ACC-UUID", "80012345");
    EXPECT_EQ(metadata->connectAccountUUID(), "ACC-UUID");
    EXPECT_EQ(metadata->vendorAppleId(), "80012345");
    EXPECT_EQ(metadata->tarvekId(), 4711);
    EXPECT_EQ(metadata->fileName(), "S_D_80012345_20120115.txt");
    EXPECT_EQ(metadata->updatedAtTimestamp(), 1326614400.5);
    EXPECT_EQ(metadata->reportType(), "Daily");
    EXPECT_TRUE(metadata->outputPath().isNull());
}

TEST(ReportMetadata, MissingNullOrOddEntryValuesLeaveTheirFieldsAbsent) {
    // One oddity per field: a null id, a number for a name, text for a time and a null type.
    const auto metadata = TVKReportMetadata::metadataForRequestData(
        json(R"({"id": null, "file_name": 12, "updated_at": "soon", "report_type": null})"), QString(), QString());
    EXPECT_EQ(metadata->tarvekId(), std::nullopt);
    EXPECT_TRUE(metadata->fileName().isNull());
    EXPECT_EQ(metadata->updatedAtTimestamp(), std::nullopt);
    EXPECT_TRUE(metadata->reportType().isNull());
    // The account and vendor were passed as null strings, so all the identifying keys are without
    // a value here.
    for (const QString& key : TVKReportMetadata::uniqueIdentifierKey())
        EXPECT_FALSE(metadata->valueForKey(key).isValid()) << key.toStdString();

    // An id sent as text, or as a whole double, is still the id; a fraction is not.
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": "42"})"), {}, {})->tarvekId(), 42);
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": 42.0})"), {}, {})->tarvekId(), 42);
    // 4.5 is not cut to 4, which could be the id of another report.
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": 4.5})"), {}, {})->tarvekId(), std::nullopt);
    // 1e300 is far beyond the 64-bit range, where a plain conversion would have no defined result.
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": 1e300})"), {}, {})->tarvekId(), std::nullopt);
}

TEST(ReportMetadata, UniqueKeysReadTheIdentifyingFields) {
    const auto metadata = TVKReportMetadata::metadataForReportType("Monthly Financial", "80012345_0112_US.txt", 9);
    metadata->setConnectAccountUUID("ACC");
    metadata->setVendorAppleId("80012345");
    EXPECT_EQ(TVKReportMetadata::uniqueIdentifierKey(),
              QStringList({"connectAccountUUID", "vendorAppleId", "tarvekId", "reportType", "fileName"}));
    // Collected in the order of the key list, so the comparison fixes both the order and the
    // values. The update time is not among the keys.
    QVariantList values;
    for (const QString& key : TVKReportMetadata::uniqueIdentifierKey()) values.append(metadata->valueForKey(key));
    EXPECT_EQ(values, QVariantList({"ACC", "80012345", qint64(9), "Monthly Financial", "80012345_0112_US.txt"}));

    // Null strings and a missing id stay absent instead of turning into empty text or 0.
    const auto bare = TVKReportMetadata::metadataForReportType(QString(), QString(), std::nullopt);
    EXPECT_TRUE(bare->reportType().isNull());
    EXPECT_EQ(bare->tarvekId(), std::nullopt);
}

}  // namespace
