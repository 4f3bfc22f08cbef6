// The first-launch window's upgrade stage on a real document: the previous version's
// file in the data folder upgraded and copied while the progress page shows, then
// onboarding moving on to the copied accounts; a file it cannot take ends in the
// failure alert and never moves on.

#include "first_launch_test_support.h"

#include "desktop/dialogs/first_launch/first_launch_upgrade_stage.h"

#include "common/migration/first_launch_upgrade.h"

#include "common/migration/previous_version_fixture.h"

using namespace first_launch_test;

namespace {

class FirstLaunchUpgradeWindowTest : public FirstLaunchTest {
protected:
    QString previousFile(int version) {
        const QString path = QDir(document->url()).filePath(FirstLaunchUpgrade::kDatabaseFileName);
        const previous_version::UpgradeRun run = previous_version::upgrade(path, version, defaults.get());
        EXPECT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        KXDatabase db(path);
        previous_version::fillEveryTable(db);
        return path;
    }
    std::shared_ptr<TVKFirstLaunchUpgradeStage> plug() {
        TVKFirstLaunchUpgradeStage::Environment environment;
        environment.dataFolder = document->url();
        environment.userDefaults = defaults.get();
        environment.showFailure = [this](QWidget*, const QString& message, const QString& informative,
                                         std::function<void()> dismissed) {
            failure = message + " | " + informative;
            answerAlert = std::move(dismissed);
        };
        return std::make_shared<TVKFirstLaunchUpgradeStage>(environment);
    }
    // The window as the delegate starts it when the previous version's folder was found.
    void startMigrating() {
        TVKFirstLaunchWindowController::Environment environment;
        environment.services = document->services();
        environment.setCanQuit = [this](bool value) { canQuit = value; };
        environment.quit = [this] { ++quits; };
        environment.slideDurationMs = 0;
        environment.upgrade = plug();
        controller = std::make_unique<TVKFirstLaunchWindowController>(std::move(environment));
        controller->setMigrateFromTarvek2(true);
        controller->runFirstLaunchExperience();
    }
    QString failure;
    std::function<void()> answerAlert;  // the person's OK on the failure alert
    int quits = 0;  // the application asked to quit
};

TEST_F(FirstLaunchUpgradeWindowTest, ThePreviousVersionsDataIsCopiedThenTheCopiedAccountsAreShown) {
    previousFile(59);
    signInToStore(MakerServiceFake::kEmail, MakerServiceFake::kPassword, QStringLiteral("77,k"));
    startMigrating();
    QStringList shown;
    QObject::connect(controller.get(), &TVKFirstLaunchWindowController::interfaceDidLoad,
                     [&](int stage) { shown << QStringLiteral("%1 %2").arg(stage).arg(controller->progressTitle()); });
    // Stage 0 moves on at once for a signed-in account; stage 1 finds the file.
    ASSERT_TRUE(atStage(2, 60000)) << "stage " << controller->stage() << " " << failure.toStdString();
    EXPECT_TRUE(failure.isEmpty());
    EXPECT_EQ(shown.value(0), QStringLiteral("1 "));  // the progress page, before the upgrade names itself
    EXPECT_EQ(storeAccounts().size(), 1);  // the copied account, listed on the accounts page
    // No report files were stored: nothing to import again, and nothing left pending.
    EXPECT_FALSE(document->settings().boolForKey(FirstLaunchUpgrade::kForceReimportKey));
}

// A file the upgrade cannot take: the alert with its message, the stage never moves
// on, its answer asks the application to quit through the window's own road (which
// Qt's bare quit could not pass: the window refuses to close while a stage forbids
// quitting), and the file is left byte for byte as it was.
struct Refusal {
    const char* name;
    int version;  // the file's version before the damage
    const char* statement;  // what makes it unusable
};

class FirstLaunchUpgradeRefusal : public FirstLaunchUpgradeWindowTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FirstLaunchUpgradeRefusal, EndsInTheFailureAlertAndLeavesTheFileAsItWas) {
    const QString path = previousFile(GetParam().version);
    {
        KXDatabase db(path);
        db.executeSql(QString::fromLatin1(GetParam().statement));
    }
    const QByteArray before = previous_version::fileBytes(path);
    signInToStore(MakerServiceFake::kEmail, MakerServiceFake::kPassword, QStringLiteral("77,k"));
    startMigrating();
    ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); }, 30000));
    EXPECT_EQ(failure.toStdString(),
              "Upgrade from Tarvek 2 failed for an unknown reason. | Please contact "
              "support@tarvek.app to resolve this issue.");
    QTest::qWait(200);  // nothing follows the alert until it is answered
    EXPECT_EQ(controller->stage(), 1);
    EXPECT_EQ(quits, 0);
    // The stage's work is over: a quit asked for now is no longer refused.
    EXPECT_TRUE(canQuit);
    EXPECT_TRUE(controller->canQuit());
    ASSERT_TRUE(answerAlert);
    answerAlert();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(controller->stage(), 1);
    EXPECT_EQ(previous_version::fileBytes(path), before);
    EXPECT_TRUE(storeAccounts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, FirstLaunchUpgradeRefusal,
                         ::testing::Values(Refusal{"NewerFile", -1,
                                                   "UPDATE ApplicationProperties SET value = 200 WHERE name = 'databaseVersion'"},
                                           // A later entry of the list deletes from this table.
                                           Refusal{"FailingMigration", 59, "DROP TABLE Vendor"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
