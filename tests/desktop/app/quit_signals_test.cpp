// The built application, ended by SIGTERM (a logout, a shutdown), SIGINT (Ctrl+C) or
// SIGHUP (its terminal closed), quits as its Quit command does: it exits with status 0
// and its store is closed whole, with no log beside it, whether the signal comes
// before its document is built or after.
#include "common/document/tvk_document.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include "support/child_test_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(QuitSignals, TheApplicationQuitsAsItsQuitCommandDoesAndClosesItsStoreWhole) {
    const struct {
        int number;
        bool waitForTheStore;  // NO: the signal comes while the application starts
    } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.number)) + (c.waitForTheStore ? " once the store is open" : " at start"));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Data"));
        const QString store = QDir(folder).filePath(TVKDocument::kStoreFileName);

        QProcessEnvironment environment = testing_support::childTestEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing leaves the machine: every remote address is a closed loopback port.
        for (const char* variable :
             {"TARVEK_SERVICE_URL", "TARVEK_RANKING_URL", "TARVEK_PUBLIC_STORE_URL", "TARVEK_PRESS_ICON_URL"})
            environment.insert(QString::fromLatin1(variable), QStringLiteral("http://127.0.0.1:9/"));
        QProcess application;
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.start(QStringLiteral(TARVEK_APPLICATION_BINARY), {QStringLiteral("--data-folder"), folder});
        ASSERT_TRUE(application.waitForStarted(30000));
        if (c.waitForTheStore) {
            // The document opens the store after the handlers are in place.
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(store + QStringLiteral("-wal")); }, 60000))
                << application.readAll().toStdString();
        } else {
            // The data folder is made just before the handlers are installed.
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(folder); }, 60000)) << application.readAll().toStdString();
        }
        ASSERT_EQ(::kill(pid_t(application.processId()), c.number), 0);
        const bool ended = application.waitForFinished(60000);
        const std::string output = application.readAll().toStdString();
        if (!ended) application.kill();
        ASSERT_TRUE(ended) << output;
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(application.exitCode(), 0) << output;

        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("-shm")));
        platform::Error error;
        const auto metadata = platform::store::readStoreMetadata(store, &error);
        ASSERT_TRUE(metadata) << error.debugString().toStdString();
        EXPECT_EQ(metadata->modelVersion, QStringLiteral("Tarvek 3M7"));
        // The file alone opens as the application's store, with what the start wrote.
        auto opened =
            platform::store::SqliteStore::open(store, tvk_currentManagedObjectModel(&error), TVKDocument::storeOptions(), &error);
        ASSERT_TRUE(opened) << error.debugString().toStdString();
        const auto context = platform::store::ManagedObjectContext::makeRoot(std::move(opened));
        context->performAndWait(
            [&] { EXPECT_GT(tvk_countInContext(QStringLiteral("TVKCurrencyExchangeRate"), context).value_or(0), 0u); });
        ASSERT_TRUE(context->closeStore(&error)) << error.debugString().toStdString();
    }
}

}  // namespace
