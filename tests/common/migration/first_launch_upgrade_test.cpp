// The first-launch upgrade stage without its window: whether it runs, the upgrade of
// the previous version's file followed by the copy and the reimport, the reimport
// alone, and the refusals that leave the file as it was.

#include "previous_version_fixture.h"

#include "common/migration/first_launch_upgrade.h"
#include "common/migration/tvk_data_migrator.h"

#include "common/migration/previous_copy_marks.h"

#include "support/child_test_process.h"
#include "support/model_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace previous_version;

namespace {

class FirstLaunchUpgradeStage : public testing_support::RealModelStore {
protected:
    void SetUp() override {
        RealModelStore::SetUp();
        defaults = std::make_unique<platform::UserDefaults>(dataDir.filePath(QStringLiteral("defaults.plist")));
        on(root, [&] {
            service = tvk_insertIntoContext(QStringLiteral("TVKTarvekAccount"), root);
            service->setValueForKey(QStringLiteral("active"), true);
            ASSERT_TRUE(root->save());
        });
    }

    // A previous version's file at `version` holding a row in every table.
    void previousFile(int version) {
        const UpgradeRun run = upgrade(path(), version, defaults.get());
        ASSERT_TRUE(run.failure.isEmpty());
        KXDatabase db(path());
        fillEveryTable(db);
    }
    QString path() const { return dataDir.filePath(QStringLiteral("Tarvek.sqlite")); }

    struct Record {
        std::mutex lock;
        QStringList events;
        QVariantMap settings;
        std::promise<void> ended;
        void add(const QString& e) {
            std::lock_guard<std::mutex> l(lock);
            events << e;
        }
    };

    std::shared_ptr<FirstLaunchUpgrade> stage(bool migrate, bool reimportPending, int previousAccounts = 0,
                                              const QString& previousFolder = QString()) {
        FirstLaunchUpgrade::Input input;
        input.dataFolder = dataDir.path();
        input.migrateFromPrevious = migrate;
        input.previousDataFolder = previousFolder;
        input.previousConnectAccountCount = previousAccounts;
        input.root = root;
        input.userDefaults = defaults.get();
        input.supportAddress = QStringLiteral("help@example.com");
        // Small batches: every copy here reaches the store in several saves.
        input.copyBatchRows = 4;
        auto r = record;
        input.settings = [r](const QString& key, const QVariant& value) {
            std::lock_guard<std::mutex> l(r->lock);
            r->settings.insert(key, value);
        };
        input.needsReimport = [r, reimportPending] {
            std::lock_guard<std::mutex> l(r->lock);
            return reimportPending || r->settings.value("reportsStored").toBool();
        };
        input.reimport = [r](auto progress, auto done) {
            r->add("reimport");
            progress(0.5, QStringLiteral("Importing"));
            done();
        };
        FirstLaunchUpgrade::Callbacks callbacks;
        callbacks.progressTitle = [r](const QString& t) { r->add("title " + t); };
        callbacks.progressMessage = [r](const QString& m) { r->add("message " + m); };
        callbacks.progressRatio = [r](std::optional<double> ratio) {
            r->add(ratio ? QString("ratio %1").arg(*ratio) : "moving");
        };
        callbacks.progressBarVisible = [r](bool visible) { r->add(visible ? "bar shown" : "bar hidden"); };
        callbacks.finished = [r] {
            r->add("finished");
            r->ended.set_value();
        };
        callbacks.failed = [r](const QString& message, const QString& informative, const QString&) {
            r->add("failed " + message + " | " + informative);
            r->ended.set_value();
        };
        return FirstLaunchUpgrade::create(std::move(input), std::move(callbacks));
    }
    QStringList runToEnd(const std::shared_ptr<FirstLaunchUpgrade>& s) {
        s->run();
        EXPECT_EQ(record->ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        std::lock_guard<std::mutex> l(record->lock);
        return record->events;
    }
    quint64 count(const char* entity) {
        return on(root, [&] { return tvk_countInContext(QLatin1String(entity), root).value_or(0); });
    }
    // What a copy of previousFile() adds, entity by entity.
    QList<quint64> copiedCounts() {
        QList<quint64> counts;
        for (const QString& entity : TVKPreviousCopyMarks::copiedEntities()) counts << count(qPrintable(entity));
        return counts;
    }
    TVKPreviousCopyMarks::State marks() {
        return on(root, [&] { return TVKPreviousCopyMarks::state(root); });
    }

    QTemporaryDir dataDir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<Record> record = std::make_shared<Record>();
    platform::store::ManagedObjectPtr service;
};

TEST_F(FirstLaunchUpgradeStage, RunsOnlyWhenNoAccountIsKnownAndThereIsWork) {
    EXPECT_TRUE(stage(true, false)->shouldRun());
    EXPECT_TRUE(stage(false, true)->shouldRun());
    EXPECT_FALSE(stage(false, false)->shouldRun());
    EXPECT_FALSE(stage(true, false, 2)->shouldRun());  // the service reported accounts
    on(root, [&] {
        auto account = tvk_insertIntoContext(QStringLiteral("TVKConnectAccount"), root);
        account->setValueForKey(QStringLiteral("tarvekAccount"), QVariant::fromValue<platform::KeyValueCodingPtr>(service));
        ASSERT_TRUE(root->save());
    });
    EXPECT_FALSE(stage(true, false)->shouldRun());  // the signed-in account lists accounts
}

TEST_F(FirstLaunchUpgradeStage, UpgradesCopiesAndMovesOnWithoutReportFiles) {
    previousFile(59);
    const QStringList events = runToEnd(stage(true, false));
    EXPECT_EQ(events,
              (QStringList{"bar shown", "moving", "title Upgrading from Tarvek 2",
                           "message Migrating from Tarvek 2. This can take a few minutes.",
                           "message Updating your data. This can take a few minutes.", "bar hidden", "message ", "finished"}));
    EXPECT_TRUE(record->settings.value("forceReimport").toBool());
    EXPECT_EQ(count("TVKConnectAccount"), 1u);
    EXPECT_EQ(count("TVKProduct"), 1u);
}

TEST_F(FirstLaunchUpgradeStage, ALastSchemaFileGoesStraightToTheCopyAndThenTheReimport) {
    previousFile(-1);
    const QStringList events = runToEnd(stage(true, true));
    EXPECT_EQ(events, (QStringList{"message Updating your data. This can take a few minutes.", "bar hidden", "message ",
                                   "reimport", "ratio 0.5", "message Importing", "finished"}));
}

TEST_F(FirstLaunchUpgradeStage, APendingReimportAloneShowsOnlyItsTitle) {
    const QStringList events = runToEnd(stage(false, true));
    EXPECT_EQ(events, (QStringList{"title Reimporting Reports", "reimport", "ratio 0.5", "message Importing", "finished"}));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(FirstLaunchUpgradeStage, ASecondRunCopiesNothingTwice) {
    previousFile(88);
    runToEnd(stage(true, false));
    record = std::make_shared<Record>();
    runToEnd(stage(true, false));
    EXPECT_EQ(count("TVKConnectAccount"), 1u);
    EXPECT_EQ(count("TVKProduct"), 1u);
}

TEST_F(FirstLaunchUpgradeStage, ANewerFileIsRefusedAndLeftAsItWas) {
    previousFile(-1);
    {
        KXDatabase db(path());
        db.executeSql(QStringLiteral("UPDATE ApplicationProperties SET value = 200 WHERE name = 'databaseVersion'"));
    }
    const QByteArray before = fileBytes(path());
    const QStringList events = runToEnd(stage(true, false));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first(),
              "failed Upgrade from Tarvek 2 failed for an unknown reason. | Please contact "
              "help@example.com to resolve this issue.");
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_EQ(count("TVKConnectAccount"), 0u);
}

TEST_F(FirstLaunchUpgradeStage, AFailingUpgradeIsReportedAndPutsTheFileBack) {
    previousFile(59);
    {
        // A later entry of the list deletes from this table.
        KXDatabase db(path());
        db.executeSql(QStringLiteral("DROP TABLE Vendor"));
    }
    const QByteArray before = fileBytes(path());
    const QStringList events = runToEnd(stage(true, false));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().startsWith("failed Upgrade from Tarvek 2 failed")) << events.last().toStdString();
    EXPECT_FALSE(events.contains("message Updating your data. This can take a few minutes."));
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_EQ(count("TVKConnectAccount"), 0u);
}

TEST_F(FirstLaunchUpgradeStage, AFailingCopyIsReportedAndLeavesTheStoreWithoutIt) {
    previousFile(-1);
    {
        KXDatabase db(path());
        db.executeSql(QStringLiteral("DROP TABLE Vendor"));
    }
    const QByteArray before = fileBytes(path());
    const QStringList events = runToEnd(stage(true, false));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().startsWith("failed Upgrade from Tarvek 2 failed")) << events.last().toStdString();
    EXPECT_EQ(fileBytes(path()), before);
    // Vendors come last: the batches saved before them are taken back with their marks.
    EXPECT_EQ(copiedCounts(), QList<quint64>(TVKPreviousCopyMarks::copiedEntities().size(), 0));
    EXPECT_EQ(marks(), TVKPreviousCopyMarks::State::None);
    EXPECT_TRUE(record->settings.value("forceReimport").toBool());  // the next start tries again

    // The next start offers the upgrade again, and a whole file is then copied once.
    reopen();
    {
        KXDatabase db(path());
        db.executeSql(
            QStringLiteral("CREATE TABLE Vendor (primaryKey INTEGER PRIMARY KEY, connectAccountId INTEGER, "
                           "name TEXT, appleIdentifier TEXT)"));
    }
    record = std::make_shared<Record>();
    const auto again = stage(true, false);
    ASSERT_TRUE(again->shouldRun());
    EXPECT_EQ(runToEnd(again).last(), "finished");
    EXPECT_EQ(count("TVKConnectAccount"), 1u);
    EXPECT_EQ(count("TVKAppRankingHour"), 1u);
    EXPECT_EQ(marks(), TVKPreviousCopyMarks::State::Copied);
}

// Until the previous version's data is copied, the data folder's database is only a
// stage: each run takes the previous folder's afresh, so a damaged copy left by a failed
// or killed start never fails the next one. Once copied, the previous folder is not read.
TEST_F(FirstLaunchUpgradeStage, TheStageCopyIsTakenAfreshFromThePreviousFolderUntilTheDataIsCopied) {
    QTemporaryDir previousDir;
    const QString previous = previousDir.filePath(QStringLiteral("Tarvek2.sqlite"));
    previousFile(88);
    ASSERT_TRUE(QFile::copy(path(), previous));
    ASSERT_TRUE(QFile::resize(path(), QFileInfo(path()).size() / 2));  // the stale copy is damaged

    QStringList events = runToEnd(stage(true, false, 0, previousDir.path()));
    EXPECT_EQ(events.last(), "finished") << events.join(" / ").toStdString();
    EXPECT_EQ(count("TVKConnectAccount"), 1u);
    EXPECT_EQ(marks(), TVKPreviousCopyMarks::State::Copied);

    // Copied: a damaged previous file is no longer taken, and nothing is copied twice.
    ASSERT_TRUE(QFile::resize(previous, QFileInfo(previous).size() / 2));
    record = std::make_shared<Record>();
    events = runToEnd(stage(true, false, 0, previousDir.path()));
    EXPECT_EQ(events.last(), "finished") << events.join(" / ").toStdString();
    EXPECT_EQ(count("TVKConnectAccount"), 1u);
}

// The child half of the next test: copies the previous version's file into the
// store of the folder it is given and ends the process once two batches are saved.
TEST(FirstLaunchUpgradeChild, CopiesTwoBatchesAndEnds) {
    const QString folder = qEnvironmentVariable("TARVEK_STOPPED_COPY_FOLDER");
    if (folder.isEmpty()) GTEST_SKIP() << "run by FirstLaunchUpgradeStage.ACopyStoppedHalfWayIsRemovedAtTheNextStart";
    platform::Error error;
    const auto model = tvk_currentManagedObjectModel(&error);
    ASSERT_TRUE(model) << error.debugString().toStdString();
    auto store = platform::store::SqliteStore::open(QDir(folder).filePath("Tarvek.storedata"), model, {}, &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    TVKDataMigrator migrator(root, QDir(folder).filePath("Tarvek.sqlite"));
    migrator.setBatchRows(4);
    migrator.setOnBatchSaved([](int batch) {
        if (batch == 2) std::_Exit(0);
    });
    migrator.migrateAndWait();
    FAIL() << "the copy ended in fewer than three batches";
}

// A copy whose process ended half way (a crash, a kill) left batches in the store,
// their accounts under the signed-in service account. The next start does not take
// them for the user's accounts: the stage runs and removes them, then copies anew
// when the previous version's folder is still there.
TEST_F(FirstLaunchUpgradeStage, ACopyStoppedHalfWayIsRemovedAtTheNextStart) {
    previousFile(-1);
    // The child finds the store and the previous version's file in one folder.
    ASSERT_TRUE(QFile::copy(path(), dir.filePath(QStringLiteral("Tarvek.sqlite"))));
    for (const bool previousFolderThere : {false, true}) {
        SCOPED_TRACE(previousFolderThere ? "copied again" : "previous folder gone");
        root.reset();
        context.reset();
        QProcess child;
        QProcessEnvironment environment = testing_support::childTestEnvironment();
        environment.insert(QStringLiteral("TARVEK_STOPPED_COPY_FOLDER"), dir.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FirstLaunchUpgradeChild.CopiesTwoBatchesAndEnds"});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

        reopen();
        ASSERT_EQ(marks(), TVKPreviousCopyMarks::State::Started);
        ASSERT_EQ(count("TVKConnectAccount"), 1u);  // the stopped copy's, under the service account
        ASSERT_EQ(count("TVKAppRankingHour"), 0u);  // not reached

        record = std::make_shared<Record>();
        const auto next = stage(previousFolderThere, false);
        ASSERT_TRUE(next->shouldRun());
        EXPECT_EQ(runToEnd(next).last(), "finished");
        if (!previousFolderThere) {
            EXPECT_EQ(marks(), TVKPreviousCopyMarks::State::None);
            EXPECT_EQ(copiedCounts(), QList<quint64>(TVKPreviousCopyMarks::copiedEntities().size(), 0));
            continue;
        }
        EXPECT_EQ(marks(), TVKPreviousCopyMarks::State::Copied);
        for (const char* entity : {"TVKConnectAccount", "TVKProduct", "TVKProductTotals", "TVKAppRankingHour", "TVKVendor"})
            EXPECT_EQ(count(entity), 1u) << entity;
    }
}

}  // namespace
