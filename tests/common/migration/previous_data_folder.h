/*
 * Builds a data folder on disk for migration tests and copies such folders.
 * makePreviousDataFolder() first lets upgrade() create the database at the wanted version, then
 * fills it with plain SQL, asking hasColumn() before it touches columns that only some versions
 * have. The account's uuid links the database to the report files, which lie in a subfolder named
 * after it. copyFolder() stands apart from this and works on any folder.
 */
#pragma once
// A previous version's data folder as a user leaves it: its database at a chosen
// version holding an account with its picture and vendor, two products (one pinned,
// one the other's child), a looping collection chain, an event, a review, a ratings
// breakdown, an iAd day and rankings; the stored report files of two days when asked.

#include "previous_version_fixture.h"

#include "tools/report_generator/report_generator.h"

#include <QDir>

#include <gtest/gtest.h>

namespace previous_version {

// Used both in the ConnectAccount row and as the folder name under Reports, so the two have to
// stay the same value.
inline const QString kAccountUuid = QStringLiteral("0D5E0A28-4D7E-4C2B-9A51-3C1F2B7A9E10");
inline const QString kPreviousDatabaseName = QStringLiteral("Tarvek2.sqlite");

inline bool hasColumn(KXDatabase& db, const QString& table, const QString& column) {
    for (const KXRow& row : db.executeSql(QStringLiteral("pragma table_info(\"%1\")").arg(table)))
        if (row.value(QStringLiteral("name")).toString() == column) return true;
    return false;
}

// `scratch` takes the user defaults the fixture's own upgrade writes.
inline void makePreviousDataFolder(const QString& folder, int version, bool withReports, const QString& scratch) {
    // The assertions leave only this function, which therefore returns void; a caller that must
    // stop as well has to check for a fatal failure itself.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(kPreviousDatabaseName);
    platform::UserDefaults defaults(QDir(scratch).filePath(QStringLiteral("fixture-defaults.plist")));
    // The upgrade has to come before the inserts, as it creates their tables. The version must be
    // late enough to have every table and column named below; only iconData, pinned and
    // parentIdentifier are checked for.
    ASSERT_TRUE(upgrade(path, version, &defaults).failure.isEmpty());
    KXDatabase db(path);
    db.executeSql(QStringLiteral("INSERT INTO ConnectAccount (primaryKey, name, uuid, storePasswordInKeychain) "
                                 "VALUES (1, 'Mine', ?, 0)"),
                  {kAccountUuid});
    db.executeSql(QStringLiteral("INSERT INTO Vendor (connectAccountId, name, appleIdentifier) VALUES (1, 'Named', '800')"));
    db.executeSql(
        QStringLiteral("INSERT INTO Product (primaryKey, name, appleIdentifier, updateDateTimestamp, "
                       "connectAccountId) VALUES (1, 'App', '100', 0, 1), (2, 'Other', '101', 0, 1)"));
    // A's parent is B and B's parent is A, so code that walks up the chain without remembering
    // where it has been would not end.
    db.executeSql(QStringLiteral("INSERT INTO Collection (primaryKey, name, parentId) VALUES (1, 'A', 2), (2, 'B', 1)"));
    db.executeSql(QStringLiteral("INSERT INTO CollectionProduct (collectionId, productId) VALUES (1, 1)"));
    db.executeSql(
        QStringLiteral("INSERT INTO Event (primaryKey, name, description, startDate) "
                       "VALUES (1, 'Launch', 'The first release', 1300000000)"));
    db.executeSql(QStringLiteral("INSERT INTO ProductEvent (eventId, productId) VALUES (1, 1)"));
    db.executeSql(
        QStringLiteral("INSERT INTO Review (title, reviewer, starRating, text, storeCountry, "
                       "dateDownloadedTimestamp, productId, storeFrontCode, dateTimestamp) "
                       "VALUES ('Fine', 'Someone', 4, 'Does the job', 'US', 1300000500, 1, '143441', 1299990000)"));
    // The figures agree with each other: 6 + 3 + 1 = 10 ratings, and (6 * 5 + 3 * 4 + 1 * 3) / 10
    // = 4.5.
    db.executeSql(
        QStringLiteral("INSERT INTO RatingsBreakdown (productId, storeFrontId, ratingsType, averageRating, "
                       "numberOfRatings, fiveStarRatings, fourStarRatings, threeStarRatings, twoStarRatings, "
                       "oneStarRatings) VALUES (1, '143441', 0, 4.5, 10, 6, 3, 1, 0, 0)"));
    db.executeSql(
        QStringLiteral("INSERT INTO IAdDayData (productId, dateTimestamp, dateString, revenue, eCPM, requests, "
                       "impressions, fillRate, clickThroughRate) "
                       "VALUES (1, 1300000000, '2011-03-13', 1.25, 2.5, 100, 90, 0.9, 0.01)"));
    // Two ranks for the same app, category, store front and sale type, 100 seconds apart: 4 and
    // then 9.
    db.executeSql(
        QStringLiteral("INSERT INTO AppRanking (appleIdentifier, productCategoryCode, storeFrontCode, "
                       "saleType, dateTimestamp, rank) VALUES ('100', '6014', '143441', 'paid', 1300000000, 4), "
                       "('100', '6014', '143441', 'paid', 1300000100, 9)"));
    // What the user kept, where the file's version has it already.
    if (hasColumn(db, QStringLiteral("ConnectAccount"), QStringLiteral("iconData")))
        db.executeSql(QStringLiteral("UPDATE ConnectAccount SET iconData = ? WHERE primaryKey = 1"), {QByteArray("picture")});
    if (hasColumn(db, QStringLiteral("Product"), QStringLiteral("pinned")))
        db.executeSql(QStringLiteral("UPDATE Product SET pinned = 1 WHERE primaryKey = 2"));
    // The parent is named by its vendorIdentifier, not by its primaryKey, so product 1 needs 'app'
    // before product 2 can point to it. The one check stands for both columns.
    if (hasColumn(db, QStringLiteral("Product"), QStringLiteral("parentIdentifier"))) {
        db.executeSql(QStringLiteral("UPDATE Product SET vendorIdentifier = 'app' WHERE primaryKey = 1"));
        db.executeSql(
            QStringLiteral("UPDATE Product SET vendorIdentifier = 'other', parentIdentifier = 'app' "
                           "WHERE primaryKey = 2"));
    }
    if (withReports) {
        report_generator::Options options;
        options.products = 2;
        options.countries = 2;
        options.density = 1.0;
        // lastDay counts as a day of its own, so firstDay plus one gives two days and the two
        // files expected below.
        options.lastDay = options.firstDay.addDays(1);
        QString error;
        const QString reports = QDir(folder).filePath(QStringLiteral("Reports/") + kAccountUuid);
        ASSERT_TRUE(QDir().mkpath(reports));
        ASSERT_EQ(report_generator::writeDailySalesReports(reports, options, &error).size(), 2) << error.toStdString();
    }
}

// A copy of the folder and everything in it.
inline bool copyFolder(const QString& from, const QString& to) {
    // Goes down the tree and stops at the first failure, leaving what was copied so far.
    // QFile::copy does not overwrite, so a file already at the target makes it return false. The
    // target must lie outside the source: it is created before the source is listed, and would
    // otherwise be copied into itself again and again.
    QDir source(from);
    if (!QDir().mkpath(to)) return false;
    // Without NoDotAndDotDot the recursion would enter the folder itself and its parent. A source
    // that does not exist lists nothing and gives an empty target and true.
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

}  // namespace previous_version
