/*
 * Checks how a migratable database brings a SQLite file up to the version implied by its list of
 * migrations. StepMigration creates one table and logs its tag, ListDatabase supplies the list and
 * records the hook calls, and the fixture ties both to one file in a temporary directory. The
 * version tests build a file at a known version, reopen it with a different list, and compare the
 * step log, the hooks and the stored version. The log belongs to the fixture and outlives each
 * database, so it has to be cleared between runs.
 */
#include "common/framework/database/kx_migratable_database.h"
#include "common/framework/utilities/errors/error_extensions.h"
#include "platform/foundation/notification_center.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Appends its tag to a log, or fails when told to.
class StepMigration : public KXMigration {
public:
    StepMigration(QStringList* log, QString tag, bool fails = false) : m_log(log), m_tag(std::move(tag)), m_fails(fails) {}
    // Creates the table and logs the tag before the deliberate failure, so a failing step has
    // already changed the database and still shows up in the log. The failing-entry test depends
    // on both.
    void runMigration() override {
        database()->executeSql(QStringLiteral("create table %1 (x integer)").arg(m_tag));
        m_log->append(m_tag);
        if (m_fails) database()->executeSql(QStringLiteral("insert into NoSuchTable values (1)"));
    }

private:
    // Not owned: it points at the fixture's log, which must outlive the migration.
    QStringList* m_log;
    QString m_tag;
    bool m_fails;
};

class ListDatabase : public KXMigratableDatabase {
public:
    // Takes a function rather than a finished list, so each call of migrations() can build fresh
    // migration objects. m_list is set only after the base constructor has run.
    ListDatabase(const QString& path, std::function<KXMigrationList()> list)
        : KXMigratableDatabase(path, {}), m_list(std::move(list)) {}
    QStringList hooks;
    bool vacuum = false;

protected:
    KXMigrationList migrations() override { return m_list(); }
    void setupApplicationProperties() override {
        executeSql(QStringLiteral("insert into ApplicationProperties (name, value) values('extra', 42)"));
    }
    // Records the number of pending entries, not the length of the list: three steps against a
    // file at version 2 give "started 1".
    void startedMigrations(const KXMigrationList& pending) override { hooks << QStringLiteral("started %1").arg(pending.size()); }
    bool shouldRunVacuum() override {
        hooks << QStringLiteral("vacuum?");
        return vacuum;
    }
    void migrationsFinished() override { hooks << QStringLiteral("finished"); }

private:
    std::function<KXMigrationList()> m_list;
};

class KXMigratableDatabaseTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("m.sqlite")); }
    // A list of steps A, B, C...; the one at failAt (1-based) fails.
    std::function<KXMigrationList()> steps(int count, int failAt = 0) {
        // The function captures the fixture, so it must not outlive the test. With i = 3 the tag
        // is u'A' + 2, which is "C". The default failAt of 0 matches no step because i starts at
        // 1.
        return [this, count, failAt] {
            KXMigrationList list;
            for (int i = 1; i <= count; ++i)
                list << std::make_shared<StepMigration>(&log, QString(QChar(u'A' + i - 1)), i == failAt);
            return list;
        };
    }
    // A file at the version, with the tables its steps made.
    void prepareFileAt(int version) {
        ListDatabase db(path(), steps(version));
        db.migrate();
        // Drops the tags logged while preparing, so a test sees only the steps of its own run.
        log.clear();
    }
    QByteArray fileBytes() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QStringList log;
};

TEST_F(KXMigratableDatabaseTest, PendingEntriesRunByVersion) {
    struct Case {
        int start;
        QStringList ran;
        QStringList hooks;
    };
    const Case cases[] = {
        {-1, {"A", "B", "C"}, {"vacuum?", "started 3", "finished"}},  // no table yet
        {0, {"A", "B", "C"}, {"vacuum?", "started 3", "finished"}},
        {2, {"C"}, {"vacuum?", "started 1", "finished"}},
        {3, {}, {"finished"}},  // current: no vacuum, no transaction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // The cases share one path, so the previous file has to go first. A start of -1 then skips
        // the preparation and migrate() begins with no file.
        QFile::remove(path());
        if (c.start >= 0) prepareFileAt(c.start);
        ListDatabase db(path(), steps(3));
        db.migrate();
        EXPECT_EQ(log, c.ran);
        EXPECT_EQ(db.hooks, c.hooks);
        EXPECT_EQ(db.databaseVersion(), 3u);
        EXPECT_EQ(db.getApplicationProperty(QStringLiteral("extra")), QVariant(42));
        EXPECT_TRUE(db.cacheStatements());
        log.clear();
    }
}

TEST_F(KXMigratableDatabaseTest, ANewerFileIsRefusedWithAFatalError) {
    prepareFileAt(4);
    std::vector<platform::Error> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        KXErrorNotification, [&](const platform::Notification& n) { posted.push_back(n.object.value<platform::Error>()); });
    ListDatabase db(path(), steps(3));
    db.migrate();
    // Stops the test here if nothing was posted, because the lines below index posted[0].
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].domain(), KXDatabaseErrorDomain);
    EXPECT_EQ(posted[0].code(), 6);
    EXPECT_TRUE(kxf_isFatal(posted[0]));
    EXPECT_EQ(kxf_logMessage(posted[0]),
              QStringLiteral("Attempting to open database with version: 4 expected database version: 3"));
    EXPECT_TRUE(posted[0].localizedDescription().startsWith(
        QStringLiteral("This database appears to be from a newer version of $APPLICATION_NAME")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(db.hooks.isEmpty());
    EXPECT_EQ(db.databaseVersion(), 4u);
}

TEST_F(KXMigratableDatabaseTest, AFailingEntryLeavesTheFileAsItWas) {
    prepareFileAt(1);
    const QByteArray before = fileBytes();
    {
        // The file is at version 1, so A is skipped, B succeeds, C logs its tag and then throws,
        // and D is not reached. The log keeps "B" and "C" because it lives outside the database.
        ListDatabase db(path(), steps(4, 3));
        EXPECT_THROW(db.migrate(), KXDatabaseException);
        EXPECT_EQ(log, (QStringList{"B", "C"}));
        EXPECT_FALSE(db.hooks.contains(QStringLiteral("finished")));
    }
    // db was destroyed at the end of the block above. Comparing bytes also catches leftovers of B,
    // which had succeeded before C failed.
    EXPECT_EQ(fileBytes(), before);
    ListDatabase reread(path(), steps(1));
    EXPECT_EQ(reread.databaseVersion(), 1u);
    EXPECT_EQ(reread.tableNames().contains(QStringLiteral("B")), false);
}

TEST_F(KXMigratableDatabaseTest, TheSameClassTwiceRunsTwiceAndTheBaseClassRaises) {
    int runs = 0;
    // Creates no table, so two instances can run in one file; two steps with the same tag would
    // clash on "create table". The version becomes 2 because list entries count, not distinct
    // classes.
    class Counting : public KXMigration {
    public:
        explicit Counting(int* runs) : m_runs(runs) {}
        void runMigration() override { ++*m_runs; }
        int* m_runs;
    };
    ListDatabase db(path(), [&] {
        return KXMigrationList{std::make_shared<Counting>(&runs), std::make_shared<Counting>(&runs)};
    });
    db.migrate();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(db.databaseVersion(), 2u);

    try {
        KXMigration().runMigration();
        // Without this a base method that simply returned would let the test pass.
        FAIL();
    } catch (const KXDatabaseException& e) {
        EXPECT_EQ(e.name(), KXMigrationException);
        EXPECT_EQ(e.reason(), QStringLiteral("Subclasses of KXMigration must implement runMigration"));
    }
}

}  // namespace
