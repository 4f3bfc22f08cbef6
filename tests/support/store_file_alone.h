#pragma once
// What a store's file holds on its own once the program that wrote it ended: a
// person copies or backs up that file, not the log beside it. The file is copied
// alone and read with SQLite, read-only.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

// Expects nothing beside the store (no log, no log index).
inline void expectNothingBesideTheStore(const QString& store) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFileInfo::exists(store + QLatin1String(suffix))) << suffix << " stays beside " << store.toStdString();
}

// The first column of the query's first row in a copy of the file alone; -1 when
// it cannot be read.
inline qint64 numberInStoreFileAlone(const QString& store, const char* sql) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("alone.storedata"));
    if (!QFile::copy(store, copy)) return -1;
    sqlite3* db = nullptr;
    qint64 number = -1;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            number = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return number;
}
