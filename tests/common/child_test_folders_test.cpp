// A test's child run of its own executable gets folders of its own inside the
// parent's: a child that ends at once (_Exit, as the endings under test do) removes
// nothing, and the parent's end removes what it left.
#include "support/child_test_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace child_test_folders {

// The child half of the next test.
TEST(ChildTestFolders, ChildTellsItsFolderAndEndsAtOnce) {
    if (qEnvironmentVariableIsEmpty("TARVEK_CHILD_FOLDERS_CHILD")) GTEST_SKIP() << "run by the next test";
    std::printf("child folder [%s]\n", qPrintable(qEnvironmentVariable("TARVEK_TEST_ROOT")));
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(ChildTestFolders, AChildThatEndsAtOnceLeavesItsFolderInsideThisOne) {
    QProcess child;
    QProcessEnvironment environment = testing_support::childTestEnvironment();
    environment.insert(QStringLiteral("TARVEK_CHILD_FOLDERS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ChildTestFolders.ChildTells*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QRegularExpressionMatch told = QRegularExpression(QStringLiteral("child folder \\[(.+)\\]")).match(out);
    ASSERT_TRUE(told.hasMatch()) << out.toStdString();
    const QString folder = told.captured(1);
    EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();  // the child removed nothing
    const QString own = qEnvironmentVariable("TARVEK_TEST_ROOT");
    EXPECT_TRUE(folder.startsWith(own + QLatin1Char('/'))) << folder.toStdString() << " is not inside " << own.toStdString();
}

}  // namespace child_test_folders
