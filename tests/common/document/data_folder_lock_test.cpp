/*
 * Checks the lock that lets one holder at a time use a data folder. The lock is a flock on a file
 * inside the folder, and the file also names the holder's process id; tryLock either takes it or
 * returns false and fills in an error that tells why. The tests cover two objects in one process,
 * a second process that is killed while holding the lock, odd things lying at the lock path, and
 * folders that are missing or open to others. Each test works in a temporary folder of its own.
 */
#include "common/document/data_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives empty bytes for a file that cannot be opened too, so a comparison with expected text fails
// in that case as well.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// GoogleTest makes a new fixture for each test, so no lock file is carried over. Members are
// initialised in the order they are declared, and folder is built from root, so root must stay
// first.
class DataFolderLockTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder = root.path() + "/Data.tarvek";
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder)); }
};

// Two objects in the same process shut each other out as well: flock belongs to the opened file
// and not to the process, so a second open of the same file is refused.
TEST_F(DataFolderLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    DataFolderLock first(folder);
    platform::Error error;
    ASSERT_TRUE(first.tryLock(&error)) << error.debugString().toStdString();
    EXPECT_EQ(contents(first.lockFilePath()).trimmed().toLongLong(), qint64(::getpid()));

    {
        DataFolderLock second(folder);
        EXPECT_FALSE(second.tryLock(&error));
        EXPECT_FALSE(second.isLocked());
        EXPECT_EQ(error.domain(), DataFolderLock::kErrorDomain);
        EXPECT_EQ(error.code(), DataFolderLock::LockedError);
        EXPECT_TRUE(error.localizedDescription().contains(folder));
        EXPECT_TRUE(error.localizedDescription().contains(QString::number(::getpid())));
        EXPECT_EQ(error.userInfo().value(DataFolderLock::kProcessIdentifierKey).toLongLong(), qint64(::getpid()));
    }  // the refused object releases nothing of the holder's

    DataFolderLock third(folder);
    // Runs after second has been destroyed, so a refusal here shows that the first lock outlived
    // it. A null error pointer is allowed when the reason is not wanted.
    EXPECT_FALSE(third.tryLock(nullptr));
    first.unlock();
    EXPECT_TRUE(third.tryLock(nullptr));
    EXPECT_TRUE(third.tryLock(nullptr));  // already held
}

// Another process holds the lock as ours does (flock and its id in the file);
// once it dies, its lock is taken over.
TEST_F(DataFolderLockTest, LockOfAnotherProcessIsReportedAndTakenOverWhenItDies) {
    // Encoded before the fork, so the child has the bytes ready and need not call Qt.
    const QByteArray lockPath = QFile::encodeName(folder + "/.lock");
    // The pipe tells the parent when the child holds the lock; without it the parent could call
    // tryLock first and win.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent has threads.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        // LOCK_NB makes a child that cannot get the lock exit at once instead of waiting. Its end
        // of the pipe closes with it, which ends the parent's read.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%d\n", int(::getpid()));
        if (::write(fd, text, size_t(length)) != length) ::_exit(1);
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        // The child must stay alive, as its lock lasts only while the descriptor is open.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Returns 1 once the child has the lock and 0 if it exited before. The 0 can come only because
    // the parent has closed its own writing end; otherwise the read would wait for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not take the lock";
    ::close(ready[0]);

    DataFolderLock lock(folder);
    platform::Error error;
    EXPECT_FALSE(lock.tryLock(&error));
    EXPECT_EQ(error.code(), DataFolderLock::LockedError);
    EXPECT_EQ(error.userInfo().value(DataFolderLock::kProcessIdentifierKey).toLongLong(), qint64(child));
    EXPECT_TRUE(error.localizedDescription().contains(QString::number(child)));

    ::kill(child, SIGKILL);
    // kill returns before the child is gone. After waitpid it has ended and the kernel has dropped
    // its lock, so the next tryLock cannot come too early.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    // The file still names the dead process; the lock is free.
    EXPECT_EQ(contents(lock.lockFilePath()).trimmed().toLongLong(), qint64(child));
    ASSERT_TRUE(lock.tryLock(&error)) << error.debugString().toStdString();
    // Compares the whole file, so nothing of the old id may be left: writing "99" and a newline
    // over "12345" without cutting the file would leave "45" behind.
    EXPECT_EQ(contents(lock.lockFilePath()), QByteArray::number(::getpid()) + "\n");
}

// Each case puts something at the lock path before the first try. tryLock must refuse it with a
// code other than LockedError, since nobody holds the lock, and the victim file must keep its
// text.
TEST_F(DataFolderLockTest, LinksAndStrangeFilesAtTheLockPathAreRefusedUntouched) {
    const QString victim = root.path() + "/victim";
    struct Case {
        const char* name;
        std::function<void(const QString& lockPath)> plant;
    };
    const std::vector<Case> cases = {
        {"symbolic link", [&](const QString& p) { ASSERT_TRUE(QFile::link(victim, p)); }},
        {"dangling symbolic link", [&](const QString& p) { ASSERT_TRUE(QFile::link(root.path() + "/absent", p)); }},
        {"hard link", [&](const QString& p) { ASSERT_EQ(::link(QFile::encodeName(victim), QFile::encodeName(p)), 0); }},
        {"named pipe", [&](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p), 0600), 0); }},
        {"folder", [&](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The victim is made anew in each round, so a change made in one case cannot show up in
        // the next.
        QFile::remove(victim);
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
        file.close();
        DataFolderLock lock(folder);
        // An ASSERT inside the lambda leaves just the lambda; this wrapper makes such a failure
        // end the test too.
        ASSERT_NO_FATAL_FAILURE(c.plant(lock.lockFilePath()));

        platform::Error error;
        EXPECT_FALSE(lock.tryLock(&error));
        EXPECT_EQ(error.domain(), DataFolderLock::kErrorDomain);
        EXPECT_NE(error.code(), DataFolderLock::LockedError);
        EXPECT_EQ(contents(victim), "precious");
        // Opening the dangling link with permission to create would make its target, so the target
        // must still be missing.
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/absent"));

        const QByteArray path = QFile::encodeName(lock.lockFilePath());
        // rmdir succeeds for the planted folder and fails for the others, which unlink then
        // removes without following a link. The path must be free for the next case.
        if (::rmdir(path.constData()) != 0) ::unlink(path.constData());
    }
}

// A missing folder is reported and not created. For a folder that others can write to, the refusal
// comes before a lock file is made in it.
TEST_F(DataFolderLockTest, FolderThatIsMissingOrNotOnlyOursIsRefused) {
    platform::Error error;
    DataFolderLock missing(root.path() + "/absent");
    EXPECT_FALSE(missing.tryLock(&error));
    EXPECT_EQ(error.code(), DataFolderLock::FileError);
    EXPECT_TRUE(error.localizedDescription().contains(root.path() + "/absent"));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/absent"));

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    DataFolderLock shared(folder);
    EXPECT_FALSE(shared.tryLock(&error));
    EXPECT_EQ(error.code(), DataFolderLock::UnsafeFolderError);
    EXPECT_FALSE(QFileInfo::exists(shared.lockFilePath()));

    // The mode is put right again, so the refusal below can come only from the changed owner. The
    // same object is used a second time, so tryLock must look at the folder afresh on each call.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    if (::geteuid() == 0) {  // only root can give the folder away
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        EXPECT_FALSE(shared.tryLock(&error));
        EXPECT_EQ(error.code(), DataFolderLock::UnsafeFolderError);
    }
}

}  // namespace
