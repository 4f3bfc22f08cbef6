#pragma once
// Runs SQL on a store file through a connection of its own, beside the store a test
// keeps open: a trigger that makes the store refuse a change of one table (as a full
// disk or a damaged file would), or a change of the schema under a running store.
// The test fails when the file does not take the SQL.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace test_support {

inline void runOnStoreFile(const QString& storePath, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath).constData(), &db), SQLITE_OK);
    // The store may be writing on its own queue at that moment: wait for its lock.
    sqlite3_busy_timeout(db, 30000);
    char* message = nullptr;
    const int status = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(status, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

}  // namespace test_support
