/*
 * Checks the record that describes one downloadable report. It is filled from an entry of the
 * service, from a type and file name alone, or from a stored download request, and it can be
 * turned back into request data or a stored request. A value that is missing or of the wrong kind
 * leaves its field absent, and absent fields drop out of the request data. The identifying fields,
 * read by key, decide whether two records mean the same report; the update time and the output
 * path are not among them.
 */
#include "common/model/report_metadata.h"

#include "common/framework/utilities/collections/collection_grouping.h"
#include "common/model/tvk_report_download_request.h"

#include "support/import_test_support.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object gives an empty map and no error, so a typing mistake in a test
// entry shows up as absent fields.
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).toVariant().toMap(); }

// Account and vendor come from the arguments here, since the entry does not name them. The key
// "other" is unknown and must not disturb the reading.
TEST(ReportMetadata, ReadsAServiceEntryWithTheAccountAndVendorGiven) {
    const auto metadata = TVKReportMetadata::metadataForRequestData(
        json(R"({"id": 4711, "file_name": "S_D_80012345_20120115.txt", "updated_at": 1326614400.5,
                 "report_type": "Daily", "other": 1})"),
        "ACC-UUID", "80012345");
    EXPECT_EQ(metadata->connectAccountUUID(), "ACC-UUID");
    EXPECT_EQ(metadata->vendorAppleId(), "80012345");
    EXPECT_EQ(metadata->tarvekId(), 4711);
    EXPECT_EQ(metadata->fileName(), "S_D_80012345_20120115.txt");
    // The half second is kept in the record. It goes only when the value is put into request data
    // or into the store.
    EXPECT_EQ(metadata->updatedAtTimestamp(), 1326614400.5);
    EXPECT_EQ(metadata->reportType(), "Daily");
    EXPECT_TRUE(metadata->outputPath().isNull());
}

// Each value is null or of the wrong kind: a number as file name, a word as time. None of them may
// be converted by force, for instance into the file name "12" or the time 0.
TEST(ReportMetadata, MissingNullOrOddEntryValuesLeaveTheirFieldsAbsent) {
    const auto metadata = TVKReportMetadata::metadataForRequestData(
        json(R"({"id": null, "file_name": 12, "updated_at": "soon", "report_type": null})"), QString(), QString());
    EXPECT_EQ(metadata->tarvekId(), std::nullopt);
    EXPECT_TRUE(metadata->fileName().isNull());
    EXPECT_EQ(metadata->updatedAtTimestamp(), std::nullopt);
    EXPECT_TRUE(metadata->reportType().isNull());
    // Account and vendor were passed as null strings, so each identifying key must answer an
    // invalid variant and not an empty text or a zero.
    for (const QString& key : TVKReportMetadata::uniqueIdentifierKey())
        EXPECT_FALSE(metadata->valueForKey(key).isValid()) << key.toStdString();

    // An id sent as text, or as a whole double, is still the id; a fraction is not.
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": "42"})"), {}, {})->tarvekId(), 42);
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": 42.0})"), {}, {})->tarvekId(), 42);
    // A fraction must not be cut to 4, which would name a different report.
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": 4.5})"), {}, {})->tarvekId(), std::nullopt);
    // 1e300 is a whole number but far outside the range of a 64-bit id, so it has to be refused
    // before any conversion.
    EXPECT_EQ(TVKReportMetadata::metadataForRequestData(json(R"({"id": 1e300})"), {}, {})->tarvekId(), std::nullopt);
}

// The values are collected in the order of the key list, which fixes the list's order as well as
// the name by which each field is reached.
TEST(ReportMetadata, UniqueKeysReadTheIdentifyingFields) {
    const auto metadata = TVKReportMetadata::metadataForReportType("Monthly Financial", "80012345_0112_US.txt", 9);
    metadata->setConnectAccountUUID("ACC");
    metadata->setVendorAppleId("80012345");
    EXPECT_EQ(TVKReportMetadata::uniqueIdentifierKey(),
              QStringList({"connectAccountUUID", "vendorAppleId", "tarvekId", "reportType", "fileName"}));
    QVariantList values;
    for (const QString& key : TVKReportMetadata::uniqueIdentifierKey()) values.append(metadata->valueForKey(key));
    EXPECT_EQ(values, QVariantList({"ACC", "80012345", qint64(9), "Monthly Financial", "80012345_0112_US.txt"}));

    // Null arguments leave the fields absent, so the record can be made before anything about the
    // report is known.
    const auto bare = TVKReportMetadata::metadataForReportType(QString(), QString(), std::nullopt);
    EXPECT_TRUE(bare->reportType().isNull());
    EXPECT_EQ(bare->tarvekId(), std::nullopt);
}

// The form without account and vendor arguments takes both from the entry, under "account_uuid"
// and "vendor_apple_id". If the entry does not name them they stay null.
TEST(ReportMetadata, AnEntryMayNameItsOwnAccountAndVendor) {
    const auto metadata = TVKReportMetadata::metadataForRequestData(
        json(R"({"account_uuid": "ACC", "vendor_apple_id": "80012345", "id": 5, "file_name": "f.txt"})"));
    EXPECT_EQ(metadata->connectAccountUUID(), "ACC");
    EXPECT_EQ(metadata->vendorAppleId(), "80012345");
    EXPECT_EQ(metadata->tarvekId(), 5);
    EXPECT_TRUE(TVKReportMetadata::metadataForRequestData(json(R"({"id": 5})"))->connectAccountUUID().isNull());
}

// Request data uses the names of the service entry, so what was read from "file_name" goes back
// under "file_name". The update time goes out in whole seconds as an integer: 1326614400.4 becomes
// 1326614400.
TEST(ReportMetadata, RequestDataAndValidity) {
    const auto full = TVKReportMetadata::metadataForRequestData(
        json(R"({"id": 4711, "file_name": "S_D_1.txt", "updated_at": 1326614400.4, "report_type": "Daily"})"), "ACC", "80012345");
    EXPECT_TRUE(full->isValidForRequest());
    EXPECT_EQ(full->requestData(), QVariantMap({{"account_uuid", "ACC"},
                                                {"vendor_apple_id", "80012345"},
                                                {"id", qint64(4711)},
                                                {"file_name", "S_D_1.txt"},
                                                {"updated_at", qint64(1326614400)},
                                                {"report_type", "Daily"}}));
    // Type and file name only (a file from disk) is not downloadable; missing fields leave their keys out.
    const auto local = TVKReportMetadata::metadataForReportType("Daily", "S_D_1.txt", std::nullopt);
    EXPECT_FALSE(local->isValidForRequest());
    EXPECT_EQ(local->requestData(), QVariantMap({{"file_name", "S_D_1.txt"}, {"report_type", "Daily"}}));
    // Takes one required field away per pass, from a fresh record each time, so that no earlier
    // removal can be the cause of the result.
    for (const char* field : {"connectAccountUUID", "vendorAppleId", "fileName"}) {
        const auto m = TVKReportMetadata::metadataForRequestData(json(R"({"id": 1, "file_name": "f"})"), "ACC", "V");
        // The account is set to an empty text and the other two to null, so both forms have to
        // count as missing.
        if (QString(field) == "connectAccountUUID") m->setConnectAccountUUID("");
        if (QString(field) == "vendorAppleId") m->setVendorAppleId(QString());
        if (QString(field) == "fileName") m->setFileName(QString());
        EXPECT_FALSE(m->isValidForRequest()) << field;
    }
}

// The first two entries differ only in their update time and fall together, while the third has
// another id and stays, which leaves two.
TEST(ReportMetadata, EntriesDifferingOnlyInUpdateTimeAreOneReport) {
    const auto a = TVKReportMetadata::metadataForRequestData(json(R"({"id": 1, "file_name": "f", "updated_at": 10})"), "A", "V");
    const auto b = TVKReportMetadata::metadataForRequestData(json(R"({"id": 1, "file_name": "f", "updated_at": 20})"), "A", "V");
    const auto c = TVKReportMetadata::metadataForRequestData(json(R"({"id": 2, "file_name": "f", "updated_at": 20})"), "A", "V");
    const QList<std::shared_ptr<TVKReportMetadata>> all = {a, b, c};
    EXPECT_EQ(kxf_arrayByDiscardingDuplicatesForKeys(all, TVKReportMetadata::uniqueIdentifierKey()).size(), 2);
}

// A suite name of its own is needed, because GoogleTest does not allow TEST and TEST_F under one
// suite name and the tests above use TEST.
class ReportMetadataStore : public import_test::ModelStore {};

// Goes from record to stored request, to a second record and to a second request. The two requests
// must then agree key by key, so the rounding to whole seconds happens once and does not move the
// value again.
TEST_F(ReportMetadataStore, AStoredDownloadRequestCarriesTheSixValuesBothWays) {
    import_test::on(root, [&] {
        const auto original = TVKReportMetadata::metadataForRequestData(
            json(R"({"id": 4711, "file_name": "S_D_1.txt", "updated_at": 1326614400.75, "report_type": "Weekly"})"), "ACC",
            "80012345");
        // The output path is not one of the six values. The copy therefore gets a different path,
        // which must survive being filled from the request.
        original->setOutputPath("/tmp/x");
        auto request = tvk_insertIntoContext<TVKReportDownloadRequest>(root);
        request->populateFromReportMetadata(*original);

        TVKReportMetadata copy;
        copy.setOutputPath("/kept");
        copy.populateFromDownloadRequest(*request);
        EXPECT_EQ(copy.connectAccountUUID(), "ACC");
        EXPECT_EQ(copy.vendorAppleId(), "80012345");
        EXPECT_EQ(copy.tarvekId(), 4711);
        EXPECT_EQ(copy.fileName(), "S_D_1.txt");
        EXPECT_EQ(copy.reportType(), "Weekly");
        // 1326614400.75 is rounded to the nearest second, not cut off, so it comes back one second
        // higher.
        EXPECT_EQ(copy.updatedAtTimestamp(), 1326614401.0);  // whole seconds in the store
        EXPECT_EQ(copy.outputPath(), "/kept");
        EXPECT_EQ(copy.requestData().value("updated_at"), QVariant(qint64(1326614401)));

        auto again = tvk_insertIntoContext<TVKReportDownloadRequest>(root);
        again->populateFromReportMetadata(copy);
        for (const char* key :
             {"connectAccountUUID", "vendorAppleId", "tarvekId", "fileName", "reportType", "updatedAtTimestamp"})
            EXPECT_EQ(again->valueForKey(key), request->valueForKey(key)) << key;

        // Absent values of the request empty the fields.
        auto empty = tvk_insertIntoContext<TVKReportDownloadRequest>(root);
        // Filling replaces the old values even where the request has none, so nothing of the
        // earlier report remains in a reused record.
        copy.populateFromDownloadRequest(*empty);
        EXPECT_FALSE(copy.isValidForRequest());
        EXPECT_EQ(copy.updatedAtTimestamp(), std::nullopt);
        // The output path is still set at this point, but it is never part of the request data.
        EXPECT_TRUE(copy.requestData().isEmpty());
    });
}

}  // namespace
