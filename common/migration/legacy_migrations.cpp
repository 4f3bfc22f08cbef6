/*
 * Builds the ordered list of steps that bring a database of the previous version forward: entries
 * 1 to 49 are defined here, and the later ones are appended behind them. Each step here wraps a
 * function or a fixed set of SQL statements, and nothing touches the database until the step's
 * runMigration is called. At that point the database is cast to AppStoreDatabase and handed to the
 * function, which works through executeSql. Order is the central rule, because later steps alter,
 * fill or drop tables and columns that earlier ones made. Requests for a re-import leave through
 * the database's settings callable and are not acted on here.
 */
#include "common/migration/legacy_migrations.h"

#include "common/migration/app_store_database.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/property_list.h"

#include <QDir>
#include <QUuid>

namespace {

// Runs the statements one after another in the order given, since an index or update may need the
// table or column made just before it. An exception out of executeSql leaves the remaining ones
// unrun. No values can be bound this way, so statements with parameters call executeSql directly.
void run(AppStoreDatabase& db, std::initializer_list<const char*> statements) {
    for (const char* sql : statements) db.executeSql(QString::fromLatin1(sql));
}

// The settings callable is optional. Without one the flag is dropped silently and the calling
// migration carries on with its schema work.
void raiseFlag(AppStoreDatabase& db, const QString& key) {
    if (db.settings()) db.settings()(key, QVariant(true));
}

// A seed dictionary of the bundle; a missing or unreadable one gives no rows.
QVariantMap seedDictionary(const AppStoreDatabase& db, const QString& fileName) {
    // The name is resolved against the property list folder of this database, so the seed data
    // depends on how the database was set up and not on the working directory.
    const QVariant read = platform::readPropertyListFromFile(QDir(db.propertyListFolder()).filePath(fileName));
    // toMap gives an empty map when the variant holds no dictionary, which lets callers loop over
    // the result without a check.
    return read.toMap();
}

// Only stores the function; it runs later, from LegacyMigration::runMigration. Whatever a body
// captures must therefore be held by value or outlive the list.
std::shared_ptr<KXMigration> entry(const char* name, LegacyMigration::Body body) {
    return std::make_shared<LegacyMigration>(name, std::move(body));
}

std::shared_ptr<KXMigration> statements(const char* name, std::initializer_list<const char*> sql) {
    // The array behind an initializer_list is gone once the calling expression ends, long before
    // the migration runs, so its pointers are copied into a vector. The text itself is not copied:
    // callers must pass string literals, or other strings that live as long as the entry.
    std::vector<const char*> copy(sql);
    // Captured by value, so the entry owns the vector and can run long after this function has
    // returned.
    return entry(name, [copy](AppStoreDatabase& db) {
        for (const char* text : copy) db.executeSql(QString::fromLatin1(text));
    });
}

// Creates the tables the following entries build on. Columns that later entries add with a plain
// "alter table" stay nullable, unlike most of those declared here, because rows may already exist
// by then.
void setupBaseTables(AppStoreDatabase& db) {
    raiseFlag(db, kForceReimportSetting);
    run(db,
        {
            "create table Report (primaryKey integer primary key autoincrement, type text NOT NULL, "
            "startDateTimestamp integer NOT NULL, startDateString text NOT NULL, endDateTimestamp integer NOT NULL, "
            "endDateString text NOT NULL, hasDuplicateLines integer NOT NULL)",
            "create index ReportStartDateTimestampIndex on Report (startDateTimestamp)",
            "create index ReportEndDateTimestampIndex on Report (endDateTimestamp)",
            "create table ReportLine (primaryKey integer primary key autoincrement, productName text NOT NULL, "
            "appleIdentifier text NOT NULL, companyName text NOT NULL, vendorIdentifier text NOT NULL, saleType text NOT NULL, "
            "countryCode text NOT NULL, units integer NOT NULL, customerPrice real NOT NULL, customerCurrencyCode text NOT NULL, "
            "royaltyPrice real NOT NULL, royaltyCurrencyCode text NOT NULL, reportId integer NOT NULL, "
            "startDateTimestamp integer NOT NULL, endDateTimestamp integer NOT NULL)",
            "create index ReportLineReportIdIndex on ReportLine (reportId)",
            "create index ReportLineStartDateTimestampIndex on ReportLine (startDateTimestamp)",
            "create index ReportLineEndDateTimestampIndex on ReportLine (endDateTimestamp)",
            "create table Product (primaryKey integer primary key autoincrement, name text NOT NULL, "
            "appleIdentifier text NOT NULL, updateDateTimestamp integer NOT NULL, iconData blob, numberOfReviews integer, "
            "starRating real)",
            "create table Review (primaryKey integer primary key autoincrement, title text NOT NULL, reviewer text NOT NULL, "
            "starRating real NOT NULL, text text NOT NULL, storeCountry text NOT NULL, dateDownloadedTimestamp integer NOT NULL, "
            "productId integer NOT NULL)",
            "create table CalculatedDayData (primaryKey integer primary key autoincrement, dateTimestamp integer NOT NULL, "
            "calculationType text NOT NULL, royaltyCurrencyCode text NOT NULL, royaltyPrice real NOT NULL, units real NOT NULL, "
            "saleType text NOT NULL, countryCode text NOT NULL, productId integer NOT NULL, appleIdentifier text NOT NULL, "
            "companyName text NOT NULL, vendorIdentifier text NOT NULL)",
            "create index CalculatedDayDataDateIndex on CalculatedDayData (dateTimestamp)",
            "create table CurrencyExchangeRate (primaryKey integer primary key autoincrement, currencyCode text NOT NULL, "
            "rateToUSD real NOT NULL)",
            "create index CurrencyExchangeRateCurrencyCodeIndex on CurrencyExchangeRate (currencyCode)",
        });
    const QVariantMap rates = seedDictionary(db, QStringLiteral("ConversionTable.plist"));
    // QVariantMap iterates in key order, so the primary keys rise with the currency code. Later
    // steps that settle duplicates by the lowest primary key therefore prefer these seeded rates
    // to any inserted afterwards.
    for (auto it = rates.begin(); it != rates.end(); ++it)
        db.executeSql(QStringLiteral("insert into CurrencyExchangeRate (currencyCode, rateToUSD) values(?, ?)"),
                      {it.key(), it.value().toDouble()});
}

// Adds a lookup table of store fronts and points reviews at it by id. The table is temporary in
// the sequence: entry 11 copies the codes into Review and drops it again.
void createStoreFrontTable(AppStoreDatabase& db) {
    run(db, {"create table StoreFront (primaryKey integer primary key autoincrement, name text NOT NULL, code text NOT NULL)"});
    // Here the dictionary key is the store's name and the value its code, the order in which the
    // insert binds them.
    const QVariantMap codes = seedDictionary(db, QStringLiteral("StoreCodes.plist"));
    for (auto it = codes.begin(); it != codes.end(); ++it)
        db.executeSql(QStringLiteral("insert into StoreFront (name, code) values(?, ?)"), {it.key(), it.value().toString()});
    // Existing reviews are deleted, not matched to a store front, so no row is left that would
    // need its storeFrontId filled in. The column has no default and is null on new rows unless
    // the insert sets it.
    run(db, {"DELETE FROM Review", "ALTER TABLE Review add storeFrontId integer"});
}

// "limit 1" lets the query stop at the first row, so the check stays cheap on large tables. The
// table name is spliced into the text because SQL cannot bind identifiers; pass fixed names only.
bool holdsRows(AppStoreDatabase& db, const char* table) {
    return !db.executeSql(QStringLiteral("select 1 from %1 limit 1").arg(QString::fromLatin1(table))).isEmpty();
}

// Introduces accounts and ties the existing data to one. The steps depend on each other: columns
// first, then the account row, then the updates that use its id, and the indexes last.
void createConnectAccountAndMigrateData(AppStoreDatabase& db) {
    // The new columns carry no default, so the existing rows hold null in them until the updates
    // below.
    run(db, {
                "create table ConnectAccount (primaryKey integer primary key autoincrement, name text NOT NULL, "
                "uuid text NOT NULL, userName text, storePasswordInKeychain number NOT NULL)",
                "alter table Report add connectAccountId integer",
                "alter table ReportLine add connectAccountId integer",
                "alter table ReportLine add productId integer",
                "alter table Product add connectAccountId integer",
                "alter table CalculatedDayData add connectAccountId integer",
            });
    // The rows that exist get an account of their own, made here; the last
    // inserted row of the connection would be some unrelated table's row.
    QVariant account = platform::nullValue();
    // One row in one of these four tables is enough to need an owner. If all four are empty, no
    // account is created, account stays null, and the updates below find no rows to change.
    if (holdsRows(db, "Report") || holdsRows(db, "ReportLine") || holdsRows(db, "Product") ||
        holdsRows(db, "CalculatedDayData")) {
        // Gives the plain 36-character form, five groups of hex digits joined by hyphens, in
        // capitals and without the braces QUuid adds by default.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        db.executeSql(QStringLiteral("insert into ConnectAccount (name, uuid, storePasswordInKeychain) values(?, ?, 0)"),
                      {kFirstConnectAccountName, uuid});
        // Must be read straight after the insert, because another insert on the same connection
        // would replace the value.
        account = QVariant(db.lastInsertRowId());
    }
    // There is no where clause because all the data stored so far belongs to the single account
    // made above.
    db.executeSql(QStringLiteral("update Report set connectAccountId = ?"), {account});
    db.executeSql(QStringLiteral("update ReportLine set connectAccountId = ?"), {account});
    // Links each sales line to its product through the shared appleIdentifier. Lines without a
    // matching product are skipped and keep a null productId, so readers of that column must allow
    // for null. If several products share an identifier, SQLite takes just one row of the
    // subquery.
    run(db, {"update ReportLine set productId = (SELECT Product.primaryKey from Product where Product.appleIdentifier = "
             "ReportLine.appleIdentifier) WHERE EXISTS (SELECT Product.primaryKey from Product where "
             "Product.appleIdentifier = ReportLine.appleIdentifier)"});
    db.executeSql(QStringLiteral("update Product set connectAccountId = ?"), {account});
    db.executeSql(QStringLiteral("update CalculatedDayData set connectAccountId = ?"), {account});
    // Built after the bulk updates, which therefore have no index on these columns to maintain
    // while they rewrite whole tables.
    run(db, {
                "create index ReportConnectAccountIdIndex on Report (connectAccountId)",
                "create index ReportLineConnectAccountIdIndex on ReportLine (connectAccountId)",
                "create index ProductConnectAccountIdIndex on Product (connectAccountId)",
                "create index CalculatedDayDataConnectAccountIdIndex on CalculatedDayData (connectAccountId)",
                "create index ReportLineProductIdIndex on ReportLine (productId)",
            });
}

// Splits the device out of the sale type in the three ranking tables. A row with saleType 'IPad
// Top Grossing' becomes appType 'iPad' and saleType 'Top Grossing', while a row with 'Paid' keeps
// its saleType and gets appType 'iPhone'. The tables must exist, so this has to stay behind entry
// 14.
void addAppTypeToRankings(AppStoreDatabase& db) {
    for (const char* table : {"TrackedAppRanking", "AppRanking", "AppRankingSummary"}) {
        const QString name = QString::fromLatin1(table);
        // The column starts as null in each existing row, and the last update of this loop relies
        // on that null to find the rows still without a type.
        db.executeSql(QStringLiteral("alter table %1 add appType text").arg(name));
        for (const char* oldType : {"IPad Paid", "IPad Free", "IPad Top Grossing"}) {
            const QString old = QString::fromLatin1(oldType);
            // Drops the five characters of "IPad ", so "IPad Free" becomes "Free". An old type
            // added to the list above must begin with exactly that prefix, or the cut would fall
            // in the wrong place.
            const QString now = old.mid(QStringLiteral("IPad ").size());
            // The sale types are our own constants, bound all the same.
            db.executeSql(QStringLiteral("update %1 set appType = 'iPad', saleType = ? where saleType = ?").arg(name),
                          {now, old});
        }
        // Whatever the three iPad updates did not match still has a null appType and counts as
        // iPhone. That includes rows whose saleType is null, since a comparison with null never
        // matches.
        db.executeSql(QStringLiteral("update %1 set appType = 'iPhone' where appType is null").arg(name));
    }
}

void addRegionTables(AppStoreDatabase& db) {
    // These statements come from bundled scripts, named by base name and extension, and run in
    // this order.
    db.executeSqlInResource(QStringLiteral("RegionTable"), QStringLiteral("txt"));
    db.executeSqlInResource(QStringLiteral("RegionSalesSummaryTable"), QStringLiteral("txt"));
}

}  // namespace

void LegacyMigration::runMigration() {
    // A pointer dynamic_cast gives null both for another kind of database and for none at all. The
    // check comes before the body, so no statement reaches a database with the wrong schema.
    auto* db = dynamic_cast<AppStoreDatabase*>(database());
    if (!db)
        throw KXDatabaseException(KXMigrationException,
                                  QStringLiteral("%1 runs only on the previous version's database").arg(m_name));
    // Calling an empty std::function throws std::bad_function_call, so each entry has to be built
    // with a real function.
    m_body(*db);
}

// Needs only the settings callable, so it works through the base class and skips the cast that
// LegacyMigration makes. It touches no rows itself, and running it several times leaves the same
// flag set.
void ForceReimportMigration::runMigration() {
    if (database()->settings()) database()->settings()(kForceReimportSetting, QVariant(true));
}

// The order of insertion is the order of the list, and the numbers beside the entries are
// positions counted from 1. An entry may rely on anything above it and on nothing below it, so
// moving one means checking each table and column it names.
void appendEarlyLegacyMigrations(KXMigrationList& list) {
    // Called once for each position that needs it: 21, 22 and 26. These entries all report the
    // same name, so a name alone does not identify a position in the list.
    const auto forceReimport = [] { return KXMigration::migration<ForceReimportMigration>(); };
    // Stands at positions 28, 29, 31 and 33. It cannot be used before entry 27, which adds
    // appleIdentifier to ConnectAccount. Repeating it does no harm, since each run just sets the
    // column back to null.
    const auto clearAppleIdentifiers = [] {
        return statements("ClearAppleIdentifiersOnConnectAccount", {"update ConnectAccount set appleIdentifier = null"});
    };
    // Some entries settle duplicates by primary key. Entry 12 keeps the highest: of reviews 3 and
    // 8 with equal reviewer, title, text and rating, 8 stays. Entry 48 uses the lowest rate row of
    // each currency, so a second row for one currency cannot double the revenue in the join: 3
    // units at 2.00 with a rate of 0.298 give 3 * 2.00 * 0.298 = 1.788. Grouping there by product,
    // day and sale type is what lets the unique index on those columns be built.
    list << entry("SetupBaseTablesMigration", setupBaseTables)  // 1
         << entry("CreateStoreFrontTableMigration", createStoreFrontTable)  // 2
         << statements("AddIndexForCalculatedDayDataAppleIdentifierMigration",
                       {"create index CalculatedDayDataAppleIdentifierIndex on CalculatedDayData (appleIdentifier)"})
         << entry("AddFileNameToReportTableMigration",
                  [](AppStoreDatabase& db) {
                      // Reports already stored keep a null fileName. Nothing here fills it in; the
                      // flag raised next only asks for a re-import.
                      run(db, {"alter table Report add fileName text"});
                      raiseFlag(db, kForceReimportSetting);
                  })
         << statements("InsertPolishCurrencyMigration",
                       {"insert into CurrencyExchangeRate (currencyCode, rateToUSD) values('PLN', 0.298)"})  // 5
         << statements("AddDateAndVersionColumnsToReviewTableMigration",
                       {"alter table Review add version text", "alter table Review add dateTimestamp integer"})
         << entry("CreateConnectAccountMigration", createConnectAccountAndMigrateData)  // 7
         << statements("AddIndexForCurrencyCodeToCalculatedDayDataMigration",
                       {"create index CalculatedDayDataRoyaltyCurrencyCodeIndex on CalculatedDayData (royaltyCurrencyCode)"})
         << statements("AddIndexForCountryCodeToCalculatedDayDataMigration",
                       {"create index CalculatedDayDataCountryCodeIndex on CalculatedDayData (countryCode)"})
         << statements("DropDateIndexFromCalculatedDayDataMigration", {"drop index CalculatedDayDataDateIndex"})  // 10
         << statements("DropStoreFrontTableMigration",
                       {"alter table Review add storeFrontCode text",
                        "update Review set storeFrontCode = (select storeFront.code from StoreFront storeFront where "
                        "storeFront.primaryKey = storeFrontId)",
                        "drop table StoreFront"})
         << statements("RemoveDuplicateReviewsMigration",
                       {"delete from Review where primaryKey not in (select MAX(primaryKey) from Review group by "
                        "reviewer, title, text, starRating)"})
         << statements("ChangeMonthlyReportTypeToFinancialMigration",
                       {"update Report set type = 'Monthly Financial' where type = 'Monthly'"})
         << statements("AddRankingsMigration",
                       {"create table TrackedAppRanking (primaryKey integer primary key autoincrement, productName text, "
                        "productCategoryCode text NOT NULL, storeFrontCode text NOT NULL, saleType text NOT NULL)",
                        "create table AppRanking (primaryKey integer primary key autoincrement, appleIdentifier text NOT NULL, "
                        "productCategoryCode text NOT NULL, storeFrontCode text NOT NULL, saleType text, "
                        "dateTimestamp integer NOT NULL, dateString text, rank integer NOT NULL)",
                        "create table AppRankingSummary (primaryKey integer primary key autoincrement, appleIdentifier text, "
                        "productCategoryCode text NOT NULL, storeFrontCode text NOT NULL, saleType text, "
                        "lastUpdateDateTimestamp integer, change integer, daysSinceLastUpdate integer, rank integer NOT NULL)"})
         << statements("AddProcessedFlagToReportMigration",
                       {"alter table Report add processed integer", "update Report set processed = 1"})  // 15
         << entry("AddSupportForInAppPurchases",
                  [](AppStoreDatabase& db) {
                      // Existing products hold null in this column, neither 0 nor 1, until
                      // something writes to them.
                      run(db, {"alter table Product add inAppPurchase integer"});
                      raiseFlag(db, kForceReimportSetting);
                  })
         << statements("AddDateStringToReview", {"alter table Review add dateString text"})
         << statements("AddNeedsDateFixReviewFlag",
                       {"alter table Review add needsDateFix integer", "update Review set needsDateFix = 1"})
         << statements("AddUserReviewIdAndUserProfileIdToReview",
                       {"alter table Review add userReviewId text", "alter table Review add userProfileId text",
                        "alter table Review add userDsid text"})
         << statements("AddForceUpdateAllReviewsToProduct", {"alter table Product add forceUpdateAllReviews integer",
                                                             "update Product set forceUpdateAllReviews = 1"})  // 20
         << forceReimport() << forceReimport()  // 21, 22
         << statements("FixReviewDatesMigration", {"update Review set needsDateFix = 1"})
         << statements("FixIPadSaleTypeMigration",
                       {"update ReportLine set saleType = 'IPAD SALE' where saleType = 'IN APP IPAD PURCHASE'",
                        "update CalculatedDayData set saleType = 'IPAD SALE' where saleType = 'IN APP IPAD PURCHASE'"})
         << statements("AddAppleSaleTypeToReportLine", {"alter table ReportLine add appleSaleType text"})  // 25
         << forceReimport()  // 26
         << statements("AddAppleIdentifierToConnectAccount", {"alter table ConnectAccount add appleIdentifier text"})
         << clearAppleIdentifiers() << clearAppleIdentifiers()  // 28, 29
         << statements("AddStubColumnToReportMigration", {"alter table Report add isStub integer DEFAULT 0"})  // 30
         << clearAppleIdentifiers()  // 31
         << statements("AddVendorTableMigration",
                       {"create table Vendor (primaryKey integer primary key autoincrement, "
                        "connectAccountId integer NOT NULL, name text NOT NULL, appleIdentifier text NOT NULL)"})
         << clearAppleIdentifiers()  // 33
         << statements("RemoveEmptyReportsMigration",
                       {"DELETE FROM Report WHERE primaryKey NOT IN (SELECT DISTINCT reportId FROM ReportLine);"})
         << statements("RemoveVendorsMigration", {"delete from Vendor"})  // 35
         << statements("AddSupportForMacAppsMigration", {"alter table Product add macApp integer"})
         << entry("AddAppTypeToRankings", addAppTypeToRankings)  // 37
         << statements("RemoveBlankReviewsMigration", {"DELETE FROM Review WHERE text = ''"})
         << statements("AddIAdPublisherIdToConnectAccount", {"alter table ConnectAccount add iAdPublisherId text"})
         << statements("AddLastIAdDownloadDateToProductMigration",
                       {"alter table Product add lastIAdDownloadDateTimestamp integer"})  // 40
         << statements("AddIAdDayDataTable",
                       {"create table IAdDayData (primaryKey integer primary key autoincrement, productId integer NOT NULL, "
                        "dateTimestamp integer NOT NULL, dateString text NOT NULL, revenue real NOT NULL, "
                        "eCPM real NOT NULL, requests real NOT NULL, impressions real NOT NULL, fillRate real NOT NULL, "
                        "clickThroughRate real NOT NULL)",
                        "create index IAdDayDataProductIdIndex on IAdDayData (productId)"})
         << statements("AddAppCollectionMigration",
                       {"CREATE TABLE Collection (primaryKey INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                        "parentId INTEGER NOT NULL)",
                        "CREATE INDEX collection_parent_name ON Collection (parentId, name)",
                        "CREATE TABLE CollectionProduct (primaryKey INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "collectionId INTEGER NOT NULL, productId INTEGER NOT NULL)",
                        "CREATE UNIQUE INDEX collection_product ON CollectionProduct (collectionId, productId)"})
         << statements("AddSyncColumnToAccountMigration",
                       {"ALTER TABLE ConnectAccount ADD COLUMN syncWithConnect NUMBER NOT NULL DEFAULT 1",
                        "UPDATE ConnectAccount SET syncWithConnect = 0 WHERE userName IS NULL"})
         << entry("AddMissingColumnsToReportLinesMigration",
                  [](AppStoreDatabase& db) {
                      // SQLite adds one column per "alter table", hence a statement for each name.
                      // All are nullable text, so lines already stored stay valid without a
                      // default.
                      for (const char* column :
                           {"upc", "side", "assetFlavor", "extendedPartnerShare", "grid", "promoCode", "parentIdentifier",
                            "isrcOrIsbn", "preorder", "seasonPass", "isanOrOtherIdentifier", "cma", "provider", "providerCountry",
                            "labelOrStudioOrNetwork"})
                          db.executeSql(QStringLiteral("alter table ReportLine add %1 text").arg(QString::fromLatin1(column)));
                  })
         << statements("AddVendorIdentifierToProductMigration", {"alter table Product add vendorIdentifier text"})  // 45
         << statements("AddParentIdentifierToProductMigration", {"alter table Product add parentIdentifier text"})
         << statements("AddProductIdCurrencyIndex",
                       {"CREATE INDEX CalculatedDayDataProductAndCurrency ON CalculatedDayData (productId, royaltyCurrencyCode)"})
         << statements("AddDailySalesSummaryTable",
                       {// One rate per currency (the first), and sales without a rate left out.
                        "CREATE TABLE DailySalesSummary AS SELECT c.productId productId, c.dateTimestamp dateTimestamp, "
                        "c.saleType saleType, SUM(c.units) units, SUM(c.units * c.royaltyPrice * r.rateToUSD) revenue "
                        "FROM CalculatedDayData c JOIN (SELECT currencyCode, MIN(primaryKey) firstKey FROM CurrencyExchangeRate "
                        "GROUP BY currencyCode) f ON f.currencyCode = c.royaltyCurrencyCode JOIN CurrencyExchangeRate r "
                        "ON r.primaryKey = f.firstKey GROUP BY c.productId, c.dateTimestamp, c.saleType",
                        "CREATE INDEX CalculatedDayDataByDay ON CalculatedDayData (dateTimestamp)",
                        "CREATE UNIQUE INDEX DailySalesSummaryProductDateSalesType ON DailySalesSummary (productId, "
                        "dateTimestamp, saleType)"})
         << entry("AddRegionTables", addRegionTables);  // 49
}

// Builds a new list on each call. The early part must go in first, because the later entries
// change tables that it creates, and the position numbers in both parts count on it.
KXMigrationList legacyMigrationList() {
    KXMigrationList list;
    appendEarlyLegacyMigrations(list);
    appendLateLegacyMigrations(list);
    return list;
}
