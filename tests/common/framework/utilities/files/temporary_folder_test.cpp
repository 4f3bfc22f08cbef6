/*
 * Checks how a private temporary folder is found or made, how each process claims its own folder
 * inside a shared one, and how folders left by dead processes are swept. The first tests vary what
 * stands at the path and what the environment says, and then inspect owner and mode with lstat.
 * The later ones fork real children that claim a folder and are killed, because a claim must end
 * with its process. Tests that claim a folder in their own process release it at the end.
 */
#include "common/framework/utilities/files/temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

// A failed lstat is reported but does not stop the test; the zeroed result then fails the checks
// made on it.
struct stat lstatOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(enc(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Because lstat does not follow links, a link to a perfectly good folder fails the first
// condition. The mode must be exactly 0700, with no setuid, setgid or sticky bit.
bool isPrivateFolderOfOurs(const QString& path) {
    const struct stat st = lstatOf(path);
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is read before the body overwrites it. Whether it was set is kept separately,
    // since qgetenv returns an empty array both for an unset variable and for an empty one.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    // Restores an unset variable as unset, not as empty, so later tests see the environment they
    // started with.
    ~ScopedEnv() {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(TemporaryFolder, PrivateInTheRuntimeFolderAndReused) {
    Error error;
    const QString path = sharedTemporaryDirectory("ReuseApp", &error);
    ASSERT_FALSE(path.isEmpty()) << error.debugString().toStdString();
    EXPECT_EQ(path, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/ReuseAppTemp");
    EXPECT_TRUE(isPrivateFolderOfOurs(path));

    // Ours and private: reused as it is, contents included.
    QFile marker(path + "/marker");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // An equal inode afterwards shows that the folder itself was kept, not deleted and made again
    // under the same name.
    const ino_t inode = lstatOf(path).st_ino;
    EXPECT_EQ(sharedTemporaryDirectory("ReuseApp", &error), path);
    EXPECT_EQ(lstatOf(path).st_ino, inode);
    EXPECT_TRUE(QFile::exists(path + "/marker"));
}

// Whatever else stands at the folder's path is never followed or trusted: the
// folder is made anew, private, and the link's destination is left untouched.
TEST(TemporaryFolder, DoesNotUseWhatSomethingElsePlantedAtItsPath) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());  // private and ours: following a link to it would look fine
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");

    struct Row {
        // Puts something at the given path before the call. An ASSERT inside it ends only the
        // function, not the test around it.
        const char* name;
        std::function<void(const QString&)> plant;
    };
    const Row rows[] = {
        {"link to another folder",
         [&](const QString& at) { ASSERT_EQ(::symlink(enc(elsewhere.path()).constData(), enc(at).constData()), 0); }},
        {"dangling link", [&](const QString& at) { ASSERT_EQ(::symlink("/nonexistent/x", enc(at).constData()), 0); }},
        {"regular file",
         [&](const QString& at) {
             QFile f(at);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
        {"folder others can enter",
         [&](const QString& at) {
             ASSERT_TRUE(QDir().mkpath(at + "/planted"));
             ::chmod(enc(at).constData(), 0777);
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new name for each row gives a new path, so nothing made for one row can influence the
        // next.
        const QString app = QString("Planted%1").arg(n++);
        const QString at = base + "/" + app + "Temp";
        row.plant(at);

        Error error;
        const QString path = sharedTemporaryDirectory(app, &error);
        ASSERT_EQ(path, at) << error.debugString().toStdString();
        EXPECT_TRUE(isPrivateFolderOfOurs(path));
        // The folder inside the planted one must be gone: correcting the mode alone would not be
        // enough.
        EXPECT_TRUE(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        // The mode is checked too, because a chmod through the link would change this folder
        // without leaving a file in it.
        EXPECT_EQ(lstatOf(elsewhere.path()).st_mode & 07777, 0700u);
    }
}

TEST(TemporaryFolder, AnotherUsersFolderIsAFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    const QString at = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/ForeignTemp";
    ASSERT_TRUE(QDir().mkpath(at));
    ::chmod(enc(at).constData(), 0700);
    // The mode is already 0700, so the owner is the only thing that can cause the refusal.
    ASSERT_EQ(::chown(enc(at).constData(), 65534, 65534), 0);
    Error error;
    EXPECT_TRUE(sharedTemporaryDirectory("Foreign", &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    // The message has to name the path, so that the reader can tell which folder is in the way.
    EXPECT_TRUE(error.localizedDescription().contains(at)) << error.debugString().toStdString();
    EXPECT_EQ(lstatOf(at).st_uid, 65534u);  // left alone
}

TEST(TemporaryFolder, FallsBackToTheCacheFolderWhenTheRuntimeFolderIsNotPrivate) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ::chmod(enc(shared.path()).constData(), 0777);
    // Three values that cannot serve as a base: a folder open to everyone, an empty value and a
    // relative path. Each must lead to the same folder below the cache.
    for (const QByteArray& runtime : {enc(shared.path()), QByteArray(), QByteArray("relative/path")}) {
        SCOPED_TRACE(runtime.toStdString());
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        Error error;
        const QString path = sharedTemporaryDirectory("FallbackApp", &error);
        EXPECT_EQ(path, qEnvironmentVariable("XDG_CACHE_HOME") + "/FallbackAppTemp") << error.debugString().toStdString();
        EXPECT_TRUE(isPrivateFolderOfOurs(path));
    }
    EXPECT_FALSE(QFileInfo::exists(shared.path() + "/FallbackAppTemp"));
}

TEST(TemporaryFolder, RefusesUnsafeNamesAndBases) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ::chmod(enc(shared.path()).constData(), 0777);
    Error error;
    // With the base given by the caller there is no fallback: a folder open to others is an error.
    EXPECT_TRUE(sharedTemporaryDirectoryIn(shared.path(), "App", &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    for (const char* name : {"", "..", "a/b"}) {
        // Cleared for each name, so that the failure before it cannot pass for this one.
        error = Error();
        EXPECT_TRUE(sharedTemporaryDirectory(name, &error).isEmpty()) << name;
        EXPECT_FALSE(error.isNull()) << name;
    }
}

}  // namespace

namespace {

// A process of ours that claims its folder in the shared one, writes a file there as
// a download would, tells the folder's path and waits to be killed.
struct ChildProcess {
    // Stays -1 when the pipe or the fork fails; kill() then does nothing and folder stays empty,
    // which the test checks before going on.
    pid_t pid = -1;
    QString folder;

    // Returns once the child has claimed its folder, written its file and closed the pipe, so the
    // test needs no waiting of its own.
    explicit ChildProcess(const QString& shared) {
        int channel[2];
        if (::pipe(channel) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(channel[0]);
            // Called after the fork, so the claim belongs to the child and ends with it.
            const QByteArray path = QFile::encodeName(applicationTemporaryDirectoryIn(shared));
            const int fd = ::open((path + "/S_D_1.txt.gz").constData(), O_WRONLY | O_CREAT, 0600);
            if (fd >= 0) ::close(fd);
            // Uses _exit so that the child does not run the exit handlers it inherited from the
            // test program.
            if (::write(channel[1], path.constData(), size_t(path.size())) < 0) ::_exit(1);
            ::close(channel[1]);
            // Keeps the claim alive until the kill, and keeps the child from returning into the
            // test and running it a second time.
            for (;;) ::pause();
        }
        ::close(channel[1]);
        char buffer[4096];
        QByteArray path;
        // read returns 0 only when every writing end is closed, so the parent has to close its own
        // copy first or this loop would never finish.
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) path.append(buffer, got);
        ::close(channel[0]);
        folder = QFile::decodeName(path);
    }
    void kill() {
        // A pid of -1 passed to kill would signal every process this user may reach, so this check
        // has to come first.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Makes a second call harmless: the destructor calls this again after a test has already
        // killed the child.
        pid = -1;
    }
    ~ChildProcess() { kill(); }
};

// Hidden entries and broken links are included, so nothing left in the folder escapes the
// comparison.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// Each process writes in a folder of its own, and what a killed one left is swept at
// the next start while the folders of live processes stay.
TEST(TemporaryFolder, WhatAKilledProcessLeftIsSweptAndLiveProcessesKeepTheirs) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());

    ChildProcess killed(shared.path());
    ChildProcess alive(shared.path());
    ASSERT_FALSE(killed.folder.isEmpty());
    ASSERT_FALSE(alive.folder.isEmpty());
    EXPECT_NE(killed.folder, alive.folder);
    EXPECT_TRUE(QFile::exists(killed.folder + "/S_D_1.txt.gz"));
    // SIGKILL gives the child no chance to clean up, and the wait inside makes sure it is gone
    // before the sweep runs.
    killed.kill();

    Error error;
    const QString own = applicationTemporaryDirectoryIn(shared.path(), &error);
    ASSERT_FALSE(own.isEmpty()) << error.debugString().toStdString();
    EXPECT_TRUE(isPrivateFolderOfOurs(own));
    // The folder's name starts with the process id, followed by a dash.
    EXPECT_EQ(QFileInfo(own).fileName().section('-', 0, 0), QString::number(::getpid()));
    QFile ownFile(own + "/report.txt");
    ASSERT_TRUE(ownFile.open(QIODevice::WriteOnly));
    ownFile.close();
    // Not a process's folder: nothing tells whether its writer runs.
    QFile loose(shared.path() + "/loose.txt");
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.close();
    // A folder whose lock file went, as a sweep cut short leaves it.
    ASSERT_TRUE(QDir().mkpath(shared.path() + "/99999-0000abcd/inside"));

    // Two folders go: the killed child's and the one without a lock file. The loose file is
    // neither counted nor removed.
    EXPECT_EQ(sweepAbandonedTemporaryFoldersIn(shared.path()), 2);
    const QString ownName = QFileInfo(own).fileName(), aliveName = QFileInfo(alive.folder).fileName();
    // A claim shows as two entries, the folder and a lock file beside it with the same name plus
    // ".lock".
    QStringList expected = {ownName, ownName + ".lock", aliveName, aliveName + ".lock", "loose.txt"};
    expected.sort();
    EXPECT_EQ(entriesOf(shared.path()).join(", ").toStdString(), expected.join(", ").toStdString());
    EXPECT_TRUE(QFile::exists(own + "/report.txt"));
    EXPECT_TRUE(QFile::exists(alive.folder + "/S_D_1.txt.gz"));

    alive.kill();
    // The same folder that survived the first sweep is removed now that its process has ended.
    EXPECT_EQ(sweepAbandonedTemporaryFoldersIn(shared.path()), 1);
    expected = QStringList{ownName, ownName + ".lock", "loose.txt"};
    EXPECT_EQ(entriesOf(shared.path()).join(", ").toStdString(), expected.join(", ").toStdString());
    releaseApplicationTemporaryDirectoryIn(shared.path());
}

TEST(TemporaryFolder, ThisProcessesFolderIsKeptUntilReleasedAndMadeAgainWhenRemoved) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString first = applicationTemporaryDirectoryIn(shared.path());
    ASSERT_FALSE(first.isEmpty());
    // Asking again returns the claim already held and does not make a second folder.
    EXPECT_EQ(applicationTemporaryDirectoryIn(shared.path()), first);

    // Removed with its lock file (the shared folder emptied): a new claim.
    ASSERT_TRUE(QDir(first).removeRecursively());
    ASSERT_TRUE(QFile::remove(first + ".lock"));
    const QString second = applicationTemporaryDirectoryIn(shared.path());
    ASSERT_FALSE(second.isEmpty());
    // With the lock file gone the old claim is void, so a new name is taken.
    EXPECT_NE(second, first);
    EXPECT_TRUE(isPrivateFolderOfOurs(second));
    EXPECT_EQ(sweepAbandonedTemporaryFoldersIn(shared.path()), 0);  // the new claim holds

    // Only the folder removed: made again under the same claim.
    ASSERT_TRUE(QDir(second).removeRecursively());
    // The lock file is still there, so the claim holds and the same path comes back.
    EXPECT_EQ(applicationTemporaryDirectoryIn(shared.path()), second);
    EXPECT_TRUE(isPrivateFolderOfOurs(second));

    releaseApplicationTemporaryDirectoryIn(shared.path());
    // Releasing removes both the folder and its lock file.
    EXPECT_TRUE(entriesOf(shared.path()).isEmpty());
}
