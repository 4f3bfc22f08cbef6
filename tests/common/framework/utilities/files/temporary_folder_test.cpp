#include "common/framework/utilities/files/temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

struct stat lstatOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(enc(path).constData(), &st), 0) << path.toStdString();
    return st;
}

bool isPrivateFolderOfOurs(const QString& path) {
    const struct stat st = lstatOf(path);
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(TemporaryFolder, PrivateInTheRuntimeFolderAndReused) {
    Error error;
    const QString path = applicationTemporaryDirectory("ReuseApp", &error);
    ASSERT_FALSE(path.isEmpty()) << error.debugString().toStdString();
    EXPECT_EQ(path, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/ReuseAppTemp");
    EXPECT_TRUE(isPrivateFolderOfOurs(path));

    // Ours and private: reused as it is, contents included.
    QFile marker(path + "/marker");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const ino_t inode = lstatOf(path).st_ino;
    EXPECT_EQ(applicationTemporaryDirectory("ReuseApp", &error), path);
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
        const char* name;
        std::function<void(const QString&)> plant;
    };
    const Row rows[] = {
        {"link to another folder",
         [&](const QString& at) { ASSERT_EQ(::symlink(enc(elsewhere.path()).constData(), enc(at).constData()), 0); }},
        {"dangling link", [&](const QString& at) { ASSERT_EQ(::symlink("/nonexistent/x", enc(at).constData()), 0); }},
        {"regular file", [&](const QString& at) { QFile f(at); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }},
        {"folder others can enter",
         [&](const QString& at) {
             ASSERT_TRUE(QDir().mkpath(at + "/planted"));
             ::chmod(enc(at).constData(), 0777);
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString app = QString("Planted%1").arg(n++);
        const QString at = base + "/" + app + "Temp";
        row.plant(at);

        Error error;
        const QString path = applicationTemporaryDirectory(app, &error);
        ASSERT_EQ(path, at) << error.debugString().toStdString();
        EXPECT_TRUE(isPrivateFolderOfOurs(path));
        EXPECT_TRUE(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_EQ(lstatOf(elsewhere.path()).st_mode & 07777, 0700u);
    }
}

TEST(TemporaryFolder, AnotherUsersFolderIsAFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    const QString at = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/ForeignTemp";
    ASSERT_TRUE(QDir().mkpath(at));
    ::chmod(enc(at).constData(), 0700);
    ASSERT_EQ(::chown(enc(at).constData(), 65534, 65534), 0);
    Error error;
    EXPECT_TRUE(applicationTemporaryDirectory("Foreign", &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(error.localizedDescription().contains(at)) << error.debugString().toStdString();
    EXPECT_EQ(lstatOf(at).st_uid, 65534u);  // left alone
}

TEST(TemporaryFolder, FallsBackToTheCacheFolderWhenTheRuntimeFolderIsNotPrivate) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ::chmod(enc(shared.path()).constData(), 0777);
    for (const QByteArray& runtime : {enc(shared.path()), QByteArray(), QByteArray("relative/path")}) {
        SCOPED_TRACE(runtime.toStdString());
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        Error error;
        const QString path = applicationTemporaryDirectory("FallbackApp", &error);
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
    EXPECT_TRUE(applicationTemporaryDirectoryIn(shared.path(), "App", &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    for (const char* name : {"", "..", "a/b"}) {
        error = Error();
        EXPECT_TRUE(applicationTemporaryDirectory(name, &error).isEmpty()) << name;
        EXPECT_FALSE(error.isNull()) << name;
    }
}

}  // namespace
