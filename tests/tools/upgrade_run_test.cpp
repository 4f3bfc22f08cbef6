// upgrade_run as a user runs it: a previous version's data folder (with stored report
// files and without, a looping collection chain) is taken over, upgraded, copied and
// reimported, and gives the store the first-launch stage gives; a second run adds
// nothing; a newer file is refused and left as it was.

#include "common/migration/previous_data_folder.h"

#include "common/migration/first_launch_upgrade.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace previous_version;

namespace {

struct ToolRun {
    int status = -1;
    QString out, err;
};

ToolRun upgradeRun(const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARVEK_UPGRADE_RUN_BINARY), arguments);
    process.waitForFinished(300000);
    ToolRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class UpgradeRunTool : public ::testing::TestWithParam<int> {
protected:
    QString previousFolder() const { return dir.filePath(QStringLiteral("Tarvek 2/Tarvek 2.tarvek2data")); }
    QString dataFolder(const char* name = "Data.tarvek") const { return dir.filePath(QStringLiteral("support/") + name); }

    void makePreviousFolder(int version, bool withReports) {
        makePreviousDataFolder(previousFolder(), version, withReports, dir.path());
    }

    quint64 count(const QString& folder, const char* entity) {
        platform::Error error;
        auto store = platform::store::SqliteStore::open(QDir(folder).filePath(QStringLiteral("Tarvek.storedata")),
                                                        tvk_currentManagedObjectModel(&error), {}, &error);
        if (!store) return 0;
        auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        quint64 n = 0;
        root->performAndWait([&] { n = tvk_countInContext(QLatin1String(entity), root).value_or(0); });
        return n;
    }

    QTemporaryDir dir;
};

TEST_P(UpgradeRunTool, TakesOverUpgradesCopiesAndReimportsOnce) {
    const int version = GetParam();
    const bool withReports = version != 59;
    makePreviousFolder(version, withReports);
    const QStringList arguments{"--data-folder",  dataFolder(), "--previous-folder",
                                previousFolder(), "--email",    "me@example.com"};
    const ToolRun first = upgradeRun(arguments);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // The reimported reports add the products they sell.
    const QString expected = QStringLiteral(
                                 "accounts 1\nproducts %1\ncollections 2\nevents 1\nreviews 1\n"
                                 "ratings breakdowns 1\niad days 1\nranking hours 1\nranking days 1\n")
                                 .arg(withReports ? 4 : 2);
    EXPECT_EQ(first.out.toStdString(), expected.toStdString());
    EXPECT_EQ(count(dataFolder(), "TVKDailySummary") > 0, withReports);
    const quint64 summaries = count(dataFolder(), "TVKDailySummary");

    const ToolRun second = upgradeRun(arguments);
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_EQ(second.out.toStdString(), expected.toStdString());
    EXPECT_EQ(count(dataFolder(), "TVKDailySummary"), summaries);

    // The first-launch stage on the same previous folder gives the same copy (its
    // reimport is the document's, not run here).
    const QString other = dataFolder("Other.tarvek");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(QDir(dataFolder()).filePath(QStringLiteral("Tarvek (before upgrade).sqlite")),
                            QDir(other).filePath(QStringLiteral("Tarvek.sqlite"))) ||
                QFile::copy(QDir(previousFolder()).filePath(QStringLiteral("Tarvek2.sqlite")),
                            QDir(other).filePath(QStringLiteral("Tarvek.sqlite"))));
    platform::Error error;
    auto store = platform::store::SqliteStore::open(QDir(other).filePath(QStringLiteral("Tarvek.storedata")),
                                                    tvk_currentManagedObjectModel(&error), {}, &error);
    ASSERT_TRUE(store);
    auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    root->performAndWait([&] {
        auto account = tvk_insertIntoContext(QStringLiteral("TVKTarvekAccount"), root);
        account->setValueForKey(QStringLiteral("active"), true);
        ASSERT_TRUE(root->save());
    });
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("stage.plist")));
    FirstLaunchUpgrade::Input input;
    input.dataFolder = other;
    input.migrateFromPrevious = true;
    input.root = root;
    input.settings = [](const QString&, const QVariant&) {};
    input.userDefaults = &defaults;
    std::promise<QString> ended;
    FirstLaunchUpgrade::Callbacks callbacks;
    callbacks.finished = [&] { ended.set_value(QString()); };
    callbacks.failed = [&](const QString&, const QString&, const QString& reason) { ended.set_value(reason); };
    auto stage = FirstLaunchUpgrade::create(std::move(input), std::move(callbacks));
    stage->run();
    auto result = ended.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(result.get().isEmpty());
    root.reset();
    stage.reset();
    for (const char* entity : {"TVKConnectAccount", "TVKCollection", "TVKAppRankingHour", "TVKAppRankingDay"})
        EXPECT_EQ(count(other, entity), count(dataFolder(), entity)) << entity;
    EXPECT_EQ(count(other, "TVKProduct"), 2u);
}

INSTANTIATE_TEST_SUITE_P(PreviousVersions, UpgradeRunTool, ::testing::Values(59, 88, 104),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

// A file the upgrade cannot take: the run exits non-zero with its message and leaves
// the file byte for byte as it was.
struct Refusal {
    const char* name;
    int version;  // the file's version before the damage
    const char* statement;  // what makes it unusable
    const char* message;  // in the run's message
};

class UpgradeRunToolRefusal : public ::testing::TestWithParam<Refusal> {};

// The previous version's file of the version (-1: the last) with a row in every
// table, alone in the data folder "Data.tarvek" of the folder; null when it
// could not be made.
QString filledPreviousDatabase(const QTemporaryDir& dir, int version) {
    const QString data = dir.filePath(QStringLiteral("Data.tarvek"));
    if (!QDir().mkpath(data)) return QString();
    const QString path = QDir(data).filePath(QStringLiteral("Tarvek.sqlite"));
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    if (!upgrade(path, version, &defaults).failure.isEmpty()) return QString();
    KXDatabase db(path);
    fillEveryTable(db);
    return path;
}

TEST_P(UpgradeRunToolRefusal, ExitsWithItsMessageAndLeavesTheFileAsItWas) {
    const Refusal refusal = GetParam();
    QTemporaryDir dir;
    const QString path = filledPreviousDatabase(dir, refusal.version);
    ASSERT_FALSE(path.isNull());
    const QString data = QFileInfo(path).path();
    KXDatabase(path).executeSql(QString::fromLatin1(refusal.statement));
    const QByteArray before = fileBytes(path);
    const ToolRun run = upgradeRun({"--data-folder", data, "--previous-folder", dir.filePath("none"), "--email", "e@x.com"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(refusal.message))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(fileBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Files, UpgradeRunToolRefusal,
                         ::testing::Values(Refusal{"NewerFile", -1,
                                                   "UPDATE ApplicationProperties SET value = 200 WHERE name = 'databaseVersion'",
                                                   "newer version of Tarvek"},
                                           // A later entry of the list deletes from this table.
                                           Refusal{"FailingMigration", 59, "DROP TABLE Vendor", "no such table: Vendor"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The run's scratch files never go to the shared temporary folder; a failed run
// leaves none anywhere, and what a killed run left, the next run removes.
TEST(UpgradeRunToolScratch, NothingStaysAfterAFailureOrAKill) {
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("tmp"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), shared);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const auto left = [&] {
        QStringList names;
        for (const QString& top : {shared, runtime + QStringLiteral("/upgrade_runTemp")})
            for (QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); it.hasNext();)
                names << it.next();
        return names;
    };
    const QStringList noStore{"--data-folder", dir.filePath("Empty.tarvek"), "--previous-folder", dir.filePath("none"), "--email",
                              "e@x.com"};

    const ToolRun failed = upgradeRun(noStore, environment);
    EXPECT_NE(failed.status, 0);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("no Tarvek.sqlite"))) << failed.err.toStdString();
    EXPECT_EQ(left(), QStringList());

    // A run killed while it copies.
    makePreviousDataFolder(dir.filePath(QStringLiteral("Tarvek 2/Tarvek 2.tarvek2data")), 104, true, dir.path());
    QProcess killed;
    killed.setProcessEnvironment(environment);
    killed.start(QStringLiteral(TARVEK_UPGRADE_RUN_BINARY),
                 {"--data-folder", dir.filePath("Data.tarvek"), "--previous-folder",
                  dir.filePath(QStringLiteral("Tarvek 2/Tarvek 2.tarvek2data")), "--email", "e@x.com"});
    ASSERT_TRUE(killed.waitForStarted());
    for (int i = 0; i < 600 && left().isEmpty() && killed.state() == QProcess::Running; ++i) QThread::msleep(10);
    killed.kill();
    killed.waitForFinished();
    for (const QString& name : left()) EXPECT_FALSE(name.startsWith(shared)) << name.toStdString();

    const ToolRun next = upgradeRun(noStore, environment);
    EXPECT_NE(next.status, 0);
    EXPECT_EQ(left(), QStringList());
}

// A damaged previous database: the run fails, and the data folder it took over goes
// again, copy and store alike, so the message's "nothing was copied" holds. Once a
// sound database is back in the previous folder, the next run takes it over and
// upgrades it.
TEST_F(UpgradeRunTool, AFailedUpgradeGivesTheDataFolderBackAndTheNextRunTriesAgain) {
    makePreviousFolder(104, false);
    const QString previousDatabase = QDir(previousFolder()).filePath(kPreviousDatabaseName);
    const QByteArray sound = fileBytes(previousDatabase);
    {
        QFile file(previousDatabase);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(16, '\x5a'));  // no database at all
    }
    const QStringList arguments{"--data-folder",  dataFolder(), "--previous-folder",
                                previousFolder(), "--email",    "me@example.com"};
    const ToolRun failed = upgradeRun(arguments);
    EXPECT_NE(failed.status, 0);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("The Tarvek 2 database is damaged; nothing was copied.")))
        << failed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataFolder()))
        << QDir(dataFolder()).entryList(QDir::AllEntries | QDir::Hidden).join(", ").toStdString();

    {
        QFile file(previousDatabase);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(sound);
    }
    const ToolRun next = upgradeRun(arguments);
    ASSERT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_TRUE(next.out.startsWith(QStringLiteral("accounts 1\n"))) << next.out.toStdString();
}

// Failed runs side by side, as a script runs many: each ends with its message and
// status 1, never a crash (the preferences' write-behind still at work while the
// process leaves). Each run fails in a migration of the previous version's database,
// with the store opened and the settings written.
TEST(UpgradeRunToolEnd, FailedRunsSideBySideEndWithTheirMessageAndNeverCrash) {
    constexpr int kSideBySide = 6;
    constexpr int kRounds = 20;
    QTemporaryDir dir;
    const QString failing = filledPreviousDatabase(dir, 59);
    ASSERT_FALSE(failing.isNull());
    KXDatabase(failing).executeSql(QStringLiteral("DROP TABLE Vendor"));  // a later migration deletes from it
    QStringList folders;
    for (int i = 0; i < kSideBySide; ++i) {
        const QString folder = dir.filePath(QStringLiteral("Data %1.tarvek").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(failing, QDir(folder).filePath(QStringLiteral("Tarvek.sqlite"))));
        folders << folder;
    }
    QStringList failures;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& folder : folders) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(TARVEK_UPGRADE_RUN_BINARY),
                           {"--data-folder", folder, "--previous-folder", dir.filePath("none"), "--email", "e@x.com"});
            runs.push_back(std::move(process));
        }
        for (const auto& run : runs) {
            const bool ended = run->waitForFinished(300000);
            const QString err = QString::fromUtf8(run->readAllStandardError());
            if (!ended || run->exitStatus() != QProcess::NormalExit || run->exitCode() != 1 ||
                !err.contains(QStringLiteral("no such table: Vendor")))
                failures << QStringLiteral("ended %1, crashed %2, status %3: %4")
                                .arg(ended)
                                .arg(run->exitStatus() != QProcess::NormalExit)
                                .arg(run->exitCode())
                                .arg(err.right(400));
            if (!ended) run->kill();
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << kSideBySide * kRounds << " runs:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

// A file SQLite finds damaged, wherever the damage lies: refused in the person's
// words, SQLite's own only in the log, and the file left as it was.
struct Damage {
    const char* name;
    qint64 offset;  // from the end when negative
    int length;
};

class UpgradeRunToolDamagedFile : public ::testing::TestWithParam<Damage> {};

TEST_P(UpgradeRunToolDamagedFile, IsRefusedAsDamagedWithNothingCopied) {
    const Damage damage = GetParam();
    QTemporaryDir dir;
    const QString path = filledPreviousDatabase(dir, -1);
    ASSERT_FALSE(path.isNull());
    const QString data = QFileInfo(path).path();
    {
        KXDatabase db(path);
        db.executeSql(
            QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 3000) "
                           "INSERT INTO AppRanking (appleIdentifier, storeFrontCode, productCategoryCode, saleType, "
                           "appType, rank, dateTimestamp) SELECT '1', '143441', '6014', 'free', 'iphone', k, "
                           "1300000000 + k * 60 FROM n"));
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(damage.offset >= 0 ? damage.offset : file.size() + damage.offset));
        file.write(QByteArray(damage.length, '\x5a'));
    }
    const QByteArray before = fileBytes(path);
    const ToolRun run = upgradeRun({"--data-folder", data, "--previous-folder", dir.filePath("none"), "--email", "e@x.com"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("upgrade_run: The Tarvek 2 database is damaged; nothing was copied.\n")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(fileBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Files, UpgradeRunToolDamagedFile,
                         ::testing::Values(Damage{"Header", 0, 16},  // no database at all
                                           Damage{"Schema", 100, 3900},  // the first page's list of tables
                                           Damage{"LastPage", -4080, 4080}),  // rankings and their indexes
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
