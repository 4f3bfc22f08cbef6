/*
 * Runs the take-over of an earlier version's data folder and preferences against a temporary tree
 * and compares what is on disk before and after. A test lays out the previous folder, lets the
 * upgrade run, then checks the new data folder, the taken-over settings and whatever else remains
 * in the support folder. Folders are compared as maps from relative path to mode and contents, so
 * an unwanted change to the previous folder shows up as a difference. Work that needs another
 * user, a process that has ended or protection from a crash runs in a forked child and reports
 * back through its exit status.
 */
#include "desktop/app/data_folder_upgrade.h"

#include "common/framework/utilities/files/file_utils.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// Everything under a folder, by relative path: kind, mode and contents, so
// that two snapshots differ whenever a byte or a file differs.
QMap<QString, QByteArray> snapshot(const QString& folder, const QString& prefix = QString()) {
    QMap<QString, QByteArray> all;
    // Hidden brings in names that begin with a dot, and System brings in pipes and dangling links,
    // which would otherwise be missing from the comparison. Leaving out "." and ".." keeps the
    // recursion from running in circles.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + "/" + name;
        const QString relative = prefix + name;
        struct stat st;
        // lstat looks at a link itself and not at its target, so a dangling link is still recorded
        // and a link to a folder is not followed out of the tree.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        const QByteArray mode = QByteArray::number(st.st_mode, 8);
        if (S_ISDIR(st.st_mode)) {
            // A folder's key ends in a slash, so an empty folder counts too and files() can tell
            // folders apart. A folder Reports with mode 0755 holding 1.txt with mode 0644 and the
            // text "r" gives "Reports/" with "40755" and "Reports/1.txt" with "100644:r".
            all.insert(relative + "/", mode);
            all.insert(snapshot(path, relative + "/"));
        } else if (S_ISREG(st.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            all.insert(relative, mode + ":" + file.readAll());
        } else {
            // Anything else is recorded by its mode alone. Opening a named pipe that nobody writes
            // to would block the test.
            all.insert(relative, mode);
        }
    }
    return all;
}

// Only the regular files' contents: what the upgraded folder must hold.
QMap<QString, QByteArray> files(const QString& folder) {
    QMap<QString, QByteArray> result;
    const auto all = snapshot(folder);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The mode is octal digits, so the first colon is the one that ends it, and colons in the
        // contents survive: "100644:a:b" gives "a:b".
        if (!it.key().endsWith('/')) result.insert(it.key(), it.value().mid(it.value().indexOf(':') + 1));
    }
    return result;
}

// Makes the missing parent folders, so a test can name a nested path directly. The file is closed,
// and so flushed, on return. A failed open is recorded as a failure but ends only this helper, not
// the test that called it.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void writePreferences(const QString& path, const QVariantMap& values) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(platform::writePropertyListToFile(values, path));
}

// Root ignores file modes, so what a read-only folder does to a person is seen
// only as somebody else: as root, the tree is given to "nobody" and the work runs
// in a child process that has become that user. Answers the work's exit status
// (0 for YES), or -1 when no such user can be had, with *why saying why.
constexpr uid_t kNobody = 65534;

int runAsOwnerWithoutOverride(const QString& tree, const std::function<bool()>& work, QString* why) {
    if (::geteuid() != 0) return work() ? 0 : 1;  // a user's modes already apply
    // The child must reach the tree: every folder above it must let others pass.
    for (QString folder = QFileInfo(tree).absolutePath(); folder != "/"; folder = QFileInfo(folder).absolutePath()) {
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
            *why = folder + " does not let another user pass";
            return -1;
        }
    }
    QStringList all{tree};
    // The list grows while it is walked: each real folder appends its entries, which are then
    // visited in turn. The walk goes by index because appending may move the list's storage, which
    // would break an iterator.
    for (int i = 0; i < all.size(); ++i) {
        // lchown changes a link itself and leaves its target alone; together with the link check
        // below, this keeps the change of owner inside the tree.
        if (::lchown(QFile::encodeName(all[i]).constData(), kNobody, kNobody) != 0) {
            *why = "cannot give " + all[i] + " to nobody";
            return -1;
        }
        if (QFileInfo(all[i]).isDir() && !QFileInfo(all[i]).isSymLink())
            for (const QString& name :
                 QDir(all[i]).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                all << all[i] + "/" + name;
    }
    // Output still in the buffers would be copied into the child by the fork and then printed
    // twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        *why = "fork failed";
        return -1;
    }
    if (child == 0) {
        // The order is needed: supplementary groups and the group go first, because after setuid
        // the process no longer has the right to change them. Exit status 3 is kept for a failure
        // here, so that it is not taken for a failure of the work.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        const bool ok = work();
        // _exit writes out no stdio buffers, so the work's messages must be flushed by hand. It
        // also skips the exit handlers inherited from the parent, and it keeps the child from
        // returning into the test and running the rest of it a second time.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // A child ended by a signal answers 2, which differs from success, from a failed work (1) and
    // from the failed change of user (3).
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    if (WEXITSTATUS(status) == 3) {
        *why = "the child could not become nobody";
        return -1;
    }
    return WEXITSTATUS(status);
}

// Gives each test a temporary folder of its own, removed with the fixture. The members are
// initialised in the order they are declared and each builds on earlier ones, so root must stay
// first and upgrade must come after locations and defaults.
class DataFolderUpgradeTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    DataFolderUpgrade::Locations locations{
        root.path() + "/support/Tarvek",
        root.path() + "/support/Tarvek 2/Tarvek 2.tarvek2data",
        root.path() + "/config/Tarvek 2/Tarvek 2.plist",
        root.path() + "/config/Tarvek 1/Tarvek 1.plist",
    };
    platform::UserDefaults defaults{root.path() + "/defaults"};
    DataFolderUpgrade upgrade{locations, defaults};
    QString dataFolder = locations.applicationSupportFolder + "/Data.tarvek";

    // An empty map still makes the folder itself. That is a case of its own: an empty previous
    // folder counts as found, while a missing one does not.
    void previous(const QMap<QString, QByteArray>& contents) {
        QDir().mkpath(locations.previousDataFolder);
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            write(locations.previousDataFolder + "/" + it.key(), it.value());
    }
    // Runs the upgrade and answers whether the previous version was found.
    bool migrate() {
        // Starts as true so that an answer of "not found" must have been written by the upgrade. A
        // failed upgrade is recorded here as a test failure, so tests that expect an error call
        // the upgrade directly.
        bool found = true;
        platform::Error error;
        EXPECT_TRUE(upgrade.migrateDataFolderIfNecessary(&found, &error)) << error.debugString().toStdString();
        return found;
    }
    // What the application support folder holds besides the data folder.
    QStringList leftovers() const {
        // Unfinished copies carry names that begin with a dot, so hidden entries must be listed or
        // they would go unnoticed.
        QStringList names = QDir(locations.applicationSupportFolder)
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll("Data.tarvek");
        return names;
    }
};

TEST_F(DataFolderUpgradeTest, NothingAnywhereMakesAnEmptyDataFolder) {
    EXPECT_EQ(upgrade.dataFolderPath(), dataFolder);
    EXPECT_TRUE(QFileInfo(locations.applicationSupportFolder).isDir());  // asking made it
    EXPECT_TRUE(upgrade.needsFolderMigration());
    EXPECT_TRUE(upgrade.pathToUpgradeFrom().isNull());
    EXPECT_TRUE(upgrade.oldPreferencesPath().isNull());

    // The upgrade itself succeeds here, as migrate() checks; false means only that there was no
    // previous version to take over.
    EXPECT_FALSE(migrate());
    EXPECT_FALSE(upgrade.tookOverPreviousFolder());
    EXPECT_TRUE(QFileInfo(dataFolder).isDir());
    EXPECT_TRUE(snapshot(dataFolder).isEmpty());
    EXPECT_TRUE(defaults.boolForKey("hasMigrated"));
    EXPECT_FALSE(upgrade.needsFolderMigration());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DataFolderUpgradeTest, PreviousFolderIsCopiedAndCleanedUp) {
    struct Case {
        const char* name;
        QMap<QString, QByteArray> before;
        QMap<QString, QByteArray> after;
    };
    // Each case gives the previous folder and the files expected after the upgrade. In the first,
    // the old Tarvek.sqlite is left out and Tarvek2.sqlite takes its name, so "Tarvek.sqlite" ends
    // up holding "new db"; the three other dropped lists go, and a file of the same name deeper
    // down stays. In the third, the old database goes together with its journal, which leaves no
    // files at all.
    const std::vector<Case> cases = {
        {"full folder",
         {{"Tarvek2.sqlite", "new db"},
          {"Tarvek.sqlite", "old db"},
          {"AppleIdentifierToProductNamesMap.plist", "a"},
          {"ConversionTable.plist", "c"},
          {"FailedBackups.plist", "f"},
          {"Settings.plist", "s"},
          {"Reports/2013/report.txt.gz", "r"},
          {"Reports/Tarvek.sqlite", "only directly in the folder"}},
         {{"Tarvek.sqlite", "new db"},
          {"Settings.plist", "s"},
          {"Reports/2013/report.txt.gz", "r"},
          {"Reports/Tarvek.sqlite", "only directly in the folder"}}},
        {"journals travel with their database",
         {{"Tarvek2.sqlite", "new db"},
          {"Tarvek2.sqlite-wal", "new wal"},
          {"Tarvek2.sqlite-shm", "new shm"},
          {"Tarvek.sqlite", "old db"},
          {"Tarvek.sqlite-wal", "old wal"},
          {"Tarvek.sqlite-journal", "old journal"}},
         {{"Tarvek.sqlite", "new db"}, {"Tarvek.sqlite-wal", "new wal"}, {"Tarvek.sqlite-shm", "new shm"}}},
        {"only the old database", {{"Tarvek.sqlite", "old"}, {"Tarvek.sqlite-wal", "old wal"}}, {}},
        {"empty folder", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the previous folder and the data folder lie under support, so this clears them
        // together. Removing the flag makes the check at the end of the loop prove that this very
        // case set it.
        QDir(root.path() + "/support").removeRecursively();
        defaults.remove("hasMigrated");
        previous(c.before);
        const auto before = snapshot(locations.previousDataFolder);

        EXPECT_TRUE(migrate());
        EXPECT_TRUE(upgrade.tookOverPreviousFolder());
        EXPECT_EQ(files(dataFolder), c.after);
        // The snapshot also holds modes and folders, so equality shows that the previous folder
        // was copied from and not moved or altered.
        EXPECT_EQ(snapshot(locations.previousDataFolder), before);
        EXPECT_TRUE(defaults.boolForKey("hasMigrated"));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    }
}

TEST_F(DataFolderUpgradeTest, ExistingDataFolderIsLeftAloneButThePreviousVersionIsStillReported) {
    previous({{"Tarvek2.sqlite", "previous"}});
    writePreferences(locations.previousPreferencesFile, {{"SelectedCurrency", "EUR"}});
    write(dataFolder + "/Tarvek.sqlite", "current");

    EXPECT_FALSE(upgrade.needsFolderMigration());
    EXPECT_EQ(upgrade.pathToUpgradeFrom(), locations.previousDataFolder);
    EXPECT_TRUE(migrate());
    // Used before this start: never given back after a failed upgrade.
    EXPECT_FALSE(upgrade.tookOverPreviousFolder());
    EXPECT_EQ(files(dataFolder), (QMap<QString, QByteArray>{{"Tarvek.sqlite", "current"}}));
    // The preferences file is there and readable, yet its currency is not taken over: with a data
    // folder already in use, the user's present settings stand.
    EXPECT_FALSE(defaults.value("SelectedCurrency").isValid());
    EXPECT_TRUE(defaults.boolForKey("hasMigrated"));
}

TEST_F(DataFolderUpgradeTest, PreferencesAreTakenOverFromTheNewestFileWithoutTheLeftOutKeys) {
    struct Case {
        const char* name;
        bool newer;
        bool older;
        QVariant expected;
    };
    // The expected currency shows which file won: EUR comes from the previous version's file, JPY
    // from the older one, and USD is the value set beforehand, which stays when neither file
    // exists.
    const std::vector<Case> cases = {
        {"both", true, true, "EUR"},
        {"only the previous version's", true, false, "EUR"},
        {"only the older versions'", false, true, "JPY"},
        {"none", false, false, "USD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // hasMigrated is not reset here, so from the second case on it is still set. The take-over
        // is expected all the same, which shows that it goes by the missing data folder and not by
        // the flag.
        QDir(root.path() + "/support").removeRecursively();
        QDir(root.path() + "/config").removeRecursively();
        previous({{"Tarvek2.sqlite", "db"}});
        defaults.setValue("SelectedCurrency", "USD");
        // A value of the user's own under a left-out key. The newer file holds true for the same
        // key, so finding "mine" afterwards shows that the key was passed over.
        defaults.setValue("SuccessfulApplicationStart", "mine");
        if (c.newer)
            writePreferences(locations.previousPreferencesFile, {{"SelectedCurrency", "EUR"},
                                                                 {"SuccessfulApplicationStart", true},
                                                                 {"NSWindow Frame TarvekWindowSize", "0 0 800 600"},
                                                                 {"ShowTotalSalesForProducts", true}});
        if (c.older) writePreferences(locations.olderPreferencesFile, {{"SelectedCurrency", "JPY"}});
        EXPECT_EQ(upgrade.oldPreferencesPath(), c.newer   ? locations.previousPreferencesFile
                                                : c.older ? locations.olderPreferencesFile
                                                          : QString());

        EXPECT_TRUE(migrate());
        EXPECT_EQ(defaults.value("SelectedCurrency"), c.expected);
        EXPECT_EQ(defaults.value("SuccessfulApplicationStart"), QVariant("mine"));
        EXPECT_FALSE(defaults.value("NSWindow Frame TarvekWindowSize").isValid());
        EXPECT_EQ(defaults.boolForKey("ShowTotalSalesForProducts"), c.newer);
        // The defaults outlive the case. Left in place, the true from a case with the newer file
        // would still be there in the next one, which may expect false.
        defaults.remove("ShowTotalSalesForProducts");
    }
}

TEST_F(DataFolderUpgradeTest, UnreadablePreferencesDoNotStopTheUpgrade) {
    previous({{"Tarvek2.sqlite", "db"}});
    write(locations.previousPreferencesFile, "not a property list");
    EXPECT_TRUE(migrate());
    EXPECT_EQ(files(dataFolder), (QMap<QString, QByteArray>{{"Tarvek.sqlite", "db"}}));
}

TEST_F(DataFolderUpgradeTest, FilesDeletedOnUpgradeAreJudgedByTheirLastComponent) {
    // The whole last component must match, with the same case. "/Tarvek.sqlite/x" is judged by "x"
    // and stays, and so does a name with something added, such as "Tarvek.sqlite-wal". The old
    // database's journals are therefore not covered by this function, although the upgrade leaves
    // them behind as well.
    const std::vector<std::pair<QString, bool>> cases = {
        {"/a/b/Tarvek.sqlite", true},
        {"AppleIdentifierToProductNamesMap.plist", true},
        {"/x/ConversionTable.plist", true},
        {"/x/FailedBackups.plist", true},
        {"/Tarvek.sqlite/x", false},
        {"/x/Tarvek2.sqlite", false},
        {"/x/Tarvek.sqlite-wal", false},
        {"/x/tarvek.sqlite", false},
        {"/x/FailedBackups.plist.bak", false},
        {"", false},
        {QString(), false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(DataFolderUpgrade::shouldDeleteFileOnUpgrade(path), expected) << path.toStdString();
    }
}

TEST_F(DataFolderUpgradeTest, SomethingElseWhereTheDataFolderShouldBeIsAnError) {
    struct Case {
        const char* name;
        bool withPrevious;
        bool link;
    };
    for (const Case c :
         {Case{"file", false, false}, Case{"file, previous version present", true, false}, Case{"dangling link", false, true}}) {
        SCOPED_TRACE(c.name);
        QDir(root.path() + "/support").removeRecursively();
        defaults.remove("hasMigrated");
        if (c.withPrevious) previous({{"Tarvek2.sqlite", "db"}});
        QDir().mkpath(locations.applicationSupportFolder);
        if (c.link) ASSERT_TRUE(QFile::link(root.path() + "/nowhere", dataFolder));
        else write(dataFolder, "a file");
        // Taken over the whole support folder, so it covers the obstacle, the previous folder and
        // anything the failed upgrade might have left beside them.
        const auto before = snapshot(root.path() + "/support");

        bool found = true;
        platform::Error error;
        EXPECT_FALSE(upgrade.migrateDataFolderIfNecessary(&found, &error));
        // Not found is the answer even in the case where a previous folder exists: after an error
        // the caller must not go on as if something had been taken over.
        EXPECT_FALSE(found);
        EXPECT_EQ(error.domain(), KXFileUtils::kErrorDomain);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_EQ(snapshot(root.path() + "/support"), before);
        // Making a file or folder through the dangling link would have created its target.
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/nowhere"));
    }
}

// A previous folder its owner may only read (a copy from a read-only share) is
// taken over by that owner, who is no root.
TEST_F(DataFolderUpgradeTest, AReadOnlyPreviousFolderBecomesADataFolderItsOwnerCanWrite) {
    previous({{"Tarvek2.sqlite", "db"}, {"Tarvek.sqlite", "old"}, {"Reports/2013/r.txt.gz", "r"}});
    // Everything read-only, as a previous folder on a read-only copy or share may be.
    for (const QString& path : {QString("Reports/2013/r.txt.gz"), QString("Tarvek2.sqlite"), QString("Tarvek.sqlite"),
                                QString("Reports/2013"), QString("Reports"), QString()})
        ASSERT_EQ(::chmod(QFile::encodeName(locations.previousDataFolder + "/" + path).constData(),
                          QFileInfo(locations.previousDataFolder + "/" + path).isDir() ? 0555 : 0444),
                  0);
    // Taken after the modes were changed, so the comparison at the end also notices if the upgrade
    // made the previous folder writable.
    const auto before = snapshot(locations.previousDataFolder);
    QDir().mkpath(locations.applicationSupportFolder);
    QString why;
    const int status = runAsOwnerWithoutOverride(
        root.path(),
        [&] {
            // The work builds its own defaults and upgrade and keeps its settings apart from the
            // fixture's. When it runs in a child, nothing it changes in memory reaches the test;
            // only the files and the exit status do.
            platform::UserDefaults ownDefaults(root.path() + "/own-defaults");
            DataFolderUpgrade own(locations, ownDefaults);
            bool found = false;
            platform::Error error;
            if (own.migrateDataFolderIfNecessary(&found, &error) && found) return true;
            // Printed to the error stream because a failure recorded by the test framework inside
            // a child would be lost with it.
            std::fprintf(stderr, "the upgrade failed: %s\n", qPrintable(error.debugString()));
            return false;
        },
        &why);
    if (status < 0) GTEST_SKIP() << "no user without the right to ignore modes: " << why.toStdString();
    ASSERT_EQ(status, 0) << "the upgrade as the folder's owner failed (its message is above)";
    EXPECT_EQ(files(dataFolder), (QMap<QString, QByteArray>{{"Tarvek.sqlite", "db"}, {"Reports/2013/r.txt.gz", "r"}}));
    // The data folder is checked by itself because snapshot() lists what is under a folder and not
    // the folder.
    struct stat top;
    ASSERT_EQ(::stat(QFile::encodeName(dataFolder).constData(), &top), 0);
    EXPECT_TRUE(top.st_mode & S_IWUSR);
    const auto after = snapshot(dataFolder);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // The mode is the part before the first colon, read as octal: "100644:r" gives 0100644, in
        // which the owner's write bit 0200 is set. A folder's entry has no colon, so it is read
        // whole.
        const int mode = it.value().split(':').first().toInt(nullptr, 8);
        EXPECT_TRUE(mode & S_IWUSR) << it.key().toStdString();
        EXPECT_TRUE(mode & S_IRUSR) << it.key().toStdString();
    }
    EXPECT_EQ(snapshot(locations.previousDataFolder), before);  // the previous folder keeps its modes
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

// The copy fails midway (a named pipe cannot be copied; the other files are
// copied first or after): no data folder, no partial copy, the previous folder
// exactly as it was, nothing taken over.
TEST_F(DataFolderUpgradeTest, FailedCopyLeavesEverythingAsItWas) {
    previous({{"Tarvek2.sqlite", "db"}, {"Tarvek.sqlite", "old"}, {"a/1.txt", "1"}, {"m/2.txt", "2"}, {"z/3.txt", "3"}});
    ASSERT_EQ(::mkfifo(QFile::encodeName(locations.previousDataFolder + "/m/pipe").constData(), 0600), 0);
    writePreferences(locations.previousPreferencesFile, {{"SelectedCurrency", "EUR"}});
    const auto before = snapshot(locations.previousDataFolder);

    bool found = true;
    platform::Error error;
    EXPECT_FALSE(upgrade.migrateDataFolderIfNecessary(&found, &error));
    EXPECT_FALSE(found);
    EXPECT_EQ(error.domain(), KXFileUtils::kErrorDomain);
    EXPECT_TRUE(error.localizedDescription().contains("Could not copy")) << error.debugString().toStdString();

    EXPECT_EQ(snapshot(locations.previousDataFolder), before);
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(dataFolder));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_FALSE(defaults.value("SelectedCurrency").isValid());
    // The flag must stay unset along with the settings, since nothing was taken over and the next
    // start has to try again.
    EXPECT_FALSE(defaults.value("hasMigrated").isValid());
    EXPECT_TRUE(upgrade.needsFolderMigration());  // the next start tries again

    // Once the cause is gone, the next start succeeds.
    ASSERT_TRUE(QFile::remove(locations.previousDataFolder + "/m/pipe"));
    EXPECT_TRUE(migrate());
    EXPECT_EQ(files(dataFolder).value("Tarvek.sqlite"), "db");
    EXPECT_EQ(defaults.value("SelectedCurrency"), QVariant("EUR"));
}

TEST_F(DataFolderUpgradeTest, SupportFolderThatCannotBeMadeIsAnError) {
    previous({{"Tarvek2.sqlite", "db"}});
    // A regular file where a parent folder is needed: nothing can be created beneath it, not even
    // by root, so the failure does not depend on who runs the test.
    write(root.path() + "/blocker", "a file");
    locations.applicationSupportFolder = root.path() + "/blocker/Tarvek";
    // Built after the location was changed and used in place of the fixture's own upgrade, which
    // was made with the earlier one.
    DataFolderUpgrade blocked(locations, defaults);
    const auto before = snapshot(locations.previousDataFolder);

    platform::Error error;
    EXPECT_FALSE(blocked.migrateDataFolderIfNecessary(nullptr, &error));
    EXPECT_EQ(error.domain(), KXFileUtils::kErrorDomain);
    EXPECT_EQ(snapshot(locations.previousDataFolder), before);
    EXPECT_TRUE(QFileInfo(root.path() + "/blocker").isFile());
    EXPECT_FALSE(blocked.migrateDataFolderIfNecessary(nullptr, nullptr));  // no error wanted: no crash
}

// The start time the kernel gives a process: field 22 of its stat line.
QString startTimeOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return QString();
    const QByteArray line = stat.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces and
    // parentheses, so counting starts after the last closing one. What follows begins with field 3
    // at index 0, which puts field 22 at index 19. A line that is too short gives an empty string.
    return QString::fromLatin1(line.mid(line.lastIndexOf(')') + 1).simplified().split(' ').value(19));
}

TEST_F(DataFolderUpgradeTest, WhatStoppedStartsLeftBesideTheDataFolderIsSweptButNotWhatARunningOneMakes) {
    // Yields the id of a process that is certain to have ended: the child exits at once, and
    // waiting for it also removes its entry, which would otherwise linger as a zombie.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const QString self = QString::number(::getpid());
    ASSERT_FALSE(startTimeOf(::getpid()).isEmpty());
    // The names carry a process id, then a start time, then a random part. An entry is stale when
    // no process has that id, or when the process that has it started at another time: the third
    // name holds this test's own id, but with start time 1.
    const QStringList stale = {
        ".Data.tarvek.upgrade-" + QString::number(gone) + "-4242-Ab12Cd",  // a copy killed half way
        ".Data.tarvek.aside-" + QString::number(gone) + "-4242-Ef34Gh",  // a give-back killed half way
        ".Data.tarvek.upgrade-" + self + "-1-Ij56Kl",  // its id since given to another process
    };
    const QStringList kept = {
        ".Data.tarvek.upgrade-" + self + "-" + startTimeOf(::getpid()) + "-Mn78Op",  // a start that runs
        ".Data.tarvek.upgrade-" + self + "-0-Qr90St",  // one that could not read its start time
        ".Data.tarvek.notes",  // names no process
    };
    for (const QString& name : stale + kept)
        write(locations.applicationSupportFolder + "/" + name + "/Data.tarvek/Reports/1.txt", "r");
    // A read-only copy goes too.
    ASSERT_EQ(::chmod(QFile::encodeName(locations.applicationSupportFolder + "/" + stale[0] + "/Data.tarvek/Reports").constData(),
                      0500),
              0);
    previous({{"Tarvek2.sqlite", "db"}});

    EXPECT_TRUE(migrate());
    // What is kept stays even though the upgrade succeeds and sweeps the others. Both lists are
    // sorted, so only the names count.
    QStringList expected = kept, left = leftovers();
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(files(dataFolder).value("Tarvek.sqlite"), "db");
}

// Runs the work in a child process, so that a crash or an exit ends only the child:
// its exit status, or 128 + the signal that ended it.
int statusOfChild(const std::function<bool()>& work) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const bool ok = work();
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // A child killed by a signal gives a number above 128, for example 139 for a segmentation
    // fault (signal 11), which cannot be mistaken for the 0 or 1 of the work.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A quit during the take-over stops it: the previous folder and the preferences as
// they were, no data folder, and what was copied left to the next start, which sweeps
// it and takes the folder over again.
TEST_F(DataFolderUpgradeTest, AStoppedTakeOverLeavesItAllToTheNextStart) {
    previous({{"Tarvek2.sqlite", "db"}, {"Reports/1.txt", "1"}, {"Reports/2.txt", "2"}});
    writePreferences(locations.previousPreferencesFile, {{"SelectedCurrency", "EUR"}});
    const auto before = snapshot(locations.previousDataFolder);

    // A process of its own: what a stopped start leaves is swept once it is gone.
    EXPECT_EQ(statusOfChild([&] {
                  // The stop reaches only the child's copy of the upgrade. The parent's object was
                  // not stopped, so it can play the next start further down.
                  upgrade.stop();
                  platform::Error error;
                  bool found = true;
                  return !upgrade.migrateDataFolderIfNecessary(&found, &error) && KXFileUtils::isStopped(error) && !found &&
                         !upgrade.tookOverPreviousFolder();
              }),
              0);
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(dataFolder));
    EXPECT_EQ(snapshot(locations.previousDataFolder), before);
    EXPECT_FALSE(defaults.value("hasMigrated").isValid());
    EXPECT_FALSE(defaults.value("SelectedCurrency").isValid());
    // The one entry left is the child's partial copy. It is named after a process that has ended
    // by now, which is what allows the next start to sweep it.
    ASSERT_EQ(leftovers().size(), 1);
    EXPECT_TRUE(leftovers().first().startsWith(".Data.tarvek.upgrade-"));

    EXPECT_TRUE(migrate());
    EXPECT_TRUE(upgrade.tookOverPreviousFolder());
    EXPECT_EQ(files(dataFolder),
              (QMap<QString, QByteArray>{{"Tarvek.sqlite", "db"}, {"Reports/1.txt", "1"}, {"Reports/2.txt", "2"}}));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_EQ(defaults.value("SelectedCurrency"), QVariant("EUR"));
}

// The take-over copies on a worker thread, whose stack is smaller than the main
// thread's: a previous folder nested deep is copied whole there.
TEST_F(DataFolderUpgradeTest, ADeepPreviousFolderIsTakenOverOnAThreadWithASmallStack) {
    QString deepest = "Reports";
    for (int level = 0; level < 200; ++level) deepest += "/d";
    previous({{"Tarvek2.sqlite", "db"}, {deepest + "/report.txt", "deep"}});

    // Run in a child because a stack overflow would kill the whole process; here it becomes a
    // status other than 0 and the remaining tests still run.
    EXPECT_EQ(statusOfChild([&] {
                  pthread_attr_t attributes;
                  pthread_attr_init(&attributes);
                  // 2 << 20 is 2,097,152 bytes, or 2 MiB. Copying 200 nested folders must fit into
                  // that, so a copy that recurses with large stack frames would fail here.
                  pthread_attr_setstacksize(&attributes, 2 << 20);
                  pthread_t thread;
                  // Static, because pthread_create takes a plain function pointer: the lambda may
                  // capture nothing, yet it can still write to a static variable. The value is
                  // read only after the join.
                  static bool taken;
                  taken = false;
                  const auto run = [](void* argument) -> void* {
                      auto* upgrade = static_cast<DataFolderUpgrade*>(argument);
                      platform::Error error;
                      taken = upgrade->migrateDataFolderIfNecessary(nullptr, &error);
                      return nullptr;
                  };
                  if (pthread_create(&thread, &attributes, run, &upgrade) != 0) return false;
                  pthread_join(thread, nullptr);
                  return taken;
              }),
              0);
    EXPECT_EQ(files(dataFolder).value(deepest + "/report.txt"), "deep");
}

TEST_F(DataFolderUpgradeTest, AGiveBackTakesTheWholeFolderAndLeavesNothingBesideIt) {
    previous({{"Tarvek2.sqlite", "db"}, {"Reports/1.txt", "r"}});
    ASSERT_TRUE(migrate());
    write(dataFolder + "/Tarvek.storedata", "store");
    // Without the write bit, a user other than root cannot remove the entries of this folder, so
    // giving back has to deal with modes as well as with contents.
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder + "/Reports").constData(), 0500), 0);
    const auto previousBefore = snapshot(locations.previousDataFolder);

    platform::Error error;
    EXPECT_TRUE(DataFolderUpgrade::giveBackDataFolder(locations, &error)) << error.debugString().toStdString();
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(dataFolder));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_EQ(snapshot(locations.previousDataFolder), previousBefore);

    // Without the previous folder the data folder is all there is: it stays.
    ASSERT_TRUE(migrate());
    ASSERT_TRUE(QDir(locations.previousDataFolder).removeRecursively());
    // Having nothing to go back to is not an error: the answer is true and the folder is left as
    // it is.
    EXPECT_TRUE(DataFolderUpgrade::giveBackDataFolder(locations, &error));
    EXPECT_EQ(files(dataFolder).value("Tarvek.sqlite"), "db");
}

TEST_F(DataFolderUpgradeTest, ThePreviousDatabaseIsTakenAfreshWithItsJournalsOrLeftWhenThereIsNone) {
    previous({{"Tarvek2.sqlite", "sound"}, {"Tarvek2.sqlite-wal", "sound wal"}});
    // The damaged database has a -shm file for which the previous folder has no counterpart. It
    // must go as well, since a journal file from another database does not belong beside the fresh
    // copy. The store file is no part of the database and stays.
    write(dataFolder + "/Tarvek.sqlite", "damaged");
    write(dataFolder + "/Tarvek.sqlite-shm", "stale shm");
    write(dataFolder + "/Tarvek.storedata", "store");
    platform::Error error;
    EXPECT_TRUE(DataFolderUpgrade::copyPreviousDatabase(locations.previousDataFolder, dataFolder, &error))
        << error.debugString().toStdString();
    EXPECT_EQ(files(dataFolder),
              (QMap<QString, QByteArray>{
                  {"Tarvek.sqlite", "sound"}, {"Tarvek.sqlite-wal", "sound wal"}, {"Tarvek.storedata", "store"}}));

    // Only the database is removed and its journal stays behind. Without the database there is
    // nothing to take, so the call succeeds and the copy from before is kept.
    ASSERT_TRUE(QFile::remove(locations.previousDataFolder + "/Tarvek2.sqlite"));
    EXPECT_TRUE(DataFolderUpgrade::copyPreviousDatabase(locations.previousDataFolder, dataFolder, &error));
    EXPECT_EQ(files(dataFolder).value("Tarvek.sqlite"), "sound");
}

TEST_F(DataFolderUpgradeTest, StandardLocationsAreUnderTheUsersFolders) {
    const auto standard = DataFolderUpgrade::Locations::standard();
    const QString support = KXFileUtils::applicationSupportDirectory();
    EXPECT_EQ(standard.applicationSupportFolder, support + "/Tarvek");
    EXPECT_EQ(standard.previousDataFolder, support + "/Tarvek 2/Tarvek 2.tarvek2data");
    // Only the endings are compared for the preference files, because the folder above them is not
    // the application support folder used for the two paths before.
    EXPECT_TRUE(standard.previousPreferencesFile.endsWith("/Tarvek 2/Tarvek 2.plist"));
    EXPECT_TRUE(standard.olderPreferencesFile.endsWith("/Tarvek 1/Tarvek 1.plist"));
}

}  // namespace
