#include "platform/store/wal_checkpointer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

using platform::store::WalCheckpointer;

namespace {

void exec(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

qint64 rowCount(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &s, nullptr);
    const qint64 n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace

// Each commit leaves more than the threshold in the log: the checkpointer's thread
// copies it (the commit does not), the next commit starts the log anew instead of
// growing it, nothing committed is lost, and the close still leaves the file whole
// with no log beside it.
TEST(WalCheckpointer, CopiesTheLogOnItsThreadAndTheLogStartsAnew) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("wal.sqlite")));
    const QString log = dir.filePath(QStringLiteral("wal.sqlite-wal"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
    constexpr int kCommits = 30, kRowsPerCommit = 40;  // ~2 KB rows: about 20 pages a commit
    {
        WalCheckpointer checkpointer(db, 16, std::chrono::milliseconds(0));
        qint64 firstLogSize = 0;
        for (int i = 0; i < kCommits; ++i) {
            exec(db, "BEGIN");
            for (int r = 0; r < kRowsPerCommit; ++r) exec(db, "INSERT INTO t (v) VALUES (randomblob(2000))");
            exec(db, "COMMIT");
            ASSERT_TRUE(waitFor([&] { return checkpointer.completedCheckpoints() > i; })) << "commit " << i;
            if (i == 0) firstLogSize = QFileInfo(log).size();
        }
        EXPECT_EQ(checkpointer.completedCheckpoints(), kCommits);
        // Thirty commits appended would make a log thirty times as long.
        EXPECT_LE(QFileInfo(log).size(), 2 * firstLogSize);
    }
    EXPECT_EQ(rowCount(db), kCommits * kRowsPerCommit);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_FALSE(QFileInfo::exists(log));
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(rowCount(db), kCommits * kRowsPerCommit);
    sqlite3_close(db);
}

// Without the pause rule, commits below the threshold leave the log alone; a
// checkpointer destroyed while its thread may still be copying waits for it.
TEST(WalCheckpointer, SmallCommitsLeaveTheLogAndDestructionWaitsForTheThread) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("wal.sqlite")));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
    {
        WalCheckpointer checkpointer(db, 100000, std::chrono::milliseconds(0));
        for (int i = 0; i < 20; ++i) exec(db, "INSERT INTO t (v) VALUES (randomblob(2000))");
        EXPECT_EQ(checkpointer.completedCheckpoints(), 0);
    }
    for (int round = 0; round < 20; ++round) {
        WalCheckpointer checkpointer(db, 1, std::chrono::milliseconds(1));
        exec(db, "INSERT INTO t (v) VALUES (randomblob(2000))");
    }
    EXPECT_EQ(rowCount(db), 40);
    sqlite3_close(db);
}

// A few small saves, far below the threshold, then a pause: the file alone (copied
// without its log, as a person backs it up) holds them, while the store is open.
TEST(WalCheckpointer, APauseAfterSmallCommitsCopiesThemIntoTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wal.sqlite"));
    const QByteArray path = QFile::encodeName(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
    {
        WalCheckpointer checkpointer(db, 100000, std::chrono::milliseconds(100));
        for (int i = 0; i < 5; ++i) exec(db, "INSERT INTO t (v) VALUES (randomblob(100))");
        ASSERT_TRUE(waitFor([&] { return checkpointer.completedCheckpoints() >= 1; }));
        const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
        ASSERT_TRUE(QFile::copy(file, copy));
        sqlite3* alone = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(copy).constData(), &alone, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(rowCount(alone), 5);
        sqlite3_close(alone);
    }
    sqlite3_close(db);
}
