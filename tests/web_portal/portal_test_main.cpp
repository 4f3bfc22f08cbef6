// Entry point of the web-portal driver tests: the web engine is prepared before the
// QApplication exists (shared GL contexts; no sandbox as root; no GPU), on the
// offscreen platform, with HOME and the XDG folders in a private temporary folder.
#include "platform/foundation/log_lines.h"
#include "support/private_folders.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the application's: a page's log text is written cut.
    const platform::LogLineLimit logLineLimit;
    // The engine's sandbox refuses to start as root.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QTemporaryDir root(QDir::tempPath() + "/tarvek-portal-test-XXXXXX");
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create the temporary test folder\n");
        return 2;
    }
    testing_support::usePrivateFolders(root.path());

    QApplication app(argc, argv);
    // The engine's start-up summary is not news.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication::setApplicationName("Tarvek");
    QApplication::setOrganizationName("Tarvek");

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
