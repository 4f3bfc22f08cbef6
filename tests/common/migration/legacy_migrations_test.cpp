/*
 * Checks what chosen entries of the database upgrade do to rows that are already in the file. The
 * SQLite file on disk carries the rows from step to step: bringTo() moves it forward through
 * upgrade(), exec() inserts under the schema of that moment, and query() and column() read back
 * the result. Order matters: rows go in after the earlier version is reached and before the entry
 * under test runs, because a later insert would never pass through that entry.
 */
#include "previous_version_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace previous_version;

namespace {

// Each case brings an empty file to the entry before the one it shows, adds its
// rows, runs that one entry and reads the outcome.
class LegacyMigrationsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every case starts with no database
    // in a temporary folder of its own.
    QString path() const { return dir.filePath(QStringLiteral("Tarvek.sqlite")); }
    // A null propertyListFolder still gives seed rows, while a folder without lists gives none;
    // MissingSeedListsGiveNoRows depends on that difference. The assertion returns from this
    // helper only, and GoogleTest requires a void function for it.
    void bringTo(int version, const QString& propertyListFolder = QString()) {
        const UpgradeRun run = upgrade(path(), version, &defaults, propertyListFolder);
        ASSERT_TRUE(run.finished) << run.failure.toStdString();
    }
    // The connection lives only for this call, so none from here is still around when the next
    // bringTo() upgrades the same file.
    void exec(const QString& sql, const QVariantList& parameters = {}) {
        KXDatabase db(path());
        db.executeSql(sql, parameters);
    }
    KXRows query(const QString& sql) {
        KXDatabase db(path());
        return db.executeSql(sql);
    }
    // Gives one string per row, in query order, so that a whole column compares with a single
    // list. A row that lacks the column yields "-", which keeps it apart from an empty string and
    // keeps the number of entries equal to the number of rows.
    QStringList column(const QString& sql, const QString& name) {
        QStringList values;
        for (const KXRow& row : query(sql)) values << (row.contains(name) ? row.value(name).toString() : QStringLiteral("-"));
        return values;
    }

    // Must stay declared before defaults, whose initializer asks it for a path; members are built
    // in declaration order and destroyed in reverse.
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
};

TEST_F(LegacyMigrationsTest, Entry7GivesOlderRowsAnAccountOfTheirOwn) {
    bringTo(6);
    {
        // The inner block ends this connection before bringTo(7) works on the file.
        KXDatabase db(path());
        fillEveryTable(db);
        // The last row this connection inserts is not an account.
        db.executeSql(QStringLiteral("insert into CurrencyExchangeRate (currencyCode, rateToUSD) values ('ZZZ', 1)"));
    }
    bringTo(7);
    const KXRows accounts = query(QStringLiteral("select * from ConnectAccount"));
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].value(QStringLiteral("name")), QVariant(kFirstConnectAccountName));
    // 36 characters is the hyphenated form without braces: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(accounts[0].value(QStringLiteral("uuid")).toString().size(), 36);
    // The key is read back rather than assumed, and the loop below then expects exactly one row
    // per table carrying it. An entry that took the key from the connection's last insert would be
    // caught here.
    const QString key = accounts[0].value(QStringLiteral("primaryKey")).toString();
    for (const char* table : {"Report", "ReportLine", "Product", "CalculatedDayData"})
        EXPECT_EQ(column(QStringLiteral("select connectAccountId from %1").arg(QString::fromLatin1(table)),
                         QStringLiteral("connectAccountId")),
                  QStringList{key})
            << table;
    EXPECT_EQ(column(QStringLiteral("select productId from ReportLine"), QStringLiteral("productId")), QStringList{"1"});
}

// The account exists to own older rows; with no rows to own, the entry has to leave the table
// empty.
TEST_F(LegacyMigrationsTest, Entry7OnAnEmptyFileMakesNoAccount) {
    bringTo(6);
    bringTo(7);
    EXPECT_TRUE(query(QStringLiteral("select * from ConnectAccount")).isEmpty());
}

TEST_F(LegacyMigrationsTest, DuplicateReviewsAndRankingSaleTypes) {
    bringTo(11);
    const QString review = QStringLiteral(
        "insert into Review (title, reviewer, starRating, text, storeCountry, dateDownloadedTimestamp, productId) "
        "values (?, 'ann', ?, 'good', 'US', 0, 1)");
    // These get keys 1, 2 and 3. The first two agree in every column, so one goes and the later
    // one, 2, stays. The third differs only in starRating, which is enough to keep it.
    exec(review, {QStringLiteral("Nice"), 5});
    exec(review, {QStringLiteral("Nice"), 5});
    exec(review, {QStringLiteral("Nice"), 4});
    bringTo(12);
    EXPECT_EQ(column(QStringLiteral("select primaryKey from Review order by primaryKey"), QStringLiteral("primaryKey")),
              (QStringList{"2", "3"}));

    // The same file goes on through the entries in between, so this part also starts from a
    // database that has already held data.
    bringTo(36);
    const QString ranking = QStringLiteral(
        "insert into AppRanking (appleIdentifier, productCategoryCode, storeFrontCode, saleType, dateTimestamp, rank) "
        "values ('1', '6000', '143441', ?, 0, 1)");
    // The device is split off the front of the sale type: "IPad Free" becomes appType "iPad" and
    // saleType "Free", and a type without the prefix counts as "iPhone".
    for (const char* type : {"IPad Top Grossing", "Top Grossing", "IPad Free"}) exec(ranking, {QString::fromLatin1(type)});
    bringTo(37);
    EXPECT_EQ(
        column(QStringLiteral("select appType || ' ' || saleType t from AppRanking order by primaryKey"), QStringLiteral("t")),
        (QStringList{"iPad Top Grossing", "iPhone Top Grossing", "iPad Free"}));
}

TEST_F(LegacyMigrationsTest, Entry99FlattensCollectionsAndSplitsThemByAccount) {
    bringTo(98);
    for (const char* sql : {
             "insert into ConnectAccount (name, uuid, storePasswordInKeychain) values ('one', 'u1', 0)",
             "insert into ConnectAccount (name, uuid, storePasswordInKeychain) values ('two', 'u2', 0)",
             "insert into Product (name, appleIdentifier, updateDateTimestamp, connectAccountId) values ('p1', 'a1', 0, 1)",
             "insert into Product (name, appleIdentifier, updateDateTimestamp, connectAccountId) values ('p2', 'a2', 0, 2)",
             "insert into Collection (primaryKey, name, parentId) values (1, 'Top', 0)",
             "insert into Collection (primaryKey, name, parentId) values (2, 'Mid', 1)",
             "insert into Collection (primaryKey, name, parentId) values (3, 'Leaf', 2)",
             "insert into Collection (primaryKey, name, parentId) values (4, 'Lost', 999)",
             // A parent chain that comes back on itself.
             "insert into Collection (primaryKey, name, parentId) values (5, 'Ping', 6)",
             "insert into Collection (primaryKey, name, parentId) values (6, 'Pong', 5)",
             "insert into Collection (primaryKey, name, parentId) values (7, 'Empty', 0)",
             "insert into CollectionProduct (collectionId, productId) values (3, 1)",
             "insert into CollectionProduct (collectionId, productId) values (3, 2)",
         })
        exec(QString::fromLatin1(sql));
    // Leaf holds a product of each account, which forces a split; the other collections hold no
    // products at all.
    bringTo(99);
    // Names take in their ancestors and every parentId becomes 0. A missing parent (999) adds
    // nothing, and a loop is followed until it would repeat, so Ping becomes "Pong > Ping".
    // Collections without products go to account 1. Leaf keeps row 3 for account 1 and gains row
    // 8, the next free key, for account 2.
    EXPECT_EQ(column(QStringLiteral("select name || ' ' || parentId || ' ' || connectAccountId r from Collection "
                                    "order by primaryKey"),
                     QStringLiteral("r")),
              (QStringList{"Top 0 1", "Top > Mid 0 1", "Top > Mid > Leaf 0 1", "Lost 0 1", "Pong > Ping 0 1", "Ping > Pong 0 1",
                           "Empty 0 1", "Top > Mid > Leaf 0 2"}));
    // Product 2 belongs to account 2, so its membership moves from collection 3 to the new
    // collection 8, while product 1 stays where it was.
    EXPECT_EQ(column(QStringLiteral("select collectionId || ':' || productId m from CollectionProduct order by productId"),
                     QStringLiteral("m")),
              (QStringList{"3:1", "8:2"}));
}

TEST_F(LegacyMigrationsTest, IAdDatesAndDownloadDates) {
    bringTo(90);
    exec(QStringLiteral("insert into Product (name, appleIdentifier, updateDateTimestamp) values ('with', 'a1', 0)"));
    exec(QStringLiteral("insert into Product (name, appleIdentifier, updateDateTimestamp) values ('without', 'a2', 0)"));
    const QString day = QStringLiteral(
        "insert into IAdDayData (productId, dateTimestamp, dateString, revenue, eCPM, "
        "requests, impressions, fillRate, clickThroughRate) values (1, ?, 'd', 0, 0, 0, 0, 0, 0)");
    exec(day, {1352851200});
    exec(day, {1352937600});
    // The date becomes the product's latest iAd day plus one day: 1352937600 + 86400 = 1353024000.
    bringTo(91);
    // No iAd days: no maximum, no date (asked as text: an expression takes the type of its first row's value).
    EXPECT_EQ(column(QStringLiteral(
                         "select ifnull(cast(lastIAdDownloadDateTimestamp as text), '-') t from Product order by primaryKey"),
                     QStringLiteral("t")),
              (QStringList{"1353024000", "-"}));

    // The three dates lie one second below the limit 1352937600, exactly on it and far above it;
    // product 2 still has none.
    exec(QStringLiteral("update Product set lastIAdDownloadDateTimestamp = ? where primaryKey = 1"), {1352937599});
    exec(
        QStringLiteral("insert into Product (name, appleIdentifier, updateDateTimestamp, lastIAdDownloadDateTimestamp) "
                       "values ('at', 'a3', 0, 1352937600)"));
    exec(
        QStringLiteral("insert into Product (name, appleIdentifier, updateDateTimestamp, lastIAdDownloadDateTimestamp) "
                       "values ('later', 'a4', 0, 1400000000)"));
    // This crosses two versions, so the outcome is that of both entries. Only the date above the
    // limit is lowered to it; the smaller one and the missing one stay as they are.
    bringTo(93);
    EXPECT_EQ(column(QStringLiteral(
                         "select ifnull(cast(lastIAdDownloadDateTimestamp as text), '-') t from Product order by primaryKey"),
                     QStringLiteral("t")),
              (QStringList{"1352937599", "-", "1352937600", "1352937600"}));

    bringTo(103);
    // 2012-11-14 00:00 GMT, 2012-11-15 00:00 GMT and 23:00 GMT of the 15th.
    exec(day, {1352937600 + 23 * 3600});
    bringTo(104);
    // Times move to 08:00 GMT of their own GMT day: 1352851200 + 28800 = 1352880000. The 23:00 row
    // is first cut back to its midnight, 1352937600, and so ends up equal to the second row.
    EXPECT_EQ(column(QStringLiteral("select dateTimestamp from IAdDayData order by primaryKey"), QStringLiteral("dateTimestamp")),
              (QStringList{"1352880000", "1352966400", "1352966400"}));
}

TEST_F(LegacyMigrationsTest, MissingSeedListsGiveNoRows) {
    QTemporaryDir empty;
    struct Case {
        QString folder;
        int rates;
        QStringList storeFrontCode;
    };
    // The null folder gives 12 rates and a store front code for the review; the existing but empty
    // folder gives no rates and a row without a code.
    const Case cases[] = {{QString(), 12, {"143610"}}, {empty.path(), 0, {"-"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Both cases share one path, so the second has to start without the first one's database.
        // On the first pass there is no file yet and the ignored result is harmless.
        QFile::remove(path());
        bringTo(10, c.folder);
        // PLN is kept out of the count, so the expected numbers hold whether or not that rate is
        // present.
        EXPECT_EQ(query(QStringLiteral("select * from CurrencyExchangeRate where currencyCode <> 'PLN'")).size(), c.rates);
        exec(
            QStringLiteral("insert into Review (title, reviewer, starRating, text, storeCountry, dateDownloadedTimestamp, "
                           "productId, storeFrontId) values ('t', 'r', 5, 'x', 'AF', 0, 1, 1)"));
        // The review has to be in place before this entry, since the code is filled in for
        // existing rows.
        bringTo(11, c.folder);
        EXPECT_EQ(column(QStringLiteral("select storeFrontCode from Review"), QStringLiteral("storeFrontCode")),
                  c.storeFrontCode);
    }
}

}  // namespace
