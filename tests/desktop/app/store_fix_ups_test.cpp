// The application's document registers the store fix-up steps with the import
// layer's reimport: a store of "Tarvek 3M5" with an unusable rate and a stale summary
// comes out in the last version with its partner splits made, the rate gone and the
// summaries made again from the stored report file.

#include "desktop/app/tarvek_document.h"

#include "common/migration/store_fix_up_steps.h"
#include "common/model/managed_object_extensions.h"

#include "platform/store/managed_object_context.h"
#include "platform/store/migration.h"
#include "platform/store/sqlite_store.h"
#include "tools/report_generator/report_generator.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::store::ManagedObjectPtr;
using platform::store::ModelVersions;

namespace {

// Builds a store in an old model version, migrates it in place and reads it back through the last
// version. The uuid ties the two halves of the data together: it names the folder of the generated
// report file and is set on the account that owns the report row, so the rebuild can get from the
// row to the file. The file is written first because its name goes into the row, and the old store
// is closed before the migration opens the same path.
const QString kUuid = QStringLiteral("6B1C3C52-0F0A-4F3B-8E55-0E8A4E6B2D11");

TEST(StoreFixUps, AnOldStoreGetsItsSplitsAndItsSummariesRebuiltFromTheStoredFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tarvek.storedata"));
    const ModelVersions versions = ModelVersions::inResources(TVKDocument::migrationManifest());
    platform::Error error;

    // One day's report, stored where the import keeps it.
    report_generator::Options options;
    options.products = 2;
    options.countries = 1;
    options.density = 1.0;
    // First and last day are the same, so exactly one file is expected, and its name is the one
    // the report row gets.
    options.lastDay = options.firstDay;
    QString generatorError;
    const QStringList files =
        report_generator::writeDailySalesReports(dir.filePath(QStringLiteral("Reports/") + kUuid), options, &generatorError);
    ASSERT_EQ(files.size(), 1) << generatorError.toStdString();
    const QString fileName = QFileInfo(files.first()).fileName();

    {
        auto store = platform::store::SqliteStore::open(path, versions.load(QStringLiteral("Tarvek 3M5"), &error), {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        auto context = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        context->performAndWait([&] {
            // Sets attributes by name and reports the key that was refused, without ending the
            // test.
            auto set = [](const ManagedObjectPtr& o, const char* key, const QVariant& v) {
                EXPECT_TRUE(o->setValueForKey(QLatin1String(key), v)) << key;
            };
            // The template argument makes the variant hold the key-value coding pointer type
            // rather than ManagedObjectPtr.
            auto ref = [](const ManagedObjectPtr& o) { return QVariant::fromValue<platform::KeyValueCodingPtr>(o); };
            auto owner = tvk_insertIntoContext(QStringLiteral("TVKTarvekAccount"), context);
            set(owner, "active", true);
            auto account = tvk_insertIntoContext(QStringLiteral("TVKConnectAccount"), context);
            set(account, "uuid", kUuid);
            set(account, "tarvekAccount", ref(owner));
            auto report = tvk_insertIntoContext(QStringLiteral("TVKReport"), context);
            set(report, "type", QStringLiteral("Daily"));
            set(report, "fileName", fileName);
            set(report, "connectAccount", ref(account));
            // The 999 is a marker: a summary that still shows it afterwards was not made again.
            auto stale = tvk_insertIntoContext(QStringLiteral("TVKDailySummary"), context);
            set(stale, "report", ref(report));
            set(stale, "paidUnits", 999);
            // This is the store's only rate, so a count of 0 after the migration means it was
            // removed.
            auto rate = tvk_insertIntoContext(QStringLiteral("TVKCurrencyExchangeRate"), context);
            set(rate, "currencyIdentifier", 0);
            set(rate, "currencyCode", QStringLiteral("XYZ"));
            auto partner = tvk_insertIntoContext(QStringLiteral("TVKPartner"), context);
            set(partner, "startDate", QVariant::fromValue(platform::Date::fromUnixSeconds(1300000000)));
            auto share = tvk_insertIntoContext(QStringLiteral("TVKPartnerShare"), context);
            set(share, "partner", ref(partner));
            set(share, "calculationValue", QStringLiteral("0.3"));
            // A failed assertion here leaves only the lambda; the test itself goes on to close the
            // store.
            ASSERT_TRUE(context->save(&error)) << error.debugString().toStdString();
        });
        // Closed here, not whenever the context's queue lets go of it: a checkpoint
        // landing while the migration copies the file and its log would leave the
        // copy without the rows.
        ASSERT_TRUE(context->closeStore(&error)) << error.debugString().toStdString();
        // Without a log beside it, the main file alone holds the rows the migration must find.
        ASSERT_FALSE(QFileInfo::exists(path + QLatin1String("-wal")));
        ASSERT_FALSE(QFileInfo::exists(path + QLatin1String("-shm")));
    }

    platform::store::MigrationManager manager(versions);
    // The steps and the account rebuild they call have to be registered before migrateStore runs.
    tvk_registerStoreFixUpSteps(manager, &TarvekDocument::rebuildAccountAfterRateFix);
    ASSERT_TRUE(manager.migrateStore(path, &error)) << error.debugString().toStdString();

    auto store = platform::store::SqliteStore::open(path, versions.load(QStringLiteral("Tarvek 3M7"), &error), {}, &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    auto context = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    context->performAndWait([&] {
        // The fallbacks differ so that a failed count cannot pass: 0 is not the expected 2, and 9
        // below is not the expected 0.
        EXPECT_EQ(tvk_countInContext(QStringLiteral("TVKPartnerSplit"), context).value_or(0), 2u);
        EXPECT_EQ(tvk_countInContext(QStringLiteral("TVKCurrencyExchangeRate"), context).value_or(9), 0u);
        const ManagedObjectList summaries =
            tvk_findInContext(QStringLiteral("TVKDailySummary"), context, QString(), {}).value_or(ManagedObjectList());
        // A failed fetch also ends up as an empty list, and the loop below would pass over it
        // without checking anything.
        EXPECT_FALSE(summaries.isEmpty());
        for (const auto& summary : summaries) EXPECT_NE(summary->valueForKey("paidUnits").toLongLong(), 999);
    });
}

}  // namespace
