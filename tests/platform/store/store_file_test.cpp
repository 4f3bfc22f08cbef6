// Making the store file: a kill mid-way never leaves a file that blocks every later
// start, and two programs making the same store at once share the one that wins.

#include "store_test_support.h"

#include "platform/foundation/file_writer.h"
#include "platform/store/abandoned_files.h"
#include "platform/store/migration.h"
#include "platform/store/sqlite_connection.h"
#include "platform/store/store_error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace store_test;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

void runSql(const QString& path, const QStringList& statements) {
    Error error;
    auto c = SqliteConnection::open(path, SqliteConnection::Mode::ReadWriteCreate, &error);
    ASSERT_TRUE(c);
    for (const QString& sql : statements) ASSERT_TRUE(c->execute(sql, &error)) << sql.toStdString();
}

QStringList leftovers(const QDir& dir) { return dir.entryList({QStringLiteral("*.new*")}, QDir::Files | QDir::Hidden); }

}  // namespace

TEST(StoreFile, AFileHoldingNoMetadataAndNoRowsIsMadeAnewAndAnyOtherIsKept) {
    const auto model = testModel();
    const QStringList schema = Schema(*model).createStatements();
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        bool blank;
    };
    const std::vector<Case> cases = {
        {"an empty file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         true},
        {"only a WAL header", [](const QString& p) { runSql(p, {"PRAGMA journal_mode = WAL"}); }, true},
        {"a schema without metadata or rows", [&](const QString& p) { runSql(p, schema); }, true},
        {"an empty metadata table",
         [&](const QString& p) { runSql(p, QStringList(schema) << "CREATE TABLE _metadata (key TEXT PRIMARY KEY, value)"); },
         true},
        {"junk",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         },
         false},
        {"rows without metadata",
         [&](const QString& p) {
             runSql(p, QStringList(schema) << "CREATE TABLE notes (text TEXT)"
                                           << "INSERT INTO notes VALUES ('mine')");
         },
         false},
    };
    const ModelVersions versions(fixturePath(QStringLiteral("migration")), {"Migration 1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Test.storedata"));
        c.make(path);
        const QByteArray before = bytesOf(path);
        EXPECT_EQ(isBlankStoreFile(path), c.blank);
        Error error;
        // The document asks the migration first: a blank file is no store to migrate.
        EXPECT_FALSE(needsMigration(path, versions, &error));
        EXPECT_EQ(error.isNull(), c.blank) << error.localizedDescription().toStdString();
        error = Error();
        auto store = SqliteStore::open(path, model, {}, &error);
        if (!c.blank) {
            EXPECT_FALSE(store);
            EXPECT_EQ(error.code(), StoreNotAStore);
            EXPECT_EQ(bytesOf(path), before);
            continue;
        }
        ASSERT_TRUE(store) << error.localizedFailureReason().toStdString();
        const EntityDescription* account = model->entity("Account");
        RowValues row(account->properties().size());
        row[size_t(account->propertyIndex("name"))] = QStringLiteral("Kept");
        const ObjectId id = store->insertRow(account, row, &error);
        ASSERT_FALSE(id.isNull()) << error.localizedFailureReason().toStdString();
        const QString uuid = store->storeUuid();
        store.reset();
        const auto meta = readStoreMetadata(path, &error);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->storeUuid, uuid);
        store = SqliteStore::open(path, model, {}, &error);
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->readRow(id, &error));
    }
}

TEST(StoreFile, ProgramsMakingOneStoreAtOnceAllOpenTheOneThatWon) {
    const auto model = testModel();
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Test.storedata"));
        constexpr int kMakers = 6;
        std::atomic<int> ready{0};
        std::vector<std::string> uuids(kMakers);
        std::vector<std::string> failures(kMakers);
        std::vector<std::thread> makers;
        for (int i = 0; i < kMakers; ++i) {
            makers.emplace_back([&, i] {
                ++ready;
                while (ready < kMakers) std::this_thread::yield();
                Error error;
                auto store = SqliteStore::open(path, model, {}, &error);
                if (store) uuids[size_t(i)] = store->storeUuid().toStdString();
                else failures[size_t(i)] = error.debugString().toStdString();
            });
        }
        for (std::thread& t : makers) t.join();
        for (int i = 0; i < kMakers; ++i) {
            EXPECT_EQ(failures[size_t(i)], "") << "round " << round;
            EXPECT_EQ(uuids[size_t(i)], uuids[0]) << "round " << round;
        }
        Error error;
        const auto meta = readStoreMetadata(path, &error);
        ASSERT_TRUE(meta) << "round " << round;
        EXPECT_EQ(meta->storeUuid.toStdString(), uuids[0]);
        // Each maker removed its own temporary file and nothing else.
        EXPECT_EQ(leftovers(QDir(dir.path())), QStringList());
    }
}

// A statement SQLite refuses says why in the text a person reads, and a store
// without room says so first, whether the refusal came from a statement run whole
// or from one prepared and stepped.
TEST(StoreFile, AFailedStatementCarriesSQLitesReasonIntoItsText) {
    QTemporaryDir dir;
    Error error;
    auto c = SqliteConnection::open(dir.filePath("full.sqlite"), SqliteConnection::Mode::ReadWriteCreate, &error);
    ASSERT_TRUE(c);
    // A store that may not grow past its few pages is full as a full disk makes it.
    ASSERT_TRUE(c->execute("CREATE TABLE t (v BLOB); PRAGMA max_page_count = 3", &error));
    ASSERT_FALSE(c->execute("INSERT INTO t VALUES (zeroblob(100000))", &error));
    EXPECT_EQ(error.localizedDescription(), "The disk is full: a store statement failed: database or disk is full.");
    EXPECT_TRUE(platform::isDiskFull(error));  // known as a full disk where it goes
    Statement insert = c->cached("INSERT INTO t VALUES (zeroblob(100000))", &error);
    ASSERT_NE(insert.step(), SQLITE_DONE);
    EXPECT_EQ(c->lastError("The object could not be stored.").localizedDescription(),
              "The disk is full: the object could not be stored: database or disk is full.");
    // Any other refusal keeps its own reason, without the full disk.
    ASSERT_FALSE(c->execute("INSERT INTO missing VALUES (1)", &error));
    EXPECT_EQ(error.localizedDescription(), "A store statement failed: no such table: missing.");
    EXPECT_FALSE(platform::isDiskFull(error));
}

// A new store and the journals SQLite keeps beside it are the user's alone from
// the start, whatever the process's file-creation mask.
TEST(StoreFile, ANewStoreAndItsJournalsAreTheUsersAlone) {
    const mode_t mask = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Test.storedata"));
    {
        Error error;
        auto store = SqliteStore::open(path, testModel(), {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(files.contains(QStringLiteral("Test.storedata-wal"))) << files.join(u' ').toStdString();
        for (const QString& name : files) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        }
    }
    ::umask(mask);
}

// The entity column of a shared table has no index: a new store is made without it, and
// a store file made when it was (or a migrated one) loses it on its next open, rows kept.
TEST(StoreFile, NoStoreKeepsAnIndexOnTheEntityColumn) {
    const auto model = testModel();
    auto entityIndexes = [](const QString& path) {
        Error error;
        auto c = SqliteConnection::open(path, SqliteConnection::Mode::ReadOnly, &error);
        EXPECT_TRUE(c);
        QStringList names;
        Statement s = c->cached(QStringLiteral("SELECT \"name\" FROM sqlite_master WHERE \"type\" = 'index' AND "
                                               "instr(\"sql\", '(\"_entity\")') > 0"),
                                &error);
        while (s.step() == SQLITE_ROW) names << s.text(0);
        s.reset();
        return names;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Test.storedata"));
    Error error;
    ObjectId id;
    {
        auto store = SqliteStore::open(path, model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        const EntityDescription* daily = model->entity("DailySummary");
        id = store->insertRow(daily, RowValues(daily->properties().size()), &error);
        ASSERT_FALSE(id.isNull());
    }
    EXPECT_EQ(entityIndexes(path), QStringList());
    // As older stores were made.
    runSql(path, {"CREATE INDEX \"Summary__entity\" ON \"Summary\" (\"_entity\")"});
    ASSERT_EQ(entityIndexes(path), QStringList{"Summary__entity"});
    {
        auto store = SqliteStore::open(path, model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        EXPECT_TRUE(store->readRow(id, &error));
    }
    EXPECT_EQ(entityIndexes(path), QStringList());
}

namespace {

// A process of ours making a new store beside `path`: it claims the file, writes part
// of it in a transaction (so its journal is there too), tells the file's path and
// waits to be killed.
struct StoreMaker {
    pid_t pid = -1;
    QString file;

    explicit StoreMaker(const QString& path) {
        int channel[2];
        if (::pipe(channel) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(channel[0]);
            const QString temporary = newStoreFilePath(path);
            const auto claim = claimNewStoreFile(temporary, nullptr);
            sqlite3* db = nullptr;
            if (!claim || sqlite3_open(QFile::encodeName(temporary).constData(), &db) != SQLITE_OK) ::_exit(1);
            sqlite3_exec(db, "BEGIN; CREATE TABLE half (x); INSERT INTO half VALUES (zeroblob(100000));", nullptr, nullptr,
                         nullptr);
            const QByteArray name = QFile::encodeName(temporary);
            if (::write(channel[1], name.constData(), size_t(name.size())) < 0) ::_exit(1);
            ::close(channel[1]);
            for (;;) ::pause();
        }
        ::close(channel[1]);
        char buffer[4096];
        QByteArray name;
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) name.append(buffer, got);
        ::close(channel[0]);
        file = QFile::decodeName(name);
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~StoreMaker() { kill(); }
};

}  // namespace

// A process killed while it made the store leaves its hidden file and journal; the
// next open removes them, and never the files a live maker is writing.
TEST(StoreFile, TheFilesOfAMakerThatWasKilledAreRemovedAndALiveMakersKept) {
    const auto model = testModel();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Test.storedata"));
    StoreMaker killed(path), alive(path);
    ASSERT_FALSE(killed.file.isEmpty());
    ASSERT_FALSE(alive.file.isEmpty());
    killed.kill();
    ASSERT_TRUE(QFile::exists(killed.file + "-journal"));
    // Made before makers held a lock: nothing but the files.
    const QString older = dir.filePath(QStringLiteral(".Test.storedata.0123456789ab.new"));
    for (const char* suffix : {"", "-journal"}) {
        QFile f(older + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Not a new file of this store.
    QFile other(dir.filePath(QStringLiteral(".Other.storedata.0123456789ab.new")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    Error error;
    auto store = SqliteStore::open(path, model, {}, &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    const QString aliveName = QFileInfo(alive.file).fileName();
    QStringList expected = {aliveName, aliveName + "-journal", aliveName + ".lock", ".Other.storedata.0123456789ab.new"};
    expected.sort();
    EXPECT_EQ(leftovers(QDir(dir.path())).join(", ").toStdString(), expected.join(", ").toStdString());

    alive.kill();
    store.reset();
    store = SqliteStore::open(path, model, {}, &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    EXPECT_EQ(leftovers(QDir(dir.path())).join(", ").toStdString(), ".Other.storedata.0123456789ab.new");
}
