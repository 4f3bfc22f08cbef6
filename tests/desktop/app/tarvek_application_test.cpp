// The process entry's check for the previous major version, and the suppression of
// attention requests while a download runs.
#include "desktop/app/tarvek_application.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(ProcessEntry, ThePreviousVersionRunningShowsTheAlertAndEndsWithStatusOne) {
    QProcess previous;
    // A real child process, so the check goes through the system's own process table. Thirty
    // seconds outlasts the assertions below, and kill() ends it early.
    previous.start("sleep", {"30"});
    ASSERT_TRUE(previous.waitForStarted());
    EXPECT_TRUE(desktop::isProcessRunning("sleep"));

    int alerts = 0, runs = 0;
    // `++runs, 0` counts the call and yields 0, so a status of 1 can't come from the run callback.
    // It is the entry's own answer when the named program is found.
    const int status = desktop::runProcessEntry(
        "sleep", [&] { return ++runs, 0; }, [&] { ++alerts; });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(runs, 0);  // nothing of the application was started
    previous.kill();
    previous.waitForFinished();

    // With no such process the run callback's value, 7, becomes the status, and the alert count
    // stays at the 1 from above.
    EXPECT_EQ(desktop::runProcessEntry(
                  "no-such-tarvek-program", [&] { return ++runs, 7; }, [&] { ++alerts; }),
              7);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(desktop::isProcessRunning(QString()));
    EXPECT_EQ(desktop::previousMajorVersionExecutable(), "tarvek2");
}

TEST(ProcessEntry, OnlyTheUsersOtherProcessesCount) {
    // A process table of our own: this process, a process of the user, and
    // entries that are not processes.
    QTemporaryDir proc;
    auto process = [&](const QString& pid, const QByteArray& cmdline) {
        QDir(proc.path()).mkpath(pid);
        QFile file(proc.filePath(pid + "/cmdline"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cmdline);
    };
    // The explicit length keeps the NUL bytes that end each argument: "/opt/tarvek2" is 12 bytes
    // plus one, "--flag" 6 plus one, 20 in all.
    process(QString::number(::getpid()), QByteArray("/opt/tarvek2\0--flag\0", 20));
    EXPECT_FALSE(desktop::isProcessRunning("tarvek2", proc.path()));
    process("self", QByteArray("/opt/tarvek2\0", 13));
    EXPECT_FALSE(desktop::isProcessRunning("tarvek2", proc.path()));
    // The last path part of the first argument must match whole: "tarvek2" is found, while its
    // prefix "tarvek" below is not.
    process("4242", QByteArray("/usr/lib/tarvek2/tarvek2\0-psn\0", 30));
    EXPECT_TRUE(desktop::isProcessRunning("tarvek2", proc.path()));
    EXPECT_FALSE(desktop::isProcessRunning("tarvek", proc.path()));
}

TEST(AttentionRequests, SuppressedWhileADownloadRuns) {
    QWidget window;
    window.show();
    const ImportManagerApplication hooks = desktop::attentionHooks(&window);
    ASSERT_TRUE(hooks.suppressBouncingDockIcon && hooks.requestUserAttention);
    EXPECT_TRUE(TarvekApplication::requestUserAttention(&window));
    // The hook sets state shared by the whole process, so it is switched off again before the test
    // ends.
    hooks.suppressBouncingDockIcon(true);
    EXPECT_TRUE(TarvekApplication::suppressBouncingDockIcon());
    EXPECT_FALSE(TarvekApplication::requestUserAttention(&window));
    hooks.suppressBouncingDockIcon(false);
    EXPECT_TRUE(TarvekApplication::requestUserAttention(&window));
    EXPECT_FALSE(TarvekApplication::requestUserAttention(nullptr));
}
