/*
 * Supplies entries 50 to 104 of the migration list, together with the data conversions too
 * involved for plain SQL. Small factories turn a bundled script, a single statement or a settings
 * flag into a list entry, whose work is done only when the migration runs. Two entries are full
 * functions: one flattens nested collections and splits them by account, the other moves iAd days
 * to Pacific midnight through a date helper. The entries assume that the first 49 have already
 * run, and several rework values that earlier entries in this same list wrote.
 */
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/migration/app_store_database.h"
#include "common/migration/legacy_migrations.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/time_zone.h"
#include "platform/foundation/user_defaults.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Has internal linkage through the unnamed namespace, so it does not clash with the function of
// the same name beside the early entries.
std::shared_ptr<KXMigration> entry(const char* name, LegacyMigration::Body body) {
    return std::make_shared<LegacyMigration>(name, std::move(body));
}

// Takes the entry's own name and the script's name separately, as the two often differ. The script
// is looked up when the migration runs, so a wrong script name goes unnoticed while the list is
// being built.
std::shared_ptr<KXMigration> script(const char* className, const char* scriptName, const char* type) {
    const QString name = QString::fromLatin1(scriptName);
    const QString kind = QString::fromLatin1(type);
    return entry(className, [name, kind](AppStoreDatabase& db) { db.executeSqlInResource(name, kind); });
}

// Holds one statement without bound values. The text is captured as a QString, so the entry does
// not depend on the caller's pointer.
std::shared_ptr<KXMigration> sql(const char* className, const char* statement) {
    const QString text = QString::fromLatin1(statement);
    return entry(className, [text](AppStoreDatabase& db) { db.executeSql(text); });
}

// The key is captured by value. If the database has no settings callable, the entry finishes
// without recording anything.
std::shared_ptr<KXMigration> flag(const char* className, const QString& key) {
    return entry(className, [key](AppStoreDatabase& db) {
        if (db.settings()) db.settings()(key, QVariant(true));
    });
}

// Made by the KXMigration factory and not by entry, so it takes just the script's name, with no
// separate entry name and no extension.
std::shared_ptr<KXMigration> bundleScript(const char* name) {
    return KXMigration::migrationWithSqlFile(QString::fromLatin1(name));
}

}  // namespace

// Turns the tree of collections into a flat list in which each collection belongs to one account.
// Names are rewritten as paths first, because the copies made for further accounts take their name
// from the table and must get the full path.
void legacyMigrateCollections(AppStoreDatabase& db) {
    // The ancestor walk reads this snapshot and not the table, so each path is built from the
    // original names and parents, whichever rows have already been rewritten.
    const KXRows rows = db.executeSql(QStringLiteral("SELECT * FROM Collection;"));
    QHash<qint64, KXRow> byId;
    for (const KXRow& row : rows) byId.insert(row.value(QStringLiteral("primaryKey")).toLongLong(), row);

    for (const KXRow& row : rows) {
        const qint64 id = row.value(QStringLiteral("primaryKey")).toLongLong();
        qint64 parent = row.value(QStringLiteral("parentId")).toLongLong();
        // A top-level collection already has the final form, so its name stays as it is.
        if (parent == 0) continue;
        QStringList ancestors;  // nearest first
        // A chain that comes back to a collection already seen ends there.
        QSet<qint64> visited{id};
        // Stops at the top level, at a parent id that has no row, or at a collection already
        // visited. With A under B and B under A, the walk from A collects B and ends, giving "B >
        // A".
        while (parent != 0 && byId.contains(parent) && !visited.contains(parent)) {
            visited.insert(parent);
            // The loop condition has checked that the key exists, so [] cannot insert an empty row
            // here.
            const KXRow& up = byId[parent];
            ancestors << up.value(QStringLiteral("name")).toString();
            parent = up.value(QStringLiteral("parentId")).toLongLong();
        }
        QString name = row.value(QStringLiteral("name")).toString();
        // Empty when the parent's row does not exist. The collection then keeps its plain name but
        // still becomes top level below.
        if (!ancestors.isEmpty()) {
            // The walk collected the nearest ancestor first, while a path reads from the top: Kids
            // under Puzzle under Games becomes "Games > Puzzle > Kids".
            std::reverse(ancestors.begin(), ancestors.end());
            // Both values go into a single arg call, so a "%1" or "%2" inside a collection's name
            // is not taken for a placeholder.
            name = QStringLiteral("%1 > %2").arg(ancestors.join(QStringLiteral(" > ")), name);
        }
        db.executeSql(QStringLiteral("UPDATE Collection SET name=?,parentId=0 WHERE primaryKey=?"), {name, id});
    }

    // The default 0 means that no account has been assigned yet, which the last update of this
    // function looks for.
    db.executeSql(QStringLiteral("ALTER TABLE Collection ADD COLUMN connectAccountId INTEGER NOT NULL DEFAULT 0;"));
    db.executeSql(QStringLiteral("CREATE INDEX CollectionAccountIndex ON Collection(connectAccountId);"));

    // Gives one row for each pair of collection and account. Collections without members, or whose
    // members have no product row, do not appear.
    const KXRows members = db.executeSql(
        QStringLiteral("SELECT DISTINCT collectionId, Product.connectAccountId FROM CollectionProduct, Product WHERE "
                       "CollectionProduct.productId = Product.primaryKey;"));
    QSet<qint64> assigned;
    for (const KXRow& member : members) {
        const QVariant account = member.value(QStringLiteral("connectAccountId"));
        const qint64 collection = member.value(QStringLiteral("collectionId")).toLongLong();
        // The first account seen for a collection takes over the original row and each further one
        // gets a copy. If collection 5 holds products of accounts 1 and 2, row 5 goes to one of
        // them and a new row to the other. The query has no order, so which account comes first is
        // not fixed.
        if (!assigned.contains(collection)) {
            db.executeSql(QStringLiteral("UPDATE Collection SET connectAccountId=? WHERE primaryKey=?"), {account, collection});
            assigned.insert(collection);
            continue;
        }
        db.executeSql(QStringLiteral("INSERT INTO Collection (name, parentId, connectAccountId) SELECT Collection.name, 0, "
                                     "? as connectAccountId FROM Collection WHERE primaryKey=?;"),
                      {account, collection});
        // Taken right after the insert, while it still names the copy that the members are about
        // to move to.
        const quint64 copy = db.lastInsertRowId();
        // Moves only the memberships whose product belongs to this account; the rest stay with the
        // original. The rows are moved and not duplicated, and the copy's id is new, so the unique
        // index on collection and product still holds.
        db.executeSql(QStringLiteral("UPDATE CollectionProduct SET collectionId=? WHERE primaryKey IN (SELECT "
                                     "CollectionProduct.primaryKey FROM CollectionProduct, product WHERE "
                                     "CollectionProduct.productId = Product.primaryKey AND connectAccountId=? AND "
                                     "collectionId=?);"),
                      {QVariant(copy), account, collection});
    }
    // Collections still at 0 had no usable members to tell their account, so they go to the
    // account of the first pair. Without any pair there is no account to take, first() would have
    // nothing to return, and they stay at 0.
    if (!members.isEmpty())
        db.executeSql(QStringLiteral("UPDATE Collection SET connectAccountId=? WHERE connectAccountId=0 "),
                      {members.first().value(QStringLiteral("connectAccountId"))});
}

// Keeps the calendar date as read in GMT and drops the time of day. The instant 86400 is 2 January
// 1970 in GMT, and Pacific midnight of that date is eight hours later, 115200. Reading the date in
// Pacific time would give 1 January instead. Feeding 115200 back in gives 115200 again, as it is
// still 2 January in GMT.
double legacyPacificMidnightOfGmtDay(double unixSeconds) {
    // Each thread builds its two calendars once, on its first call, so converting many rows does
    // not set them up again and needs no lock.
    static thread_local const platform::Calendar gmt(platform::TimeZone::withName(QStringLiteral("GMT")));
    static thread_local const platform::Calendar pacific = tvk_pacificUSCalendar();
    const platform::DateComponents day = kxf_componentsWithCalendar(platform::Date::fromUnixSeconds(unixSeconds), gmt);
    platform::DateComponents midnight;
    midnight.year = day.year;
    midnight.month = day.month;
    midnight.day = day.day;
    midnight.hour = 0;
    midnight.minute = 0;
    midnight.second = 0;
    return pacific.dateFromComponents(midnight).unixSeconds();
}

// Rewrites the rows one by one by primary key, from a list read beforehand. A day already moved to
// Pacific midnight maps to itself, so a second run would not shift it further.
void legacyFixIAdDateTimestamps(AppStoreDatabase& db) {
    const KXRows rows = db.executeSql(QStringLiteral("SELECT primaryKey, dateTimestamp from IAdDayData;"));
    for (const KXRow& row : rows) {
        const double moved = legacyPacificMidnightOfGmtDay(row.value(QStringLiteral("dateTimestamp")).toDouble());
        db.executeSql(QStringLiteral("UPDATE IAdDayData set dateTimestamp = ? WHERE primaryKey = ?"),
                      {moved, row.value(QStringLiteral("primaryKey"))});
    }
}

// Continues at position 50, so the list passed in must already hold the first 49 entries for the
// numbers below to be right.
void appendLateLegacyMigrations(KXMigrationList& list) {
    const auto forceReimport = [] { return KXMigration::migration<ForceReimportMigration>(); };
    // Written to the database's user defaults and not through the settings callable, so it takes
    // effect even where no callable is set.
    const auto monthlies = [] {
        return entry("AddPreferenceForReimportingMonthlies205",
                     [](AppStoreDatabase& db) { db.userDefaults().setValue(kReimportMonthliesFor205Default, true); });
    };
    // Raises a different flag from forceReimport: this one asks for reports to be downloaded
    // again, not just imported again.
    const auto redownload = [] { return flag("ForceReportRedownloadMigration", kForceReportRedownloadSetting); };
    // Pulls later values back to the limit: 1353000000 becomes 1352937600, while 1352000000 and
    // null stay as they are. After one run no value exceeds the limit, so the second entry has
    // nothing to change unless the column was written in between.
    const auto iAdGap = [] {
        return sql("FixIAdGapInNov2012",
                   "UPDATE product SET lastIAdDownloadDateTimestamp = 1352937600 WHERE "
                   "lastIAdDownloadDateTimestamp > 1352937600;");
    };
    // Several entries work on lastIAdDownloadDateTimestamp in turn, so their order matters. Entry
    // 73 clears it, entry 91 sets it to the product's newest iAd day plus 86400 seconds, or null
    // where there is none, and entries 93 and 94 cap the result. Entry 92 keeps the row with the
    // lowest primary key for each currency, so an earlier rate wins over one inserted later, such
    // as the one from entry 72.
    list << script("AddGenresToProductMigration", "AddGenresToProduct", "txt")  // 50
         << script("AddTypeToProductMigration", "AddTypeToProduct", "txt") << forceReimport()  // 52
         << script("AddEventsMigration", "EventTables", "txt")
         << script("AddDisplayNameToProductMigration", "AddDisplayNameToProduct", "txt")
         << script("AddHiddenAppsMigration", "AddHiddenAppColumnToProduct", "txt")  // 55
         << script("UpdateUruguayAndParaguayRegions", "UpdateUruguayAndParaguayRegions", "txt")
         << script("AddIsNewAndHasDroppedToAppRankingSummaryMigration", "AddIsNewAndHasDroppedToAppRankingSummary", "txt")
         << script("AddRatingsBreakdownTableMigration", "RatingsBreakdownTable", "txt")
         << script("ReadUnreadReviewsMigration", "ReadUnreadReviews", "txt")
         << entry("AddStoreFrontIndexToReviewsMigration",  // 60
                  [](AppStoreDatabase& db) {
                      db.executeSql(
                          QStringLiteral("CREATE INDEX ReviewProductStoreFrontCode ON Review(productId, storeFrontCode);"));
                      // SQLite refuses an index on a column that does not exist, so Review must
                      // already have its read column when this entry runs.
                      db.executeSql(QStringLiteral("CREATE INDEX ReviewProductIdRead ON Review (productId, read);"));
                  })
         << sql("AddProductCountryIndexToSalesTable",
                "CREATE INDEX CalculatedDayDataProductCountry ON CalculatedDayData (productId, countryCode);")
         << script("AddLogEntryTable", "AddLogEntryTable", "txt")
         << script("AddDateAggregationToCachesMigration", "AddDateAggregationToCachesMigration", "txt")
         << script("AddReportIndexMigration", "AddReportIndexes", "txt")
         << script("UpdateDateAggregationMigration", "UpdateDateAggregation", "sql")  // 65
         << forceReimport() << forceReimport()  // 66, 67
         << script("AddEnableReviewAndRankingDownloadToConnectAccount", "AddEnableReviewAndRankingDownloadToConnectAccount",
                   "txt")
         << script("AddProductConfigurationColumns", "AddProductConfigurationColumns", "sql")
         << script("AddIAdDownloadEnabledToConnectAccountMigration", "AddIAdDownloadEnabledToConnectAccount", "txt")  // 70
         << script("AddIndexesToRankings", "AddIndexesToRankings", "sql")
         << sql("InsertTurkishLiraCurrencyMigration",
                "insert into CurrencyExchangeRate (currencyCode, rateToUSD) values('TRY', 0.6355)")
         << entry("FixIAdsMigration",
                  [](AppStoreDatabase& db) {
                      // Entry 39 already adds this column, and SQLite rejects adding the same one
                      // twice, so the alter runs only where the column is absent.
                      if (!db.columnsForTableName(QStringLiteral("ConnectAccount")).contains(QStringLiteral("iAdPublisherId")))
                          db.executeSql(QStringLiteral("alter table ConnectAccount add iAdPublisherId text"));
                      // Clears the date for all products, whether or not the column above had to
                      // be added.
                      db.executeSql(QStringLiteral("update Product set lastIAdDownloadDateTimestamp = NULL;"));
                  })
         << script("UpdateCountryTableToVersion2", "RegionTableV2", "txt") << monthlies() << monthlies()  // 75, 76
         << script("UpdateCountryTableToVersion3", "RegionTableV3", "txt")
         << script("AddRemovedFromStoreToProductMigration", "AddRemovedFromStoreToProduct", "txt")
         << script("UpdateCountryTableToVersion4", "RegionTableV4", "txt") << redownload() << redownload() << redownload()
         << redownload()  // 80 to 83
         << script("DeleteNoVendorVendorsMigration", "DeleteNoVendorVendors", "txt")
         << script("AddDefaultVendorIdToConnectAccount", "AddDefaultVendorIdToConnectAccount", "txt")  // 85
         << script("UpdateCountryTableToVersion5", "RegionTableV5", "txt")
         << script("UpdateCountryTableToVersion6", "RegionTableV6", "txt") << script("AddIBooksMigration", "AddIBooks", "txt")
         << forceReimport()  // 89
         << script("UpdateCountryTableToVersion7", "RegionTableV7", "txt")
         << sql("UpdateLastIAdDownloadDateTimestamp",
                "update Product set lastIAdDownloadDateTimestamp = (select MAX(dateTimestamp) + 86400 from IAdDayData "
                "where productId = Product.primaryKey)")
         << sql("RemoveDuplicateCurrencyExchangeRates",
                "delete from CurrencyExchangeRate where primaryKey not in (select min(primaryKey) from "
                "CurrencyExchangeRate group by currencyCode);")
         << iAdGap() << iAdGap()  // 93, 94
         << script("TVKMigrateUserAccountData", "MigrateUserAccountData", "sql")  // 95
         << bundleScript("AddAppleIdentifierIndex") << bundleScript("2012-08-23 Region Optimizations")
         << bundleScript("2012-08-27 Sales Optimizations") << entry("TVKMigrateCollections", legacyMigrateCollections)  // 99
         << bundleScript("2012-12-12 Add Pinning To Product")
         << bundleScript("2012-12-13 Add First and Last Sale Dates to Product")
         << bundleScript("2012-12-18 Add Icons To ConnectAccount") << bundleScript("2012-09-13 Report Import Optimizations")
         << entry("TVKFixIAdDateTimestamps", legacyFixIAdDateTimestamps);  // 104
}
