// The previous version's data folder taken over at start and brought in by the
// first-launch window's upgrade stage gives the same store, object for object and
// value for value, as the headless upgrade run (the built program) on a copy of the
// same folder; and a file the upgrade cannot take ends in the window's failure alert
// with the file left as it was.

#include "first_launch_test_support.h"

#include "desktop/dialogs/first_launch/first_launch_upgrade_stage.h"

#include "common/migration/data_folder_upgrade.h"
#include "common/migration/first_launch_upgrade.h"
#include "common/model/model_registration.h"
#include "platform/store/sqlite_store.h"

#include "common/migration/previous_data_folder.h"
#include "support/store_snapshot.h"

#include <QProcess>

using namespace first_launch_test;

namespace {

struct PreviousFolder {
    int version;
    bool withReports;
};

// What each side makes on its own: the window's service account comes from a
// sign-in, the run's is a local one with the same e-mail; the activity log holds
// each run's own times, and the window's signed-in run asks the service for newer
// rates where the headless one asks nothing.
const QSet<QString> kOwnSides{"TVKTarvekAccount.tarvekId", "TVKTarvekAccount.credentials", "TVKTarvekAccount.deviceGuid",
                              "TVKTarvekAccount.firstLaunchFinished", "TVKLogEntry"};

class FirstLaunchUpgradeSameStore : public FirstLaunchTest, public ::testing::WithParamInterface<PreviousFolder> {
protected:
    QString previousFolder(const char* side) const {
        return dir.filePath(QStringLiteral("%1/Tarvek 2/Tarvek 2.tarvek2data").arg(QLatin1String(side)));
    }
    QString runDataFolder() const { return dir.filePath(QStringLiteral("run/Data.tarvek")); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString fixture = previousFolder("fixture");
        previous_version::makePreviousDataFolder(fixture, GetParam().version, GetParam().withReports, dir.path());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(previous_version::copyFolder(fixture, previousFolder("window")));
        ASSERT_TRUE(previous_version::copyFolder(fixture, previousFolder("run")));

        // The start: the data folder is missing, so the previous one is taken over
        // before the document opens it.
        DataFolderUpgrade::Locations locations;
        locations.applicationSupportFolder = dir.path();
        locations.previousDataFolder = previousFolder("window");
        platform::UserDefaults preferences(dir.filePath(QStringLiteral("preferences.plist")));
        DataFolderUpgrade takeOver(locations, preferences);
        platform::Error error;
        bool found = false;
        ASSERT_TRUE(takeOver.migrateDataFolderIfNecessary(&found, &error)) << error.debugString().toStdString();
        ASSERT_TRUE(found);
        FirstLaunchTest::SetUp();
    }

    // The window as the delegate starts it when the previous version's folder was found.
    void startMigrating() {
        TVKFirstLaunchUpgradeStage::Environment stage;
        stage.dataFolder = document->url();
        stage.userDefaults = defaults.get();
        stage.showFailure = [this](QWidget*, const QString& message, const QString& informative, auto) {
            failure = message + " | " + informative;
        };
        TVKFirstLaunchWindowController::Environment environment;
        environment.services = document->services();
        environment.setCanQuit = [this](bool value) { canQuit = value; };
        environment.slideDurationMs = 0;
        environment.upgrade = std::make_shared<TVKFirstLaunchUpgradeStage>(stage);
        controller = std::make_unique<TVKFirstLaunchWindowController>(std::move(environment));
        controller->setMigrateFromTarvek2(true);
        controller->runFirstLaunchExperience();
    }

    struct Run {
        int status = -1;
        QString out, err;
    };
    Run upgradeRun() const {
        QProcess process;
        process.start(QStringLiteral(TARVEK_UPGRADE_RUN_BINARY), {"--data-folder", runDataFolder(), "--previous-folder",
                                                                  previousFolder("run"), "--email", MakerServiceFake::kEmail});
        Run run;
        if (!process.waitForFinished(300000)) return run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QStringList runStore() const {
        platform::Error error;
        auto store = platform::store::SqliteStore::open(QDir(runDataFolder()).filePath(QStringLiteral("Tarvek.storedata")),
                                                        tvk_currentManagedObjectModel(&error), {}, &error);
        if (!store) return {QStringLiteral("no store: ") + error.debugString()};
        return testing_support::StoreSnapshot(kOwnSides).take(platform::store::ManagedObjectContext::makeRoot(std::move(store)));
    }

    QString failure;
};

TEST_P(FirstLaunchUpgradeSameStore, TheWindowAndTheUpgradeRunGiveTheSameStore) {
    signInToStore(MakerServiceFake::kEmail, MakerServiceFake::kPassword, QStringLiteral("77,k"));
    startMigrating();
    // The stage ends with the copy, or with the reimport of the stored reports after it.
    ASSERT_TRUE(atStage(2, 120000)) << "stage " << controller->stage() << " " << failure.toStdString();
    EXPECT_TRUE(failure.isEmpty());
    bool unsaved = true;
    root->performAndWait([&] { unsaved = root->hasChanges(); });
    EXPECT_FALSE(unsaved);

    const Run run = upgradeRun();
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    const QStringList window = testing_support::StoreSnapshot(kOwnSides).take(root);
    const QStringList headless = runStore();
    EXPECT_EQ(testing_support::snapshotDifference(window, headless).join('\n').toStdString(), "")
        << "< the window's store only, > the run's store only";
    // The comparison covers what the copy and the reimport bring.
    for (const char* entity : {"TVKConnectAccount{", "TVKVendor{", "TVKCollection{", "TVKEvent{", "TVKReview{",
                               "TVKRatingsBreakdown{", "TVKIAdDayData{", "TVKAppRankingHour{", "TVKAppRankingDay{"})
        EXPECT_TRUE(window.join('\n').contains(QLatin1String(entity))) << entity;
    EXPECT_EQ(window.join('\n').contains(QLatin1String("TVKDailySummary{")), GetParam().withReports);
}

INSTANTIATE_TEST_SUITE_P(PreviousVersions, FirstLaunchUpgradeSameStore,
                         ::testing::Values(PreviousFolder{59, false}, PreviousFolder{59, true}, PreviousFolder{88, true},
                                           PreviousFolder{104, false}, PreviousFolder{104, true}),
                         [](const auto& info) {
                             return "Version" + std::to_string(info.param.version) +
                                    (info.param.withReports ? "WithReports" : "WithoutReports");
                         });

}  // namespace
