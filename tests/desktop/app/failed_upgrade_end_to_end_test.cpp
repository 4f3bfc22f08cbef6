// The failed upgrade of the previous version's data on the built application, as a
// person meets it: the application on an X server of the test's own (Xvfb), with a
// keyring of its own and the maker's service at its loopback fake; the person types
// into its windows (xdotool). A previous version's database cut in half fails the
// upgrade; the alert's OK ends the process, the data folder this start took over goes
// back, and the next start, with the sound database put back, takes it over and copies
// it. A data folder used before is never removed by a failing upgrade. The first
// start's copy of the previous folder shows the progress window, and a quit during it
// stops it.
#include "common/migration/previous_data_folder.h"

#include "common/document/data_folder_lock.h"
#include "common/document/tvk_document.h"
#include "common/migration/data_folder_upgrade.h"
#include "common/migration/previous_copy_marks.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include "support/child_test_process.h"
#include "support/fake_maker_service.h"
#include "virtual_display.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/types.h>

// Named apart: unity batches put test files together.
namespace failed_upgrade_road {

using testing_support::VirtualDisplay;

class FailedUpgradeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "gnome-keyring-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
        ASSERT_TRUE(display.start()) << "the virtual display did not start";
        for (const QString& folder : {dataHome(), configHome(), cacheHome(), runtime()}) ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString cacheHome() const { return home() + QStringLiteral("/.cache"); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
    // Where the application finds them for this HOME.
    QString dataFolder() const { return dataHome() + QStringLiteral("/Tarvek/Data.tarvek"); }
    QString previousFolder() const { return dataHome() + QStringLiteral("/Tarvek 2/Tarvek 2.tarvek2data"); }
    QString previousDatabase() const { return QDir(previousFolder()).filePath(previous_version::kPreviousDatabaseName); }

    // The built application, started as a person starts it in this HOME, under a
    // keyring of its own; its output merged.
    void start() {
        QProcessEnvironment environment = testing_support::childTestEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("TARVEK_SERVICE_URL"), maker.apiUrl().toString());
        // Nothing else leaves the machine: the other addresses are a closed loopback port.
        for (const char* variable : {"TARVEK_RANKING_URL", "TARVEK_PUBLIC_STORE_URL", "TARVEK_PRESS_ICON_URL"})
            environment.insert(QString::fromLatin1(variable), QStringLiteral("http://127.0.0.1:9/"));
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        // The keyring's wrapper sets its own folders; the application gets this test's.
        application.start(QStringLiteral(TARVEK_WITH_KEYRING),
                          {QStringLiteral("env"), QStringLiteral("HOME=") + home(), QStringLiteral("XDG_DATA_HOME=") + dataHome(),
                           QStringLiteral("XDG_CONFIG_HOME=") + configHome(), QStringLiteral("XDG_CACHE_HOME=") + cacheHome(),
                           QStringLiteral("XDG_RUNTIME_DIR=") + runtime(), QStringLiteral("DISPLAY=") + display.name(),
                           QStringLiteral(TARVEK_APPLICATION_BINARY)});
        ASSERT_TRUE(application.waitForStarted(30000));
    }
    bool running() const { return application.state() == QProcess::Running; }
    // The application itself, under the keyring's wrapper: the child that runs the
    // built program.
    pid_t applicationPid() const {
        const QString wrapper = QString::number(application.processId());
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(wrapper));
        if (!children.open(QIODevice::ReadOnly)) return 0;
        const QString program = QFileInfo(QStringLiteral(TARVEK_APPLICATION_BINARY)).canonicalFilePath();
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty() &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child.trimmed()))).canonicalFilePath() ==
                    program)
                return pid_t(child.trimmed().toLongLong());
        return 0;
    }
    QString output() {
        m_output += QString::fromUtf8(application.readAll());
        return m_output;
    }
    // Waits for the end of the process: its exit status, or -1 when it did not end.
    int exitStatus(int ms) {
        if (!QTest::qWaitFor([&] { return !running(); }, ms)) {
            application.kill();
            application.waitForFinished(10000);
            return -1;
        }
        return application.exitStatus() == QProcess::NormalExit ? application.exitCode() : -2;
    }

    // Signs up on the first-launch window with a new e-mail, as a person does.
    void signUp(const QString& email) {
        const QString window = display.window(QStringLiteral("Welcome to Tarvek"), [&] { return running(); });
        ASSERT_FALSE(window.isEmpty()) << "no first-launch window: " << output().toStdString();
        const QString password = QStringLiteral("a good password");
        // The e-mail field has the keyboard first; the Sign Up button is the window's
        // last control, one step back from that field.
        display.type(window, {{true, email},
                              {false, "Tab"},
                              {true, password},
                              {false, "Tab"},
                              {true, password},
                              {false, "shift+Tab shift+Tab shift+Tab"},
                              {false, "space"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return maker.hasUser(email); }, 60000)) << output().toStdString();
    }

    // Answers the failure alert with its one button, as a person does.
    void answerTheFailureAlert() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return output().contains(QStringLiteral("Closing due to data migration exception")) || !running(); }, 120000))
            << output().toStdString();
        const QString alert = display.window(QStringLiteral("Tarvek"), [&] { return running(); });
        ASSERT_FALSE(alert.isEmpty()) << "no alert: " << output().toStdString();
        display.type(alert, {{false, "Return"}});
    }

    QString supportFolder() const { return dataHome() + QStringLiteral("/Tarvek"); }
    // The hidden folders a take-over or a give-back works in beside the data folder.
    QStringList leftovers() const {
        return QDir(supportFolder())
            .entryList({QStringLiteral(".Data.tarvek.*")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The copies the upgrade keeps of the file it is about to change.
    int upgradeBackups() const {
        return int(QDir(dataFolder()).entryList({QStringLiteral("Tarvek (before upgrade*")}, QDir::Files).size());
    }
    // Many small files in the previous folder, as years of stored reports make: they
    // make the take-over's copy and the give-back take a while.
    void addManyFiles(int count) {
        const QString folder = previousFolder() + QStringLiteral("/Kept");
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < count; ++i) {
            QFile file(QStringLiteral("%1/%2.txt").arg(folder).arg(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kept\n");
        }
    }
    void putBack(const QByteArray& sound) {
        QFile file(previousDatabase());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(sound);
    }
    void killApplication() {
        const pid_t pid = applicationPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // The keyring's wrapper tells the kill as 128 + 9.
        ASSERT_EQ(exitStatus(60000), 128 + SIGKILL);
    }

    // The next start, with the sound previous database back: it upgrades that database
    // (signing up first with `email` when the folder has no signed-in account); a quit
    // asked for meanwhile waits for the stage's end. The store then holds the copied
    // account and nothing is left beside the data folder.
    void expectTheNextStartCopiesTheSoundDatabase(const QString& email) {
        const int backups = upgradeBackups();
        m_output.clear();
        ASSERT_NO_FATAL_FAILURE(start());
        if (!email.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(signUp(email));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return upgradeBackups() > backups ||
                       output().contains(QStringLiteral("Closing due to data migration exception")) || !running();
            },
            120000))
            << output().toStdString();
        ASSERT_FALSE(output().contains(QStringLiteral("Closing due to data migration exception"))) << output().toStdString();
        const pid_t pid = applicationPid();
        ASSERT_GT(pid, 0) << output().toStdString();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_EQ(exitStatus(120000), 0) << output().toStdString();
        EXPECT_FALSE(output().contains(QStringLiteral("Closing due to data migration exception"))) << output().toStdString();
        EXPECT_EQ(leftovers(), QStringList());

        platform::Error error;
        auto store =
            platform::store::SqliteStore::open(QDir(dataFolder()).filePath(TVKDocument::kStoreFileName),
                                               tvk_currentManagedObjectModel(&error), TVKDocument::storeOptions(), &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        root->performAndWait([&] {
            EXPECT_EQ(TVKPreviousCopyMarks::state(root), TVKPreviousCopyMarks::State::Copied);
            const auto account = TVKTarvekAccount::sharedAccountForContext(root);
            ASSERT_TRUE(account);
            const auto copied = account->connectAccounts();
            ASSERT_EQ(copied.size(), 1);
            EXPECT_EQ(copied.first()->uuid(), previous_version::kAccountUuid);
        });
        ASSERT_TRUE(root->closeStore(&error)) << error.debugString().toStdString();
    }

    // Starts the application on a previous folder whose copy lasts a while; the
    // progress window shows during the copy, and a quit comes before its end: the Quit
    // command's keys, or a log-out.
    void quitWhileTheTakeOverShowsItsProgress(bool byKeys) {
        // What earlier starts left is swept first: this start's copy is a folder of its own.
        const QStringList before = leftovers();
        const auto copying = [&] {
            for (const QString& name : leftovers())
                if (!before.contains(name)) return true;
            return false;
        };
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return copying() || !running(); }, 300000)) << output().toStdString();
        const QString window = display.window(QStringLiteral("Tarvek"), [&] { return running() && copying(); });
        ASSERT_FALSE(window.isEmpty()) << "no window while the copy runs: " << output().toStdString();
        if (byKeys) {
            display.type(window, {{false, "ctrl+q"}});
        } else {
            const pid_t pid = applicationPid();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
        }
        ASSERT_FALSE(QFileInfo::exists(dataFolder())) << "the copy ended before the quit";
    }

    // Every path under the folder, relative to it.
    static QStringList contents(const QString& folder) {
        QStringList names;
        for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    }

    void TearDown() override {
        // A case that failed half way leaves no application behind.
        if (running()) {
            if (const pid_t pid = applicationPid()) ::kill(pid, SIGKILL);
            exitStatus(60000);
        }
    }

    QTemporaryDir dir;
    VirtualDisplay display;
    MakerServiceFake maker;
    QProcess application;
    QString m_output;
};

TEST_F(FailedUpgradeRoad, TheAlertEndsTheApplicationTheFolderGoesBackAndTheNextStartCopiesTheSoundDatabase) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    const QByteArray sound = previous_version::fileBytes(previousDatabase());
    ASSERT_TRUE(QFile::resize(previousDatabase(), sound.size() / 2));  // cut in half
    const QByteArray damaged = previous_version::fileBytes(previousDatabase());

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(signUp(QStringLiteral("first@example.com")));
    ASSERT_NO_FATAL_FAILURE(answerTheFailureAlert());
    ASSERT_EQ(exitStatus(120000), 0) << output().toStdString();
    // As before this start: no data folder, and the previous one untouched.
    EXPECT_FALSE(QFileInfo::exists(dataFolder())) << contents(dataFolder()).join(", ").toStdString();
    EXPECT_EQ(previous_version::fileBytes(previousDatabase()), damaged);

    // The sound database back: the next start takes the previous folder over again and
    // copies it. A quit asked for while the upgrade runs waits for its end.
    {
        QFile file(previousDatabase());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(sound);
    }
    m_output.clear();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(signUp(QStringLiteral("second@example.com")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(QDir(dataFolder()).filePath(QStringLiteral("Tarvek (before upgrade).sqlite"))) || !running();
        },
        120000))
        << output().toStdString();
    const pid_t pid = applicationPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(exitStatus(120000), 0) << output().toStdString();
    EXPECT_FALSE(output().contains(QStringLiteral("Closing due to data migration exception"))) << output().toStdString();

    platform::Error error;
    auto store = platform::store::SqliteStore::open(QDir(dataFolder()).filePath(TVKDocument::kStoreFileName),
                                                    tvk_currentManagedObjectModel(&error), TVKDocument::storeOptions(), &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    root->performAndWait([&] {
        EXPECT_EQ(TVKPreviousCopyMarks::state(root), TVKPreviousCopyMarks::State::Copied);
        const auto account = TVKTarvekAccount::sharedAccountForContext(root);
        ASSERT_TRUE(account);
        EXPECT_EQ(account->email(), QStringLiteral("second@example.com"));
        const auto copied = account->connectAccounts();
        ASSERT_EQ(copied.size(), 1);
        EXPECT_EQ(copied.first()->uuid(), previous_version::kAccountUuid);
    });
    ASSERT_TRUE(root->closeStore(&error)) << error.debugString().toStdString();
}

// The upgrade stage also runs on a data folder used before: here a service account
// signed in without store accounts, with the previous database's copy that fails. The
// alert still ends the application, and nothing of that folder goes.
TEST_F(FailedUpgradeRoad, AUsedDataFolderSurvivesAFailingUpgradeAndTheNextStartCopiesTheSoundDatabase) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    const QByteArray sound = previous_version::fileBytes(previousDatabase());
    ASSERT_TRUE(QFile::resize(previousDatabase(), sound.size() / 2));
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    {
        TVKDocument document(dataFolder());
        const ManagedObjectContextPtr root = document.managedObjectContext();
        ASSERT_TRUE(root);
        root->performAndWait([&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            owner->setEmail(QStringLiteral("owner@example.com"));
            owner->setCredentials(QByteArrayLiteral("token"));
            platform::Error error;
            ASSERT_TRUE(tvk_save(root, &error)) << error.debugString().toStdString();
        });
    }
    const QString copy = QDir(dataFolder()).filePath(QStringLiteral("Tarvek.sqlite"));
    ASSERT_TRUE(QFile::copy(previousDatabase(), copy));
    ASSERT_TRUE(QFile::resize(copy, QFileInfo(copy).size() / 2));
    const QStringList before = contents(dataFolder());
    ASSERT_TRUE(before.contains(TVKDocument::kStoreFileName)) << before.join(", ").toStdString();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answerTheFailureAlert());
    ASSERT_EQ(exitStatus(120000), 0) << output().toStdString();
    const QStringList after = contents(dataFolder());
    for (const QString& name : before) EXPECT_TRUE(after.contains(name)) << name.toStdString() << " went";
    EXPECT_TRUE(QFileInfo::exists(previousDatabase()));

    // The damaged copy in the data folder was only a stage: the sound database put back
    // is what the next start upgrades.
    ASSERT_NO_FATAL_FAILURE(putBack(sound));
    ASSERT_NO_FATAL_FAILURE(expectTheNextStartCopiesTheSoundDatabase(QString()));
}

// A crash or a power cut while the failure alert shows: the folder taken over stays,
// with the damaged copy of the previous database. The next start takes the previous
// database afresh, so the sound one put back is what it copies.
TEST_F(FailedUpgradeRoad, AKillAtTheAlertStillLetsTheNextStartCopyTheSoundDatabase) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    const QByteArray sound = previous_version::fileBytes(previousDatabase());
    ASSERT_TRUE(QFile::resize(previousDatabase(), sound.size() / 2));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(signUp(QStringLiteral("first@example.com")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return output().contains(QStringLiteral("Closing due to data migration exception")) || !running(); }, 120000))
        << output().toStdString();
    ASSERT_FALSE(display.window(QStringLiteral("Tarvek"), [&] { return running(); }).isEmpty()) << output().toStdString();
    ASSERT_NO_FATAL_FAILURE(killApplication());
    ASSERT_TRUE(QFileInfo::exists(dataFolder()));

    // The account signed up stays signed in.
    ASSERT_NO_FATAL_FAILURE(putBack(sound));
    ASSERT_NO_FATAL_FAILURE(expectTheNextStartCopiesTheSoundDatabase(QString()));
}

// A log-out while the folder goes back after the alert: the folder is either whole or
// gone, never half, and the next start copies the sound database put back.
TEST_F(FailedUpgradeRoad, AKillDuringTheGiveBackLeavesNoHalfFolder) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    ASSERT_NO_FATAL_FAILURE(addManyFiles(30000));
    const QByteArray sound = previous_version::fileBytes(previousDatabase());
    ASSERT_TRUE(QFile::resize(previousDatabase(), sound.size() / 2));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(signUp(QStringLiteral("first@example.com")));
    ASSERT_NO_FATAL_FAILURE(answerTheFailureAlert());
    const QString store = QDir(dataFolder()).filePath(TVKDocument::kStoreFileName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(store) || !running(); }, 120000));
    ASSERT_TRUE(running()) << "the give-back ended before the kill: " << output().toStdString();
    ASSERT_NO_FATAL_FAILURE(killApplication());
    if (QFileInfo::exists(dataFolder())) {
        EXPECT_TRUE(QFileInfo::exists(store)) << "half a data folder is left";
    }

    // The many files made the give-back long; the next start's own copy need not be.
    ASSERT_TRUE(QDir(previousFolder() + QStringLiteral("/Kept")).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(putBack(sound));
    ASSERT_NO_FATAL_FAILURE(expectTheNextStartCopiesTheSoundDatabase(QStringLiteral("second@example.com")));
}

// A kill while the first start copies the previous folder: the next start removes the
// half-made copy.
TEST_F(FailedUpgradeRoad, AKillDuringTheTakeOverLeavesNothingTheNextStartKeeps) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    ASSERT_NO_FATAL_FAILURE(addManyFiles(30000));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leftovers().isEmpty() || !running(); }, 120000)) << output().toStdString();
    ASSERT_NO_FATAL_FAILURE(killApplication());
    ASSERT_FALSE(leftovers().isEmpty());
    ASSERT_FALSE(QFileInfo::exists(dataFolder()));

    m_output.clear();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_FALSE(display.window(QStringLiteral("Welcome to Tarvek"), [&] { return running(); }).isEmpty())
        << output().toStdString();
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(QFileInfo::exists(QDir(dataFolder()).filePath(QStringLiteral("Kept/29999.txt"))));
}

// The first start's copy of a large previous folder shows the progress window. A quit
// meanwhile, by the Quit command's keys or by a log-out, stops the copy: the
// application ends, the previous folder stays as it was, and the next start takes it
// over again, whole.
TEST_F(FailedUpgradeRoad, AQuitDuringTheTakeOverStopsItAndTheNextStartTakesOverAgain) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    ASSERT_NO_FATAL_FAILURE(addManyFiles(30000));
    const QStringList previous = contents(previousFolder());
    const QByteArray database = previous_version::fileBytes(previousDatabase());

    for (const bool byKeys : {true, false}) {
        SCOPED_TRACE(byKeys ? "Ctrl+Q" : "SIGTERM");
        m_output.clear();
        ASSERT_NO_FATAL_FAILURE(quitWhileTheTakeOverShowsItsProgress(byKeys));
        // Within seconds; the bound is for a machine far slower than any.
        ASSERT_EQ(exitStatus(120000), 0) << output().toStdString();
        EXPECT_FALSE(QFileInfo::exists(dataFolder()));
        EXPECT_EQ(contents(previousFolder()), previous);
        EXPECT_EQ(previous_version::fileBytes(previousDatabase()), database);
    }

    m_output.clear();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_FALSE(display.window(QStringLiteral("Welcome to Tarvek"), [&] { return running(); }).isEmpty())
        << output().toStdString();
    EXPECT_EQ(leftovers(), QStringList());
    // Every file of the previous folder, its database under the name the upgrade reads.
    const QStringList found = contents(dataFolder());
    const QSet<QString> copied(found.cbegin(), found.cend());
    QStringList missing;
    for (const QString& name : previous)
        if (!copied.contains(name == previous_version::kPreviousDatabaseName ? DataFolderUpgrade::kDatabaseFileName : name))
            missing << name;
    EXPECT_EQ(missing, QStringList());
}

// The same copy failing at its end (a named pipe cannot be copied): a log-out once the
// failure is told, while the copy is removed, closes the start-up alert, and the
// previous folder stays as it was.
TEST_F(FailedUpgradeRoad, ALogOutDuringAFailingTakeOverClosesItsAlert) {
    previous_version::makePreviousDataFolder(previousFolder(), 88, false, dir.path());
    ASSERT_NO_FATAL_FAILURE(addManyFiles(30000));
    ASSERT_TRUE(QDir().mkpath(previousFolder() + QStringLiteral("/zz")));  // copied last
    ASSERT_EQ(::mkfifo(QFile::encodeName(previousFolder() + QStringLiteral("/zz/pipe")).constData(), 0600), 0);
    const QStringList previous = contents(previousFolder());

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return output().contains(QStringLiteral("folder was not taken over")) || !running(); }, 300000))
        << output().toStdString();
    const pid_t pid = applicationPid();
    ASSERT_GT(pid, 0) << output().toStdString();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(exitStatus(120000), 1) << output().toStdString();
    EXPECT_TRUE(output().contains(QStringLiteral("An error occurred starting Tarvek"))) << output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataFolder()));
    EXPECT_EQ(contents(previousFolder()), previous);
}

// A second start while the folder is held shows that it is in use; a log-out then
// ends it as it ends the application.
TEST_F(FailedUpgradeRoad, TheInUseAlertEndsOnASignal) {
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_TRUE(QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    DataFolderLock held(dataFolder());
    platform::Error error;
    ASSERT_TRUE(held.tryLock(&error)) << error.debugString().toStdString();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return output().contains(QStringLiteral("is in use by")) || !running(); }, 120000))
        << output().toStdString();
    ASSERT_FALSE(display.window(QStringLiteral("Tarvek"), [&] { return running(); }).isEmpty()) << output().toStdString();
    const pid_t pid = applicationPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_GE(exitStatus(60000), 0) << "the alert ignored SIGTERM: " << output().toStdString();
}

}  // namespace failed_upgrade_road
