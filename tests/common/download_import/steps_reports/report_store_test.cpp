// The report files beside the object store: where they go, that names from outside
// cannot lead anywhere else, that a write that fails is never taken for a stored
// report, and the backup copies with their retry list.

#include "common/download_import/steps_reports/report_store.h"

#include "common/framework/utilities/files/file_utils.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/foundation/file_writer.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "support/import_test_support.h"

#include <QDir>
#include <QScopeGuard>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using import_test::on;

// An account's reports lie in a folder named by its UUID, so these two values are also the folder
// names that the path checks below expect.
const QString kUUID = QStringLiteral("6F1C2B7A-93D4-4E55-8A0B-1C2D3E4F5A6B");
const QString kOtherUUID = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

// Gives each test a store in the folder "data" and one account with a well-formed UUID. Backup
// folders are put beside "data", not in it, so a test can tell a stored report from its backup
// copy by the path alone.
class ReportStoreTest : public import_test::ModelStore {
protected:
    void SetUp() override {
        // Runs before anything here uses dir or root, which come from the base class.
        ModelStore::SetUp();
        // One level below the temporary folder, so that a path climbing out of the store by a step
        // still lands where allFiles looks.
        base = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(base);
        store = std::make_unique<ReportStore>(base);
        account = makeAccount(QStringLiteral("Main Account"), kUUID);
    }
    void TearDown() override {
        // The standard defaults are shared by the whole process. Without this, a backup switch
        // left on by one test would make the next one write copies.
        auto& defaults = platform::UserDefaults::standard();
        defaults.remove(ReportStore::kBackupReportsOnImportKey);
        defaults.remove(ReportStore::kBackupReportsOnImportPathKey);
        ModelStore::TearDown();
    }

    std::shared_ptr<TVKConnectAccount> makeAccount(const QString& name, const QString& uuid) {
        return on(root, [&] {
            // The owner is made by the first call and found again by later ones, so all accounts
            // of a test hang on the same owner in the context.
            auto owner = TVKTarvekAccount::sharedAccountForContext(root);
            if (!owner) {
                owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
                owner->setActive(true);
            }
            auto a = tvk_insertIntoContext<TVKConnectAccount>(root);
            a->setName(name);
            a->setUuid(uuid);
            a->setTarvekAccount(owner);
            return a;
        });
    }
    // Writes to the standard defaults, which a store reads when it is built without defaults of
    // its own, like the one in SetUp.
    void backupsOn(const QString& path) {
        auto& defaults = platform::UserDefaults::standard();
        defaults.setValue(ReportStore::kBackupReportsOnImportKey, true);
        defaults.setValue(ReportStore::kBackupReportsOnImportPathKey, path);
    }
    // A null account stands for the fixture's main account. The result is the store's own, so a
    // caller can check for refusal as well as success.
    bool add(const QString& text, const QString& name, bool backup = false,
             const std::shared_ptr<TVKConnectAccount>& a = nullptr) {
        return on(root, [&] { return store->addReport(text, name, a ? a : account, backup); });
    }
    // Every file under the temporary folder, relative to it.
    QStringList allFiles() const {
        // Hidden files are listed too, so a forgotten staging file shows up. The object store's
        // own files are dropped by their common prefix, and the rest is sorted because a directory
        // walk has no fixed order.
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(dir.path()).relativeFilePath(it.next());
        files.removeIf([](const QString& f) { return f.startsWith(QStringLiteral("Tarvek.storedata")); });
        files.sort();
        return files;
    }
    // A file that cannot be opened gives a null string, which Qt compares as equal to an empty
    // one. The tests therefore store text that is not empty, or a missing file would pass for a
    // match.
    static QString read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString base;
    std::unique_ptr<ReportStore> store;
    std::shared_ptr<TVKConnectAccount> account;
};

TEST_F(ReportStoreTest, StoredNamesStayInsideTheAccountFolder) {
    // Slashes become underscores, and so does each dot at the start; ".txt" is added unless a
    // known suffix is there. Thus "../../escape" becomes ".._.._escape", then "___.._escape", then
    // "___.._escape.txt". The inner dots may stay, because without slashes they are ordinary
    // letters of one file name.
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"S_D_1_20120101.txt.gz", "S_D_1_20120101.txt.gz"}, {"report", "report.txt"}, {"../../escape", "___.._escape.txt"},
        {"/tmp/absolute.txt", "_tmp_absolute.txt"},         {"..", "__.txt"},         {"", "_.txt"},
    };
    for (const auto& c : cases) {
        const QString given = QString::fromUtf8(c.given);
        SCOPED_TRACE(c.given);
        EXPECT_EQ(ReportStore::storedFileName(given), QString::fromUtf8(c.stored));
        // The raw name goes in, not the stored one: addReport and pathForName must each apply the
        // same mapping, or a report would be written to one place and looked for in another.
        ASSERT_TRUE(add(QStringLiteral("text of ") + given, given));
        const QString path = on(root, [&] { return store->pathForName(given, account); });
        EXPECT_EQ(QFileInfo(path).absolutePath(), base + QStringLiteral("/Reports/") + kUUID);
        EXPECT_EQ(read(path), QStringLiteral("text of ") + given);
    }
    // Looks at the whole temporary folder after all the cases, so a file written outside the
    // account folder is noticed even if the right one exists as well.
    for (const QString& file : allFiles())
        EXPECT_TRUE(file.startsWith(QStringLiteral("data/Reports/") + kUUID + u'/')) << file.toStdString();
}

// A name too long for a file is shortened to one that fits, the same every time,
// keeping its start (kind, vendor, first date) and its end (last date, suffix).
TEST_F(ReportStoreTest, ANameTooLongForAFileIsShortenedToOneThatFits) {
    // Each é takes two bytes in UTF-8, so this part alone is 800 bytes. The limit of 255 is in
    // bytes, and a check that counted letters would let names through that the file system
    // refuses.
    const QString middle = QString(400, u'é');
    const QString first = "S_M_80012345_" + middle + "a_20120101_20120131.txt";
    const QString second = "S_M_80012345_" + middle + "b_20120101_20120131.txt";
    const QString stored = ReportStore::storedFileName(first);
    EXPECT_LE(stored.toUtf8().size(), 255);
    EXPECT_TRUE(stored.startsWith("S_M_80012345_")) << stored.toStdString();
    EXPECT_TRUE(stored.endsWith("_20120101_20120131.txt")) << stored.toStdString();
    EXPECT_EQ(ReportStore::storedFileName(first), stored);
    // The two names differ by one letter in the middle, in the part that shortening removes. The
    // stored names must still differ, or the second report would overwrite the first.
    EXPECT_NE(ReportStore::storedFileName(second), stored);
    ASSERT_TRUE(add(QStringLiteral("first"), first));
    ASSERT_TRUE(add(QStringLiteral("second"), second));
    // Reading back takes the long names again, which works only because shortening gives the same
    // result each time.
    on(root, [&] {
        EXPECT_EQ(store->reportContentsForFileName(first, account), QStringLiteral("first"));
        EXPECT_EQ(store->reportContentsForFileName(second, account), QStringLiteral("second"));
    });
    // A name that fits is kept as it is.
    const QString fits = "S_D_80012345_" + QString(200, u'x') + ".txt";
    // This name has 13 + 200 + 4 = 217 bytes, below the limit, so nothing may be altered.
    EXPECT_EQ(ReportStore::storedFileName(fits), fits);
}

TEST_F(ReportStoreTest, StoringAgainReplacesAndReadsBack) {
    ASSERT_TRUE(add(QStringLiteral("first"), QStringLiteral("S_D_1_20120101.txt")));
    // The accented letter and the tick show that the text survives the trip to disk and back in an
    // encoding that holds them.
    ASSERT_TRUE(add(QStringLiteral("sécond ✓"), QStringLiteral("S_D_1_20120101.txt")));
    auto other = makeAccount(QStringLiteral("Other"), kOtherUUID);
    ASSERT_TRUE(add(QStringLiteral("other"), QStringLiteral("O_1"), false, other));
    on(root, [&] {
        EXPECT_EQ(store->reportContentsForFileName(QStringLiteral("S_D_1_20120101.txt"), account), QStringLiteral("sécond ✓"));
        EXPECT_TRUE(store->hasReportWithFileName(QStringLiteral("S_D_1_20120101.txt"), account));
        EXPECT_FALSE(store->hasReportWithFileName(QStringLiteral("missing"), account));
        // A report that is not there gives a null string, so a caller can tell it from a stored
        // report that is empty.
        EXPECT_TRUE(store->reportContentsForFileName(QStringLiteral("missing"), account).isNull());
        // Storing under the same name replaced the file: two adds, one name in the list.
        EXPECT_EQ(store->reportFileNamesForAccount(account).size(), 1);
        QStringList all = store->reportFileNamesFromContext(root);
        // The order of the folders is not part of the contract, so the list is sorted before it is
        // compared.
        all.sort();
        EXPECT_EQ(
            all, (QStringList{base + "/Reports/" + kOtherUUID + "/O_1.txt", base + "/Reports/" + kUUID + "/S_D_1_20120101.txt"}));
        EXPECT_TRUE(store->hasReportsWithContext(root));
        EXPECT_TRUE(store->removeReportsForAccount(other));
        EXPECT_FALSE(store->hasReportsForAccount(other));
    });
}

TEST_F(ReportStoreTest, AnAccountWithoutAUUIDHasNoFolders) {
    // A path that climbs, an absolute path and no UUID at all. As the UUID becomes a folder name,
    // each must be refused before a path is built from it.
    for (const QString& uuid : {QStringLiteral("../../elsewhere"), QStringLiteral("/tmp"), QString()}) {
        SCOPED_TRACE(uuid.toStdString());
        auto bad = makeAccount(QStringLiteral("Bad"), uuid);
        EXPECT_FALSE(add(QStringLiteral("text"), QStringLiteral("report"), true, bad));
        on(root, [&] {
            EXPECT_TRUE(store->pathForName(QStringLiteral("report"), bad).isNull());
            // A refused bad report must keep a null full path, because that path is how a caller
            // learns where the text was put.
            BadReport report(QStringLiteral("Sales"), QStringLiteral("text"), QStringLiteral("report"));
            EXPECT_FALSE(store->addBadReport(report, bad));
            EXPECT_TRUE(report.fullPath().isNull());
            EXPECT_TRUE(store->reportFileNamesForAccountWithFileSystemPathComponent(uuid).isEmpty());
        });
        // The target UUID of a move is checked as well, since it names the folder that the files
        // would go to.
        EXPECT_FALSE(store->moveReportsFromAccountWithUUID(kUUID, uuid));
    }
    // The climbing UUID would lead to "elsewhere" directly in the temporary folder, which allFiles
    // covers, so an empty list also rules out a file written there.
    EXPECT_TRUE(allFiles().isEmpty()) << allFiles().join(u',').toStdString();
    EXPECT_EQ(QDir(base + "/Reports").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
}

TEST_F(ReportStoreTest, AFileThatCannotBeWrittenIsNotStored) {
    // A folder where the file should go: the write cannot replace it.
    const QString target = on(root, [&] { return store->pathForName(QStringLiteral("blocked"), account); });
    ASSERT_TRUE(QDir().mkpath(target));
    EXPECT_FALSE(add(QStringLiteral("text"), QStringLiteral("blocked"), true));
    // The failed write must leave what stood in the way as it was.
    EXPECT_TRUE(QFileInfo(target).isDir());
    on(root, [&] {
        BadReport report(QString(), QStringLiteral("text"), QStringLiteral("blocked"));
        // Blocks the bad report the same way, with a folder at the very path that the store will
        // choose. The full path then has to stay null, as it is set only for a file that was
        // written.
        ASSERT_TRUE(QDir().mkpath(store->pathForBadReport(report, account)));
        EXPECT_FALSE(store->addBadReport(report, account));
        EXPECT_TRUE(report.fullPath().isNull());
    });
    EXPECT_TRUE(store->failedBackups().isEmpty());
}

TEST_F(ReportStoreTest, BadReportsAreKeptPerAccountAndRemoved) {
    on(root, [&] {
        // The name passes through the same mapping as a stored report: "../S_D_1" becomes
        // "___S_D_1.txt", so it stays in the account's own folder.
        BadReport report(QStringLiteral("Sales"), QStringLiteral("bad text"), QStringLiteral("../S_D_1"), account->objectId());
        ASSERT_TRUE(store->addBadReport(report, account));
        EXPECT_EQ(report.fullPath(), base + "/Bad Reports/" + kUUID + "/___S_D_1.txt");
        EXPECT_EQ(read(report.fullPath()), QStringLiteral("bad text"));
        // The list is rebuilt from the files on disk. The type therefore comes back as "File" and
        // not as the "Sales" given above, and the name is the stored one.
        const QList<BadReport> listed = store->badReportsForAccount(account);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].type(), QStringLiteral("File"));
        EXPECT_EQ(listed[0].name(), QStringLiteral("___S_D_1.txt"));
        EXPECT_EQ(listed[0].contents(), QStringLiteral("bad text"));
        EXPECT_EQ(listed[0].accountId(), account->objectId());
        EXPECT_TRUE(store->removeBadReport(report, account));
        EXPECT_FALSE(QFileInfo::exists(report.fullPath()));
        EXPECT_TRUE(store->badReportsForAccount(account).isEmpty());
    });
}

TEST_F(ReportStoreTest, MovingReportsBetweenAccounts) {
    ASSERT_TRUE(add(QStringLiteral("a"), QStringLiteral("A")));
    ASSERT_TRUE(add(QStringLiteral("b"), QStringLiteral("B")));
    // Moving works on folders named by UUID, so the target needs no account in the context; none
    // with kOtherUUID has been made here.
    EXPECT_TRUE(store->moveReportsFromAccountWithUUID(kUUID, kOtherUUID));
    EXPECT_TRUE(store->reportFileNamesForAccountWithFileSystemPathComponent(kUUID).isEmpty());
    EXPECT_EQ(store->reportFileNamesForAccountWithFileSystemPathComponent(kOtherUUID).size(), 2);
    EXPECT_EQ(read(base + "/Reports/" + kOtherUUID + "/B.txt"), QStringLiteral("b"));
}

TEST_F(ReportStoreTest, StagingFilesLeftByACrashAreNoStoredReports) {
    const QString backups = dir.filePath(QStringLiteral("backups"));
    backupsOn(backups);
    ASSERT_TRUE(add(QStringLiteral("stored"), QStringLiteral("S_D_1_20120101.txt")));
    const QString folder = base + "/Reports/" + kUUID;
    // Staging files of this version and of earlier ones, cut short by a crash.
    for (const char* name : {".kxstage-Ab12Cd", ".S_D_1_20120102.txt.x7Yq2Z"})
        ASSERT_TRUE(KXFileUtils::createFileAtPath(folder + u'/' + QLatin1String(name), QStringLiteral("half")));
    // The one path that each listing below must give. Comparing whole lists catches a staging file
    // that slips in as well as a report that is left out.
    const QStringList stored{folder + QStringLiteral("/S_D_1_20120101.txt")};
    on(root, [&] {
        EXPECT_EQ(store->reportFileNamesForAccount(account), stored);
        EXPECT_EQ(store->reportFileNamesForAccountWithFileSystemPathComponent(kUUID), stored);
        EXPECT_EQ(store->reportFileNamesFromContext(root), stored);
        EXPECT_TRUE(store->backupAllReportsWithContext(root));
    });
    // Hidden files are included in this listing, otherwise a staging file copied to the backup
    // would go unnoticed.
    EXPECT_EQ(QDir(backups + QStringLiteral("/Main Account")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("S_D_1_20120101.txt")});
    // Not moved with the reports either; an account holding only such files holds no reports.
    EXPECT_TRUE(store->moveReportsFromAccountWithUUID(kUUID, kOtherUUID));
    EXPECT_TRUE(store->reportFileNamesForAccountWithFileSystemPathComponent(kUUID).isEmpty());
    EXPECT_EQ(store->reportFileNamesForAccountWithFileSystemPathComponent(kOtherUUID).size(), 1);
    on(root, [&] { EXPECT_FALSE(store->hasReportsForAccount(account)); });
}

TEST_F(ReportStoreTest, BackupsOffMakeNothing) {
    const QString folder = dir.filePath(QStringLiteral("backups"));
    backupsOn(folder);
    // The folder stays set while the switch is off, and the add below asks for a backup. The
    // switch must win, leaving neither a copy nor an entry in the retry list.
    platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportKey, false);
    ASSERT_TRUE(add(QStringLiteral("text"), QStringLiteral("report"), true));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(store->failedBackupPath()));
    EXPECT_TRUE(store->backupPath().isNull());
    // Registered defaults: off, on the desktop.
    platform::UserDefaults::standard().remove(ReportStore::kBackupReportsOnImportKey);
    platform::UserDefaults::standard().remove(ReportStore::kBackupReportsOnImportPathKey);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(ReportStore::kBackupReportsOnImportPathKey),
              QStringLiteral("~/Desktop"));
    EXPECT_TRUE(store->backupPath().isNull());
}

TEST_F(ReportStoreTest, BackupPathExpandsHomeAndRefusesRelativeFolders) {
    // The tilde is expanded by the store, as the file system does not know it. A relative folder
    // would depend on the current directory, so it gives a null path, as does an empty one.
    backupsOn(QStringLiteral("~/Backups"));
    EXPECT_EQ(store->backupPath(), QDir::homePath() + QStringLiteral("/Backups"));
    backupsOn(QStringLiteral("relative/folder"));
    EXPECT_TRUE(store->backupPath().isNull());
    backupsOn(QString());
    EXPECT_TRUE(store->backupPath().isNull());
}

// A document's store reads the switch and the folder from the document's defaults,
// where the preferences write them, never from the standard ones.
TEST_F(ReportStoreTest, TheBackupSwitchAndFolderAreReadFromTheDefaultsTheStoreWasGiven) {
    platform::UserDefaults own(dir.filePath(QStringLiteral("own.plist")));
    backupsOn(dir.filePath(QStringLiteral("standard")));
    // This store gets its own defaults, while the standard ones already have the switch on. The
    // null path below shows that a setting missing from its own defaults is not filled in from the
    // standard ones.
    const ReportStore documents(store->basePath(), &own);
    EXPECT_TRUE(documents.backupPath().isNull());
    own.setValue(ReportStore::kBackupReportsOnImportKey, true);
    EXPECT_EQ(documents.backupPath(), QDir::homePath() + QStringLiteral("/Desktop"));  // the folder by default
    own.setValue(ReportStore::kBackupReportsOnImportPathKey, dir.filePath(QStringLiteral("own")));
    EXPECT_EQ(documents.backupPath(), dir.filePath(QStringLiteral("own")));
    // Turning the standard switch off must not reach a store with its own defaults, just as
    // turning it on did not.
    platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportKey, false);
    EXPECT_EQ(documents.backupPath(), dir.filePath(QStringLiteral("own")));
}

TEST_F(ReportStoreTest, FailedBackupsAreRecordedAndRetried) {
    // A file where the backup folder should be: it cannot be created.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(KXFileUtils::createFileAtPath(blocker, QStringLiteral("x")));
    // A folder below a plain file can never be made, so every copy fails for as long as the
    // blocker is there.
    const QString folder = blocker + QStringLiteral("/backups");
    backupsOn(folder);
    ASSERT_TRUE(add(QStringLiteral("one"), QStringLiteral("S_1.txt"), true));  // stored all the same
    ASSERT_TRUE(add(QStringLiteral("two"), QStringLiteral("S_2.txt"), true));
    ASSERT_TRUE(add(QStringLiteral("free"), QStringLiteral("S_3.txt"), false));  // not to be backed up
    const QList<QVariantMap> failed = store->failedBackups();
    ASSERT_EQ(failed.size(), 2);
    // Entries keep the order in which the copies failed. Each holds the stored file's path and the
    // account name, enough to repeat the copy without the account object.
    EXPECT_EQ(failed[0].value(ReportStore::kFailedBackupPathKey).toString(), base + "/Reports/" + kUUID + "/S_1.txt");
    EXPECT_EQ(failed[0].value(ReportStore::kFailedBackupAccountKey).toString(), QStringLiteral("Main Account"));

    // True does not mean that the copies were made: both fail again here and stay listed. What is
    // still open has to be read from failedBackups.
    EXPECT_TRUE(store->retryFailedBackups());
    EXPECT_EQ(store->failedBackups().size(), 2);

    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(store->retryFailedBackups());
    EXPECT_TRUE(store->failedBackups().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(store->failedBackupPath()));  // written back empty
    EXPECT_EQ(read(folder + "/Main Account/S_1.txt"), QStringLiteral("one"));
    EXPECT_EQ(read(folder + "/Main Account/S_2.txt"), QStringLiteral("two"));
    // This report was added without asking for a backup, so it was never listed and the retry must
    // not pick it up.
    EXPECT_FALSE(QFileInfo::exists(folder + "/Main Account/S_3.txt"));
}

// A backup copy the disk has no room for is no copy at all: nothing short is left in
// the backup folder, it waits in the retry list, and the retry says why.
TEST_F(ReportStoreTest, ABackupTheDiskHasNoRoomForIsLeftOutWholeAndRetried) {
    const QString folder = dir.filePath(QStringLiteral("backups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    backupsOn(folder);
    // The text needs 3000 bytes and the folder is given room for 1000, so the copy would be cut
    // off partway if it were written straight to its place.
    const QString text(3000, u'x');
    platform::setFolderRoomForTesting(folder, 1000);
    // Lifts the limit even when an ASSERT leaves the test early; otherwise it would outlive the
    // test.
    auto lift = qScopeGuard([&] { platform::setFolderRoomForTesting(folder, -1); });
    ASSERT_TRUE(add(text, QStringLiteral("S_1.txt"), true));  // the stored report is whole
    EXPECT_EQ(read(base + "/Reports/" + kUUID + "/S_1.txt"), text);
    QStringList left;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) left << it.next();
    EXPECT_EQ(left, QStringList());
    ASSERT_EQ(store->failedBackups().size(), 1);

    platform::Error error;
    // Returns true with the disk still full, so the error argument is what carries the reason for
    // the failure.
    EXPECT_TRUE(store->retryFailedBackups(&error));
    EXPECT_TRUE(platform::isDiskFull(error)) << error.debugString().toStdString();
    EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("The disk is full: ")))
        << error.debugString().toStdString();
    EXPECT_EQ(store->failedBackups().size(), 1);

    // The limit has to go before the next retry and not at the end of the test, so it is lifted by
    // hand and the guard is dismissed.
    lift.dismiss();
    platform::setFolderRoomForTesting(folder, -1);
    platform::Error none;
    EXPECT_TRUE(store->retryFailedBackups(&none));
    // A retry that copies everything leaves the error null, so a caller can test it without
    // looking at the list.
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(store->failedBackups().isEmpty());
    EXPECT_EQ(read(folder + "/Main Account/S_1.txt"), text);
}

TEST_F(ReportStoreTest, ATamperedRetryListCopiesNothingFromOrToElsewhere) {
    const QString folder = dir.filePath(QStringLiteral("backups"));
    backupsOn(folder);
    ASSERT_TRUE(add(QStringLiteral("one"), QStringLiteral("S_1.txt")));
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(KXFileUtils::createFileAtPath(secret, QStringLiteral("secret")));
    const QString stored = base + "/Reports/" + kUUID + "/S_1.txt";
    // Five entries. The first two name sources that are not below Reports once the dots are
    // resolved, the third a stored report with an account name that climbs. The fourth has a
    // number for its path and the fifth is no dictionary, so those two are dropped on reading and
    // three remain.
    ASSERT_TRUE(platform::writePropertyListToFile(
        QVariantList{QVariantMap{{"path", secret}, {"uniqueAccountName", "Acct"}},
                     QVariantMap{{"path", base + "/Reports/" + kUUID + "/../../secret.txt"}, {"uniqueAccountName", "A"}},
                     QVariantMap{{"path", stored}, {"uniqueAccountName", "../../escaped"}}, QVariantMap{{"path", 42}},
                     QString("not a dictionary")},
        store->failedBackupPath()));
    ASSERT_EQ(store->failedBackups().size(), 3);  // malformed entries are dropped
    EXPECT_TRUE(store->retryFailedBackups());
    EXPECT_EQ(store->failedBackups().size(), 2);  // the two outside the store never copy
    // The account name becomes a folder name by the same mapping as a report name: "../../escaped"
    // turns into "___.._escaped", so the copy stays in the backup folder.
    EXPECT_EQ(read(folder + "/___.._escaped/S_1.txt"), QStringLiteral("one"));
    QStringList copied;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) copied << it.next();
    EXPECT_EQ(copied, QStringList{folder + "/___.._escaped/S_1.txt"});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped"))));
}

TEST_F(ReportStoreTest, AnUnreadableFailedBackupListCountsAsEmpty) {
    // Plain text where a property list is expected. It has to read as an empty list, so a damaged
    // file does not stop later imports from recording their failures.
    ASSERT_TRUE(KXFileUtils::createFileAtPath(store->failedBackupPath(), QStringLiteral("not a list")));
    EXPECT_TRUE(store->failedBackups().isEmpty());
}

TEST_F(ReportStoreTest, BackingUpAllReportsFilesThemByUniqueAccountName) {
    // The name climbs on purpose. Its backup folder must come out as "___Other", beside the main
    // account's.
    auto other = makeAccount(QStringLiteral("../Other"), kOtherUUID);
    ASSERT_TRUE(add(QStringLiteral("a"), QStringLiteral("A")));
    ASSERT_TRUE(add(QStringLiteral("b"), QStringLiteral("B"), false, other));
    const QString folder = dir.filePath(QStringLiteral("backups"));
    // With backups off there is nothing to do, which counts as success and creates no folder.
    EXPECT_TRUE(on(root, [&] { return store->backupAllReportsWithContext(root); }));
    EXPECT_FALSE(QFileInfo::exists(folder));
    backupsOn(folder);
    EXPECT_TRUE(on(root, [&] { return store->backupAllReportsWithContext(root); }));
    EXPECT_EQ(read(folder + "/Main Account/A.txt"), QStringLiteral("a"));
    EXPECT_EQ(read(folder + "/___Other/B.txt"), QStringLiteral("b"));
}


// ---- copies staged beside their place ---------------------------------------------

class StagedReportTest : public ReportStoreTest {
protected:
    void SetUp() override {
        // Sets base, from which the account folder's path is then derived.
        ReportStoreTest::SetUp();
        folder = base + "/Reports/" + kUUID;
    }
    // Staging starts the write and hands back a handle. The report counts as stored only after
    // addStagedReport has taken that handle.
    std::unique_ptr<ReportStore::StagedReport> stage(const QString& text, const QString& name) {
        return on(root, [&] { return store->stageReport(text, name, account); });
    }
    // The handle is moved in, so the store owns it from here on. Whether adding works or not, the
    // caller has nothing left to clean up.
    bool addStaged(std::unique_ptr<ReportStore::StagedReport> staged, bool backup) {
        return on(root, [&] { return store->addStagedReport(std::move(staged), account, backup); });
    }
    // The account folder's entries, hidden ones included.
    QStringList entries() const {
        // Sorted by name, which puts a staging file first, because a dot sorts before letters and
        // digits.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Waits until the staged copy's hidden file is there (it is written on another thread).
    bool hiddenFileAppears() {
        // Polls the folder, since stage can return before the writer has created its file. A test
        // that acts during the write must wait here first.
        return import_test::waitFor([&] {
            for (const QString& entry : entries())
                if (entry.startsWith(u'.')) return true;
            return false;
        });
    }
    // Hidden files anywhere under the temporary folder.
    QStringList hiddenFiles() const {
        QStringList hidden;
        for (const QString& file : allFiles())
            if (QFileInfo(file).fileName().startsWith(u'.')) hidden << file;
        return hidden;
    }

    QString folder;
};

TEST_F(StagedReportTest, AStagedCopyReplacesTheStoredFileOnlyWhenAdded) {
    // The permission check at the end depends on the process's file mask, so it is fixed here and
    // put back by the guard for the tests that follow.
    const mode_t mask = ::umask(022);
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    const QString name = QStringLiteral("S_D_1_20120101.txt");
    const QString path = folder + u'/' + name;
    ASSERT_TRUE(add(QStringLiteral("old"), name));
    auto staged = stage(QStringLiteral("new ✓"), name);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->path(), path);
    // Written beside its place, under a hidden name; the stored text is still the old one.
    ASSERT_TRUE(hiddenFileAppears());
    const QStringList during = entries();
    // Exactly two entries: the hidden copy and the old report. A reader who comes now still finds
    // the old text whole.
    ASSERT_EQ(during.size(), 2) << during.join(u',').toStdString();
    EXPECT_TRUE(KXFileUtils::isStagingName(during[0])) << during[0].toStdString();
    EXPECT_EQ(during[1], name);
    EXPECT_EQ(read(path), QStringLiteral("old"));

    EXPECT_TRUE(addStaged(std::move(staged), false));
    EXPECT_EQ(read(path), QStringLiteral("new ✓"));
    // Adding has turned the hidden file into the stored one, so nothing but the report's name is
    // left.
    EXPECT_EQ(entries(), QStringList{name});
    // Readable like any file made in place under the process's mask (022 here), not only by
    // its owner as a staging file is; under the application's mask 077 it is the owner's alone.
    const QFile::Permissions wanted = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    EXPECT_EQ(QFileInfo(path).permissions() & wanted, wanted);

    // A name stored for the first time.
    ASSERT_TRUE(addStaged(stage(QStringLiteral("first"), QStringLiteral("S_D_1_20120102")), false));
    EXPECT_EQ(read(folder + QStringLiteral("/S_D_1_20120102.txt")), QStringLiteral("first"));
    on(root,
       [&] { EXPECT_EQ(store->reportContentsForFileName(QStringLiteral("S_D_1_20120102"), account), QStringLiteral("first")); });
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(u',').toStdString();
}

TEST_F(StagedReportTest, AStageDroppedWithoutBeingAddedRemovesItsHiddenFile) {
    const QString kept = QStringLiteral("kept.txt");
    ASSERT_TRUE(add(QStringLiteral("old"), kept));
    const struct {
        const char* what;
        QString name;
        bool waitForTheWrite;
    } cases[] = {
        {"over a stored file, dropped at once", kept, false},
        {"over a stored file, dropped once written", kept, true},
        {"a new name, dropped at once", QStringLiteral("new.txt"), false},
        {"a new name, dropped once written", QStringLiteral("new.txt"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Lives in a block of its own, so the handle is destroyed before the checks. Dropped
            // at once, the write may not have started or may still be running, and its file must
            // not appear afterwards.
            auto staged = stage(QStringLiteral("new text"), c.name);
            ASSERT_TRUE(staged);
            if (c.waitForTheWrite) {
                ASSERT_TRUE(hiddenFileAppears());
            }
        }
        // Hidden entries count in this list, so the old report alone proves both that the staged
        // file is gone and that no new name was stored.
        EXPECT_EQ(entries(), QStringList{kept});
        EXPECT_EQ(read(folder + u'/' + kept), QStringLiteral("old"));
    }
}

TEST_F(StagedReportTest, AStageWhoseWriteFailsIsNotAddedAndLeavesNoHiddenFile) {
    const QString backups = dir.filePath(QStringLiteral("backups"));
    backupsOn(backups);
    const QString name = QStringLiteral("S_D_1_20120101.txt");
    const QString path = folder + u'/' + name;
    // Puts a plain file where a folder is expected, so that nothing can be created below it.
    const auto fileAt = [](const QString& where) { return KXFileUtils::createFileAtPath(where, QStringLiteral("x")); };
    const struct {
        const char* what;
        std::function<bool()> beforeStaging;  // may be null
        std::function<bool()> whileWriting;  // once the hidden file is there; may be null
    } cases[] = {
        {"a folder where the copy goes", [&] { return QDir().mkpath(path + QStringLiteral("/inside")); }, nullptr},
        {"the account folder replaced by a file before staging",
         [&] { return QDir(folder).removeRecursively() && fileAt(folder); }, nullptr},
        // Removing is tried again: the writer may make its file anew between the
        // removal of what the folder held and the removal of the folder.
        {"the account folder removed while the copy is written", nullptr,
         [&] { return import_test::waitFor([&] { return QDir(folder).removeRecursively(); }); }},
        {"the account folder replaced by a file while the copy is written", nullptr,
         [&] { return import_test::waitFor([&] { return QDir(folder).removeRecursively(); }) && fileAt(folder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the count below covers this case's message only.
        import_test::LogCapture log;
        // Each case starts from an account folder holding nothing.
        QFile::remove(folder);
        // The case before may have left a file or a folder in this place. QFile::remove deals with
        // the first and this call with the second.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.beforeStaging) {
            ASSERT_TRUE(c.beforeStaging());
        }
        auto staged = stage(QStringLiteral("text"), name);
        // Staging gives a handle even where the write is bound to fail. The failure comes out only
        // when the copy is added.
        ASSERT_TRUE(staged);
        if (c.whileWriting) {
            ASSERT_TRUE(hiddenFileAppears());
            ASSERT_TRUE(c.whileWriting());
        }
        // A backup is asked for on purpose: a report that was not stored must be neither copied
        // nor put in the retry list, as the checks below confirm.
        EXPECT_FALSE(addStaged(std::move(staged), true));
        EXPECT_EQ(log.count("ReportStore couldn't write report file " + path), 1);
        // Asks for a file and not for mere existence, because in the first case a folder stands at
        // this path.
        EXPECT_FALSE(QFileInfo(path).isFile());
        EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(u',').toStdString();
        EXPECT_FALSE(QFileInfo::exists(backups));
        EXPECT_TRUE(store->failedBackups().isEmpty());
    }
    // Nothing staged, or no folder for the account: nothing to add.
    EXPECT_FALSE(addStaged(nullptr, false));
    auto noFolder = makeAccount(QStringLiteral("Bad"), QStringLiteral("../../elsewhere"));
    // An account with no valid folder gets no handle at all, unlike a write that fails later.
    EXPECT_FALSE(on(root, [&] { return bool(store->stageReport(QStringLiteral("text"), name, noFolder)); }));
}

TEST_F(StagedReportTest, NamesUpToTheFileSystemLimitAreStored) {
    const QString backups = dir.filePath(QStringLiteral("backups"));
    backupsOn(backups);
    // 248 to 255 bytes with ".txt"; the last one of two-byte letters.
    const QString accented = QString(125, QChar(u'é')) + QStringLiteral("e.txt");
    // 125 letters of two bytes make 250, and "e.txt" adds 5, which reaches 255 exactly.
    ASSERT_EQ(accented.toUtf8().size(), 255);
    // The first two names have 244 + 4 = 248 and 251 + 4 = 255 bytes. A staging name formed by
    // adding to such a name would pass the limit, so the hidden file needs a short name of its
    // own.
    for (const QString& name : {QString(244, u'a') + ".txt", QString(251, u'b') + ".txt", accented}) {
        SCOPED_TRACE(name.toUtf8().size());
        ASSERT_TRUE(addStaged(stage(QStringLiteral("staged"), name), true));
        EXPECT_EQ(read(folder + u'/' + name), QStringLiteral("staged"));
        // The same name goes through the direct route too, replacing the staged text, since both
        // routes and the backup copy must accept it.
        ASSERT_TRUE(add(QStringLiteral("written whole"), name, true));
        EXPECT_EQ(read(folder + u'/' + name), QStringLiteral("written whole"));
        EXPECT_EQ(read(backups + QStringLiteral("/Main Account/") + name), QStringLiteral("written whole"));
        on(root, [&] {
            BadReport report(QStringLiteral("Sales"), QStringLiteral("bad"), name, account->objectId());
            EXPECT_TRUE(store->addBadReport(report, account));
            EXPECT_EQ(read(report.fullPath()), QStringLiteral("bad"));
        });
    }
    EXPECT_TRUE(store->failedBackups().isEmpty());
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(u',').toStdString();
}

// The threads of the process.
int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

TEST_F(StagedReportTest, CopiesStagedAtOnceAreWrittenByOneThreadEachWholeInItsOwnPlace) {
    // A text longer than the piece the copy is encoded by, with a letter of two
    // UTF-16 units across the piece's end.
    QString large = QString((1 << 20) - 1, u'x') + QStringLiteral("\U0001F600") + QString(1000, u'y');
    std::vector<std::pair<QString, QString>> copies;  // name, text
    // The numbers only make the names distinct and need not be real dates. Copy 7 carries the long
    // text: 1,048,575 letters put the halves of the pair at units 1,048,575 and 1,048,576, on
    // either side of 1 << 20, where encoding each piece alone would spoil the letter.
    for (int i = 0; i < 40; ++i)
        copies.emplace_back(QStringLiteral("S_D_1_%1.txt").arg(20120101 + i),
                            i == 7 ? large : QStringLiteral("report %1 ✓").arg(i));
    // Taken before staging, as the process may already have threads of its own; only the increase
    // is of interest.
    const int before = threadCount();
    std::vector<std::unique_ptr<ReportStore::StagedReport>> staged;
    for (const auto& [name, text] : copies) staged.push_back(stage(text, name));
    // A few writers take them in turn: a thread per copy would be 40 more, for a moment.
    EXPECT_LE(threadCount(), before + 4);
    // No wait comes first, so adding has to hold until this copy's write has finished, whichever
    // of the forty the writers are busy with.
    for (auto& copy : staged) ASSERT_TRUE(addStaged(std::move(copy), false));
    for (const auto& [name, text] : copies) {
        SCOPED_TRACE(name.toStdString());
        // Compares inside EXPECT_TRUE, so a mismatch does not print a text of a million letters.
        EXPECT_TRUE(read(folder + u'/' + name) == text);
    }
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(u',').toStdString();
}

TEST_F(StagedReportTest, AStagedCopyIsBackedUpWhenAsked) {
    const QString backups = dir.filePath(QStringLiteral("backups"));
    backupsOn(backups);
    ASSERT_TRUE(addStaged(stage(QStringLiteral("one"), QStringLiteral("S_1.txt")), true));
    ASSERT_TRUE(addStaged(stage(QStringLiteral("two"), QStringLiteral("S_2.txt")), false));
    EXPECT_EQ(read(backups + QStringLiteral("/Main Account/S_1.txt")), QStringLiteral("one"));
    // Staging knows nothing of backups; the flag given when adding decides, so the second report
    // is stored but has no copy.
    EXPECT_FALSE(QFileInfo::exists(backups + QStringLiteral("/Main Account/S_2.txt")));
    EXPECT_EQ(read(folder + QStringLiteral("/S_2.txt")), QStringLiteral("two"));
    EXPECT_TRUE(store->failedBackups().isEmpty());
}

}  // namespace
