/*
 * Runs the previous version's list of database migrations against real SQLite files and checks
 * what stands in the file afterwards. A test brings a file to a chosen version with the same
 * upgrade path it is about to test, usually puts a row in the tables, upgrades again to the end of
 * the list, then reads the result through fresh connections. The expected tables and indexes are
 * held as data, so that files starting at different versions are measured against one schema. The
 * later tests cover the ways a run can end early: a newer file, a failure on the worker and a
 * failure on a new file. The defaults and the folder belong to one test and are shared by the runs
 * inside it, so loops must clear what an earlier case left on disk.
 */
#include "previous_version_fixture.h"

#include "common/framework/utilities/errors/error_extensions.h"
#include "platform/foundation/notification_center.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace previous_version;

namespace {

struct Column {
    const char* name;
    const char* type;
    // Defaults to false, so an entry with two values describes a column that accepts NULL.
    bool notNull = false;
};

// The schema the whole list leaves: the tables and columns of the previous
// version's last schema, with what our scripts add after them.
const std::map<QString, std::vector<Column>>& finalSchema() {
    // Built on the first call and handed out by reference afterwards. The order of columns inside
    // a table matters, because the schema test compares position by position: a migration that
    // adds a column needs its entry at the place where the column ends up, which for ALTER TABLE
    // is the end. The order of the tables does not matter, as the map sorts them by name.
    static const std::map<QString, std::vector<Column>> schema = {
        {"ApplicationProperties", {{"primaryKey", "integer"}, {"name", "text"}, {"value", "integer"}}},
        {"Report",
         {{"primaryKey", "integer"},
          {"type", "text", true},
          {"startDateTimestamp", "integer", true},
          {"startDateString", "text", true},
          {"endDateTimestamp", "integer", true},
          {"endDateString", "text", true},
          {"hasDuplicateLines", "integer", true},
          {"fileName", "text"},
          {"connectAccountId", "integer"},
          {"processed", "integer"},
          {"isStub", "integer"}}},
        {"ReportLine",
         {{"primaryKey", "integer"},
          {"productName", "text", true},
          {"appleIdentifier", "text", true},
          {"companyName", "text", true},
          {"vendorIdentifier", "text", true},
          {"saleType", "text", true},
          {"countryCode", "text", true},
          {"units", "integer", true},
          {"customerPrice", "real", true},
          {"customerCurrencyCode", "text", true},
          {"royaltyPrice", "real", true},
          {"royaltyCurrencyCode", "text", true},
          {"reportId", "integer", true},
          {"startDateTimestamp", "integer", true},
          {"endDateTimestamp", "integer", true},
          {"connectAccountId", "integer"},
          {"productId", "integer"},
          {"appleSaleType", "text"},
          {"upc", "text"},
          {"side", "text"},
          {"assetFlavor", "text"},
          {"extendedPartnerShare", "text"},
          {"grid", "text"},
          {"promoCode", "text"},
          {"parentIdentifier", "text"},
          {"isrcOrIsbn", "text"},
          {"preorder", "text"},
          {"seasonPass", "text"},
          {"isanOrOtherIdentifier", "text"},
          {"cma", "text"},
          {"provider", "text"},
          {"providerCountry", "text"},
          {"labelOrStudioOrNetwork", "text"}}},
        {"Product",
         {{"primaryKey", "integer"},
          {"name", "text", true},
          {"appleIdentifier", "text", true},
          {"updateDateTimestamp", "integer", true},
          {"iconData", "blob"},
          {"numberOfReviews", "integer"},
          {"starRating", "real"},
          {"connectAccountId", "integer"},
          {"inAppPurchase", "integer"},
          {"forceUpdateAllReviews", "integer"},
          {"macApp", "integer"},
          {"lastIAdDownloadDateTimestamp", "integer"},
          {"vendorIdentifier", "text"},
          {"parentIdentifier", "text"},
          {"genres", "text"},
          {"type", "text"},
          {"displayName", "text"},
          {"hiddenApp", "integer"},
          {"downloadRankings", "integer"},
          {"downloadReviews", "integer"},
          {"graphColor", "text"},
          {"removedFromStore", "integer"},
          {"iBook", "integer"},
          {"pinned", "integer"},
          {"firstSaleDateTimestamp", "integer"},
          {"lastSaleDateTimestamp", "integer"}}},
        {"Review",
         {{"primaryKey", "integer"},
          {"title", "text", true},
          {"reviewer", "text", true},
          {"starRating", "real", true},
          {"text", "text", true},
          {"storeCountry", "text", true},
          {"dateDownloadedTimestamp", "integer", true},
          {"productId", "integer", true},
          {"storeFrontId", "integer"},
          {"version", "text"},
          {"dateTimestamp", "integer"},
          {"storeFrontCode", "text"},
          {"dateString", "text"},
          {"needsDateFix", "integer"},
          {"userReviewId", "text"},
          {"userProfileId", "text"},
          {"userDsid", "text"},
          {"read", "integer"}}},
        {"CalculatedDayData",
         {{"primaryKey", "integer"},
          {"dateTimestamp", "integer", true},
          {"calculationType", "text", true},
          {"royaltyCurrencyCode", "text", true},
          {"royaltyPrice", "real", true},
          {"units", "real", true},
          {"saleType", "text", true},
          {"countryCode", "text", true},
          {"productId", "integer", true},
          {"appleIdentifier", "text", true},
          {"companyName", "text", true},
          {"vendorIdentifier", "text", true},
          {"connectAccountId", "integer"}}},
        {"CurrencyExchangeRate", {{"primaryKey", "integer"}, {"currencyCode", "text", true}, {"rateToUSD", "real", true}}},
        {"ConnectAccount",
         {{"primaryKey", "integer"},
          {"name", "text", true},
          {"uuid", "text", true},
          {"userName", "text"},
          {"storePasswordInKeychain", "number", true},
          {"appleIdentifier", "text"},
          {"iAdPublisherId", "text"},
          {"syncWithConnect", "NUMBER", true},
          {"enableReviewDownload", "integer"},
          {"enableRankingDownload", "integer"},
          {"iAdDownloadEnabled", "integer"},
          {"defaultVendorId", "text"},
          {"sortOrder", "integer"},
          {"iconData", "blob"}}},
        {"TrackedAppRanking",
         {{"primaryKey", "integer"},
          {"productName", "text"},
          {"productCategoryCode", "text", true},
          {"storeFrontCode", "text", true},
          {"saleType", "text", true},
          {"appType", "text"}}},
        {"AppRanking",
         {{"primaryKey", "integer"},
          {"appleIdentifier", "text", true},
          {"productCategoryCode", "text", true},
          {"storeFrontCode", "text", true},
          {"saleType", "text"},
          {"dateTimestamp", "integer", true},
          {"dateString", "text"},
          {"rank", "integer", true},
          {"appType", "text"}}},
        {"AppRankingSummary",
         {{"primaryKey", "integer"},
          {"appleIdentifier", "text"},
          {"productCategoryCode", "text", true},
          {"storeFrontCode", "text", true},
          {"saleType", "text"},
          {"lastUpdateDateTimestamp", "integer"},
          {"change", "integer"},
          {"daysSinceLastUpdate", "integer"},
          {"rank", "integer", true},
          {"appType", "text"},
          {"isNew", "integer"},
          {"hasDropped", "integer"}}},
        {"Vendor",
         {{"primaryKey", "integer"},
          {"connectAccountId", "integer", true},
          {"name", "text", true},
          {"appleIdentifier", "text", true}}},
        {"Collection",
         {{"primaryKey", "INTEGER"},
          {"name", "TEXT", true},
          {"parentId", "INTEGER", true},
          {"connectAccountId", "INTEGER", true}}},
        {"CollectionProduct", {{"primaryKey", "INTEGER"}, {"collectionId", "INTEGER", true}, {"productId", "INTEGER", true}}},
        {"IAdDayData",
         {{"primaryKey", "integer"},
          {"productId", "integer", true},
          {"dateTimestamp", "integer", true},
          {"dateString", "text", true},
          {"revenue", "real", true},
          {"eCPM", "real", true},
          {"requests", "real", true},
          {"impressions", "real", true},
          {"fillRate", "real", true},
          {"clickThroughRate", "real", true}}},
        {"DailySalesSummary",
         {{"productId", "INT"},
          {"dateTimestamp", "INT"},
          {"saleType", "TEXT"},
          {"units", ""},
          {"revenue", ""},
          {"weekTimestamp", "integer"},
          {"monthTimestamp", "integer"}}},
        {"Event", {{"primaryKey", "integer"}, {"name", "text", true}, {"description", "text"}, {"startDate", "integer", true}}},
        {"ProductEvent", {{"primaryKey", "integer"}, {"eventId", "integer", true}, {"productId", "integer", true}}},
        {"RatingsBreakdown",
         {{"primaryKey", "integer"},
          {"productId", "integer", true},
          {"storeFrontId", "text", true},
          {"ratingsType", "integer", true},
          {"averageRating", "real"},
          {"numberOfRatings", "integer"},
          {"fiveStarRatings", "integer"},
          {"fourStarRatings", "integer"},
          {"threeStarRatings", "integer"},
          {"twoStarRatings", "integer"},
          {"oneStarRatings", "integer"}}},
        {"LogEntry",
         {{"primaryKey", "integer"},
          {"dateTimestamp", "integer", true},
          {"level", "integer", true},
          {"message", "text", true},
          {"connectAccountId", "integer"}}},
        {"Region", {{"primaryKey", "integer"}, {"name", "text", true}}},
        {"Country", {{"primaryKey", "integer"}, {"code", "text", true}, {"name", "text", true}, {"regionId", "integer", true}}},
        {"RegionSalesSummary",
         {{"primaryKey", "integer"},
          {"productId", "integer", true},
          {"regionId", "integer", true},
          {"dateTimestamp", "integer", true},
          {"saleType", "text", true},
          {"units", "real", true},
          {"revenue", "real", true},
          {"weekTimestamp", "integer"},
          {"monthTimestamp", "integer"}}},
    };
    return schema;
}

// The order here is free, since the schema test sorts both sides before comparing. The comparison
// is of whole lists, so an index missing from the file, an extra one, or a name listed twice here
// makes it fail. Indexes that SQLite names itself do not belong in the list.
const QStringList kFinalIndexes = {
    // Named by the previous version's schema.
    "ApplicationProperties_name", "ReportStartDateTimestampIndex", "ReportEndDateTimestampIndex", "ReportConnectAccountIdIndex",
    "ReportLineReportIdIndex", "ReportLineStartDateTimestampIndex", "ReportLineEndDateTimestampIndex",
    "ReportLineConnectAccountIdIndex", "ReportLineProductIdIndex", "ProductConnectAccountIdIndex", "ReviewProductStoreFrontCode",
    "ReviewProductIdRead", "CalculatedDayDataAppleIdentifierIndex", "CalculatedDayDataConnectAccountIdIndex",
    "CalculatedDayDataRoyaltyCurrencyCodeIndex", "CalculatedDayDataCountryCodeIndex", "CalculatedDayDataProductAndCurrency",
    "CalculatedDayDataByDay", "CalculatedDayDataProductCountry", "CurrencyExchangeRateCurrencyCodeIndex",
    "collection_parent_name", "CollectionAccountIndex", "collection_product", "IAdDayDataProductIdIndex",
    "DailySalesSummaryProductDateSalesType",
    // Made by our scripts.
    "CountryRegionIdIndex", "RegionSalesSummaryRegionIdIndex", "ProductEventEventIdIndex", "ProductEventProductIdIndex",
    "RatingsBreakdownProductIdIndex", "ReportTypeIndex", "ReportFileNameIndex", "AppRankingAppleIdentifierIndex",
    "AppRankingDateTimestampIndex", "AppRankingSummaryAppleIdentifierIndex", "ProductAppleIdentifierIndex",
    "ReportLineAppleIdentifierIndex", "CountryCodeIndex", "RegionSalesSummaryProductDateIndex", "DailySalesSummaryDateIndex",
    "CalculatedDayDataProductDateIndex", "ReportLineReportIdProductIdIndex"};

// Gives a test its own temporary folder, with the database, its copy from before the upgrade and
// the defaults file side by side. The helpers open a connection for the one call and drop it, so
// they see what reached the file and not what some longer-lived connection holds.
class AppStoreDatabaseTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("Tarvek.sqlite")); }
    // A file at the version, a row in every table when asked.
    void prepareFileAt(int version, bool filled = true) {
        // Loops call this once per case on the same path, so the file of the case before has to go
        // first. With version 0 nothing is created after the removal, and the run under test
        // starts without a file.
        QFile::remove(path());
        if (version > 0) {
            // Stopping the list at the given version yields a file as that version left it. An
            // ASSERT in a helper leaves only the helper: the calling test goes on, with the
            // failure recorded.
            ASSERT_TRUE(upgrade(path(), version, &defaults).finished);
            if (filled) {
                // The connection lives in this inner block, so it is gone before the test opens
                // the same file for its upgrade.
                KXDatabase db(path());
                fillEveryTable(db);
            }
        }
    }
    KXRows query(const QString& sql, const QVariantList& parameters = {}) {
        KXDatabase db(path());
        return db.executeSql(sql, parameters);
    }
    // Takes the value under the first key of the first row, so the statement should select a
    // single column. No row gives an invalid QVariant, which toInt() turns into 0.
    QVariant scalar(const QString& sql, const QVariantList& parameters = {}) {
        const KXRows rows = query(sql, parameters);
        return rows.isEmpty() ? QVariant() : rows.first().value(rows.first().firstKey());
    }

    // Must stay above the defaults: members are initialised in order of declaration, and the
    // defaults build their file path from this folder.
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
};

// Pins entries by position because the version stored in a file counts positions in this list.
// Inserting or moving an entry would make existing files skip one migration or run another twice.
TEST_F(AppStoreDatabaseTest, TheListHoldsItsEntriesInOrder) {
    const KXMigrationList list = legacyMigrationList();
    ASSERT_EQ(list.size(), AppStoreDatabase::kMigrationCount);
    struct Case {
        int position;
        const char* name;
    };
    const Case cases[] = {{1, "SetupBaseTablesMigration"},
                          {7, "CreateConnectAccountMigration"},
                          {21, "ForceReimportMigration"},
                          {37, "AddAppTypeToRankings"},
                          {49, "AddRegionTables"},
                          {50, "AddGenresToProductMigration"},
                          {76, "AddPreferenceForReimportingMonthlies205"},
                          {89, "ForceReimportMigration"},
                          {94, "FixIAdGapInNov2012"},
                          {96, "AddAppleIdentifierIndex"},
                          {99, "TVKMigrateCollections"},
                          {103, "2012-09-13 Report Import Optimizations"},
                          {104, "TVKFixIAdDateTimestamps"}};
    // Positions are written as versions, starting at 1, while the list starts at 0: version 49 is
    // list.at(48).
    for (const Case& c : cases) EXPECT_EQ(list.at(c.position - 1)->name(), QString::fromLatin1(c.name)) << c.position;
    int forced = 0;
    // The cast counts entries by class, and a match adds 1. Positions 21 and 89 in the table above
    // are two of the seven.
    for (const auto& migration : list) forced += dynamic_cast<ForceReimportMigration*>(migration.get()) != nullptr;
    EXPECT_EQ(forced, 7);
}

// Starts at several points of the list and demands the same end from each, so a migration that
// works on a new file but not on an older one shows up here. Version 0 runs the entire list; 104
// has nothing left to run and checks that such a file already has the final schema.
TEST_F(AppStoreDatabaseTest, EveryVersionEndsInTheFinalSchema) {
    for (const int version : {0, 59, 70, 88, 98, 104}) {
        SCOPED_TRACE(version);
        prepareFileAt(version);
        // The version -1 sets no stopping point, unlike the explicit version used while preparing
        // the file. The run therefore goes on to 104, as the next check confirms.
        const UpgradeRun run = upgrade(path(), -1, &defaults);
        ASSERT_TRUE(run.finished) << run.failure.toStdString();
        KXDatabase db(path());
        EXPECT_EQ(db.executeSql(QStringLiteral("select value from ApplicationProperties where name = 'databaseVersion'"))
                      .first()
                      .value(QStringLiteral("value")),
                  QVariant(104));
        EXPECT_EQ(db.executeSql(QStringLiteral("select value from ApplicationProperties where name = "
                                               "'lastCurrencyExchangeUpdateTimestamp'"))
                      .first()
                      .value(QStringLiteral("value")),
                  QVariant(1231366789));
        QStringList tables = db.tableNames();
        // SQLite creates this table by itself once a table uses AUTOINCREMENT, so it is no part of
        // the expected schema.
        tables.removeAll(QStringLiteral("sqlite_sequence"));
        QStringList expectedTables;
        for (const auto& [name, columns] : finalSchema()) expectedTables << name;
        tables.sort();
        expectedTables.sort();
        EXPECT_EQ(tables, expectedTables);
        for (const auto& [name, columns] : finalSchema()) {
            const KXRows info = db.executeSql(QStringLiteral("pragma table_info(\"%1\")").arg(name));
            ASSERT_EQ(info.size(), qsizetype(columns.size())) << name.toStdString();
            for (size_t i = 0; i < columns.size(); ++i) {
                SCOPED_TRACE(QStringLiteral("%1.%2").arg(name, QString::fromLatin1(columns[i].name)).toStdString());
                EXPECT_EQ(info[i].value(QStringLiteral("name")).toString(), QString::fromLatin1(columns[i].name));
                // The pragma spells the standard types in upper case.
                EXPECT_EQ(info[i].value(QStringLiteral("type")).toString().toUpper(),
                          QString::fromLatin1(columns[i].type).toUpper());
                EXPECT_EQ(info[i].value(QStringLiteral("notnull")).toInt() == 1, columns[i].notNull);
            }
        }
        QStringList indexes;
        // SQLite's automatic indexes, made for UNIQUE and some PRIMARY KEY constraints, have names
        // starting with sqlite_ and are filtered out, since no script names them.
        for (const KXRow& row :
             db.executeSql(QStringLiteral("select name from sqlite_master where type = 'index' and name not like 'sqlite_%'")))
            indexes << row.value(QStringLiteral("name")).toString();
        indexes.sort();
        QStringList expectedIndexes = kFinalIndexes;
        expectedIndexes.sort();
        EXPECT_EQ(indexes, expectedIndexes);
    }
}

// Picks versions on both sides of the points where behaviour changes: 70 against 71 for the
// clean-up, 88 against 89 for the vacuum and the reimport flag, and the two ends, 0 and 104, where
// the work is done before the call returns.
TEST_F(AppStoreDatabaseTest, TheFileVersionDecidesTheThreadAndTheCleanUp) {
    struct Case {
        int version;
        // Whether the run reported that it started. The same value says whether a copy from before
        // the upgrade is expected, because the copy is made for a file that is really upgraded.
        bool started;
        // True when the finish was reported before the call to migrate came back, so on the
        // calling thread; false when a worker finished later.
        bool finishedBeforeReturn;
        // Whether the imported reports and their lines were deleted and the products' update time
        // put back to 0.
        bool cleaned;
        // Asked of the database before its upgrade, and compared only for versions above 0.
        bool vacuum;
        // Follows from the list: entry 89 is a ForceReimportMigration, still to come for a file at
        // 88 and already behind one at 89. So 88 expects the flag and 89 does not.
        bool reimportFlag;
    };
    const Case cases[] = {
        {0, false, true, false, true, true},  {70, true, false, true, true, true},    {71, true, false, true, false, true},
        {88, true, false, true, false, true}, {89, true, false, false, false, false}, {104, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        prepareFileAt(c.version);
        {
            // This object only answers the question about the vacuum and never migrates. It ends
            // with the block, before the upgrade opens the file through an object of its own.
            LimitedDatabase db(path(), -1, {}, &defaults);
            if (c.version > 0) {
                EXPECT_EQ(db.shouldRunVacuum(), c.vacuum);
            }
        }
        const UpgradeRun run = upgrade(path(), -1, &defaults);
        ASSERT_TRUE(run.finished) << run.failure.toStdString();
        EXPECT_EQ(run.started, c.started);
        EXPECT_EQ(run.finishedBeforeReturn, c.finishedBeforeReturn);
        // A setting that the run never wrote comes back as an invalid QVariant and so reads as
        // false.
        EXPECT_EQ(run.settings.value(kForceReimportSetting).toBool(), c.reimportFlag);
        if (c.version > 0) {
            // The preparation left one row here, so 1 means untouched and 0 means deleted. At 70
            // the expected count is 0, at 71 it is 1.
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from Report")).toInt(), c.cleaned ? 0 : 1);
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportLine")).toInt(), c.cleaned ? 0 : 1);
            // The product row itself survives the clean-up. Only its time goes from the prepared 1
            // to 0, so a count of products would not show the difference.
            EXPECT_EQ(scalar(QStringLiteral("select updateDateTimestamp from Product")).toInt(), c.cleaned ? 0 : 1);
            // The user's file as it was stands beside it, for a file that was upgraded.
            EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("Tarvek (before upgrade).sqlite"))), c.started);
        }
        // Without this the copy made for version 89 would still be there when version 104, which
        // makes none, checks that it is absent.
        QFile::remove(dir.filePath(QStringLiteral("Tarvek (before upgrade).sqlite")));
    }
    // The defaults outlive the single cases, so this is checked once after the loop. It shows that
    // the preference reached the defaults in the course of the runs.
    EXPECT_TRUE(defaults.boolForKey(kReimportMonthliesFor205Default));
}

// A file from a later version has to be turned away unchanged, since the list knows nothing about
// its schema. The refusal arrives as a notification and not through the callbacks of the run.
TEST_F(AppStoreDatabaseTest, ANewerFileIsRefusedAndNoBlockRuns) {
    prepareFileAt(104);
    // 105 is one more than the last entry, the smallest version that counts as newer.
    query(QStringLiteral("update ApplicationProperties set value = 105 where name = 'databaseVersion'"));
    // Declared before the observer's token, so it is destroyed after it. The observer writes into
    // this vector by reference.
    std::vector<platform::Error> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        KXErrorNotification, [&](const platform::Notification& n) { posted.push_back(n.object.value<platform::Error>()); });
    const UpgradeRun run = upgrade(path(), -1, &defaults);
    // An ASSERT, because the checks below read posted[0]. It also catches the same error being
    // posted twice.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code(), 6);
    EXPECT_TRUE(kxf_isFatal(posted[0]));
    // One check for three silent outcomes: neither start nor finish was reported, and no failure
    // text was delivered either.
    EXPECT_FALSE(run.started || run.finished || !run.failure.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select value from ApplicationProperties where name = 'databaseVersion'")), QVariant(105));
}

// Plants a conflict far down the list, so that much of the upgrade has already changed the file
// when it fails. The file must then be byte for byte what it was, with the copy still beside it.
TEST_F(AppStoreDatabaseTest, AFailingUpgradeOnTheWorkerPutsTheFileBackAndSaysSo) {
    prepareFileAt(70);
    // Entry 96 makes this index: the run fails there, after the vacuum and the clean-up.
    query(QStringLiteral("create index ProductAppleIdentifierIndex on Product (name)"));
    // Read after the conflicting index was created, so these bytes include it and are the exact
    // state the run starts from.
    const QByteArray before = fileBytes(path());
    const UpgradeRun run = upgrade(path(), -1, &defaults);
    EXPECT_FALSE(run.finished);
    // Compares only the start of the message, up to the index name. The rest of the statement and
    // SQLite's own wording may vary without failing the test.
    EXPECT_TRUE(
        run.failure.startsWith(QStringLiteral("KXDatabaseSQLiteException: failed to prepare statement: "
                                              "'CREATE INDEX ProductAppleIdentifierIndex")))
        << run.failure.toStdString();
    // Comparing bytes is stricter than comparing rows: a vacuum that kept the content but moved
    // the pages would be noticed.
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("Tarvek (before upgrade).sqlite"))), before);
    // A file at version 70 loses its reports in the clean-up, so finding the row again shows that
    // deletion was undone too.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Report")).toInt(), 1);
}

}  // namespace

namespace {

// Holds the worker inside its finish callback until migrate() has returned on this thread, then
// reads the caching flag. That is the moment when the calling thread could wrongly have switched
// caching back on.
TEST_F(AppStoreDatabaseTest, StatementCachingStaysOffUntilTheWorkerIsDone) {
    prepareFileAt(88);
    std::atomic<bool> migrateReturned{false};
    // Three states: -1 while the callback has not run, 0 for caching off, 1 for on. A callback
    // that never came therefore cannot pass as "off".
    std::atomic<int> cachingAtFinish{-1};
    std::promise<void> finished;
    // Tells the end of the test when the last owner, possibly the worker, has let the database go.
    // The callback refers to local variables here, so the test must not return while the object
    // that holds it is alive.
    std::weak_ptr<AppStoreDatabase> watch;
    {
        auto db = std::make_shared<LimitedDatabase>(path(), -1, KXSettingsWriter(), &defaults);
        watch = db;
        // The callback takes a plain pointer on purpose of ownership: a shared_ptr to the database
        // stored inside the database would keep it alive for good, and the wait on the weak
        // pointer at the end would never finish.
        AppStoreDatabase* raw = db.get();
        db->setOnFinishedMigration([&, raw] {
            // Still inside the worker's run: caching must not have come back on
            // when migrate() returned on the other thread.
            while (!migrateReturned) QThread::msleep(1);
            // Stored before the promise is fulfilled, so the value is in place once the waiting
            // thread sees the future ready.
            cachingAtFinish = raw->cacheStatements() ? 1 : 0;
            finished.set_value();
        });
        db->migrate();
        // Set only once migrate() is back. The callback spins until then, so this needs a version
        // whose upgrade ends on the worker, as 88 does; with 0 or 104 the callback would run
        // inside migrate() and wait forever.
        migrateReturned = true;
        ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    while (!watch.expired()) QThread::msleep(2);
    EXPECT_EQ(cachingAtFinish, 0);
}

}  // namespace

namespace {

// A new file is built on the calling thread, so a failure can come straight out of migrate() as an
// exception. The test makes the scripts unavailable and checks both the exception and what remains
// in the file.
TEST_F(AppStoreDatabaseTest, AFailureOnANewFileIsRaisedAndLeavesNoHalfSchema) {
    QTemporaryDir noScripts;
    {
        auto db = std::make_shared<LimitedDatabase>(path(), -1, KXSettingsWriter(), &defaults);
        // Points the search for scripts at an empty folder. The entries before the first missing
        // script can still do their work, which gives the rollback something to undo.
        db->setResourceFolder(noScripts.path());
        try {
            db->migrate();
            // Reached only if nothing was thrown. It records the failure without leaving the test,
            // so the state of the file is still checked below.
            ADD_FAILURE() << "the run went through without its scripts";
        } catch (const KXDatabaseException& e) {
            EXPECT_EQ(e.name(), KXDatabaseSQLiteException);
            // The reason names the script that was looked for, so a run failing at some other
            // point would not pass.
            EXPECT_EQ(e.reason(), QStringLiteral("Migration resource not found: RegionTable"));
        }
        // An exception that left the transaction open would make later work on this connection
        // part of it and keep the half-built schema pending.
        EXPECT_FALSE(db->inTransaction());
    }
    KXDatabase db(path());
    QStringList tables = db.tableNames();
    tables.sort();
    // Only the table that holds the version, and SQLite's own sequence table, may remain. A base
    // table such as Report would mean that the entries before the failure had been kept.
    EXPECT_EQ(tables, (QStringList{"ApplicationProperties", "sqlite_sequence"}));
}

}  // namespace
