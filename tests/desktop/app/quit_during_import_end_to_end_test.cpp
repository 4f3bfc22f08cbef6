// A quit during a large download on the built application, as a person meets it: the
// application signed in, under a keyring of its own, with the maker's service at its
// loopback fake, which lists one daily report of 12,000 lines, each a new product.
// The automatic download takes it in; SIGTERM (a logout) or the Quit command's
// Ctrl+Q comes while the report is imported or while the totals are rebuilt. The
// process ends within seconds with status 0, nothing lies beside the store, the store
// checks whole, and its totals are either rebuilt or still marked as out of date
// (never half rebuilt and taken for whole).
#include "common/document/tvk_document.h"
#include "common/download_import/cache_steps.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "platform/keychain/secret_service_keychain.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"
#include "shelf/common/download_import/steps_service/service_sign_in.h"
#include "tools/report_generator/report_generator.h"

#include "support/child_test_process.h"
#include "support/fake_maker_service.h"
#include "virtual_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/types.h>

// Named apart: unity batches put test files together.
namespace quit_during_import_road {

using namespace std::chrono_literals;

// Set for the child run that puts the service's password into the keyring.
constexpr char kPasswordChild[] = "TARVEK_QUIT_ROAD_PASSWORD_CHILD";
constexpr int kProducts = 12000;
constexpr qint64 kLargeReport = 100;

// Run inside the keyring's session just before the application: a signed-in
// person's keyring holds the service's password.
TEST(QuitDuringImportKeyring, StoresTheServicePassword) {
    if (!qEnvironmentVariableIsSet(kPasswordChild)) GTEST_SKIP() << "the road's child run";
    platform::SecretServiceKeychain keychain{30s};
    platform::Error error;
    ASSERT_TRUE(
        keychain.storePassword(TVKTarvekAccount::kPasswordService, MakerServiceFake::kEmail, MakerServiceFake::kPassword, &error))
        << error.debugString().toStdString();
}

// One value of a query on the store file, read-only and closed again at once (a
// reader left open would keep the application from removing the store's log).
std::optional<qint64> storeValue(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    std::optional<qint64> value;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

QString integrityCheck(const QString& path) {
    sqlite3* db = nullptr;
    QString answer = QStringLiteral("not opened");
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

class QuitDuringImportRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is missing (scripts/install-deps installs it)";
        maker.setReportEightFails(false);
        // The automatic download asks first whether anything is new.
        maker.http().setHandler("GET", "/api/reports/check_for_new_data", [](const FakeHttpService::Request&) {
            return FakeHttpService::Answer(200, QByteArrayLiteral("{\"success\":true,\"has_new_data\":true}"));
        });
        report_generator::Options options;
        options.products = kProducts;
        options.countries = 1;
        options.density = 1.0;
        options.vendorId = MakerServiceFake::kVendorId;
        options.firstDay = options.lastDay = QDate(2012, 2, 1);
        maker.addReport(kLargeReport, report_generator::dailyFileName(options.firstDay, options), QStringLiteral("Daily"),
                        report_generator::dailySalesReport(options.firstDay, options));
    }
    void TearDown() override {
        // A case that failed half way leaves no application behind.
        if (running()) {
            if (const pid_t pid = applicationPid()) ::kill(pid, SIGKILL);
            application.waitForFinished(60000);
        }
    }

    QString dataFolder() const { return dir.filePath(QStringLiteral("Data.tarvek")); }
    QString store() const { return QDir(dataFolder()).filePath(TVKDocument::kStoreFileName); }

    // Signed in to the fake, first launch finished, nothing downloaded yet.
    void signIn() {
        QDir().mkpath(dataFolder());
        auto document = std::make_shared<TVKDocument>(dataFolder());
        ASSERT_TRUE(document->managedObjectContext());
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        const auto remotes = std::make_shared<const RemoteServices>(config);
        std::optional<bool> signedIn;
        QString problem;
        service_sign_in::signInAndSyncAccounts(remotes->service(), document, MakerServiceFake::kEmail,
                                               MakerServiceFake::kPassword, [&](bool ok, const QString& why) {
                                                   signedIn = ok;
                                                   problem = why;
                                               });
        ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn.has_value(); }, 60000));
        ASSERT_TRUE(*signedIn) << problem.toStdString();
        const ManagedObjectContextPtr root = document->managedObjectContext();
        root->performAndWait([&] {
            TVKTarvekAccount::sharedAccountForContext(root)->setFirstLaunchFinished(true);
            platform::Error error;
            ASSERT_TRUE(tvk_save(root, &error)) << error.debugString().toStdString();
        });
        platform::Error error;
        ASSERT_TRUE(document->closeStore(&error)) << error.debugString().toStdString();
    }

    // The built application on the data folder under a keyring of its own that holds
    // the password; offscreen, or on the display given.
    void start(const QString& display = QString()) {
        QProcessEnvironment environment = testing_support::childTestEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        environment.insert(QStringLiteral("TARVEK_SERVICE_URL"), maker.apiUrl().toString());
        // Nothing else leaves the machine: the other addresses are a closed loopback port.
        for (const char* variable : {"TARVEK_RANKING_URL", "TARVEK_PUBLIC_STORE_URL", "TARVEK_PRESS_ICON_URL"})
            environment.insert(QString::fromLatin1(variable), QStringLiteral("http://127.0.0.1:9/"));
        environment.insert(QString::fromLatin1(kPasswordChild), QStringLiteral("1"));
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        const QString script = QStringLiteral(
            "QT_QPA_PLATFORM=offscreen \"$0\" --gtest_filter=QuitDuringImportKeyring.* >/dev/null && exec env ${1:+DISPLAY=$1} "
            "\"$2\" --data-folder \"$3\"");
        application.start(QStringLiteral(TARVEK_WITH_KEYRING),
                          {QStringLiteral("sh"), QStringLiteral("-c"), script, QCoreApplication::applicationFilePath(), display,
                           QStringLiteral(TARVEK_APPLICATION_BINARY), dataFolder()});
        ASSERT_TRUE(application.waitForStarted(30000));
    }
    bool running() const { return application.state() == QProcess::Running; }
    // The built program under the keyring's wrapper.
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
    qint64 products() { return storeValue(store(), "SELECT count(*) FROM TVKProduct").value_or(-1); }

    // Waits for the moment: the large report served (its import runs), or its
    // products stored (the rebuild runs).
    void waitForMoment(bool rebuild) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return applicationPid() != 0 || !running(); }, 60000)) << output().toStdString();
        const bool reached = QTest::qWaitFor(
            [&] {
                if (!running()) return true;
                if (!rebuild) return maker.downloadsOf(kLargeReport) > 0;
                return products() >= kProducts;
            },
            240000);
        ASSERT_TRUE(reached && running()) << output().toStdString();
        QTest::qWait(rebuild ? 1000 : 300);
    }

    // The time from the quit to the end of the process in ms; -1 when it did not end.
    qint64 timeToExit(const std::function<void()>& quit) {
        QElapsedTimer clock;
        clock.start();
        quit();
        if (!application.waitForFinished(120000)) return -1;
        return clock.elapsed();
    }

    void expectTheStoreWhole(const char* moment) {
        EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("-shm")));
        EXPECT_EQ(integrityCheck(store()), QStringLiteral("ok"));
        // A report is in whole or not at all.
        const qint64 stored = products();
        EXPECT_TRUE(stored < 100 || stored >= kProducts) << stored;
        // The totals are whole, or the store says they are to be rebuilt.
        const qint64 marked = storeValue(store(), "SELECT count(*) FROM TVKProperty WHERE name = 'totalsOutOfDate'").value_or(-1);
        const qint64 unbuilt =
            storeValue(store(), "SELECT count(*) FROM TVKProductTotals WHERE totalUnits IS NULL OR totalUnits = 0").value_or(-1);
        EXPECT_TRUE(marked == 1 || unbuilt == 0) << "marked " << marked << ", totals not rebuilt " << unbuilt;
        std::printf("[ quit road ] %s: %lld products stored, totals %s\n", moment, (long long)stored,
                    marked == 1 ? "marked out of date" : "rebuilt");
        // The application's own open takes it.
        platform::Error error;
        auto opened = platform::store::SqliteStore::open(store(), tvk_currentManagedObjectModel(&error),
                                                         TVKDocument::storeOptions(), &error);
        ASSERT_TRUE(opened) << error.debugString().toStdString();
        const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(opened));
        ASSERT_TRUE(root->closeStore(&error)) << error.debugString().toStdString();
    }

    QTemporaryDir dir;
    MakerServiceFake maker;
    QProcess application;
    QString m_output;
};

TEST_F(QuitDuringImportRoad, SigtermDuringTheImportOrTheRebuildEndsTheApplicationWithTheStoreWhole) {
    for (const bool rebuild : {false, true}) {
        const char* moment = rebuild ? "SIGTERM during the rebuild" : "SIGTERM during the import";
        SCOPED_TRACE(moment);
        ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
        m_output.clear();
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(waitForMoment(rebuild));
        const pid_t pid = applicationPid();
        ASSERT_GT(pid, 0);
        const qint64 ms = timeToExit([&] { ::kill(pid, SIGTERM); });
        std::printf("[ quit road ] %s: ended %lld ms after the signal\n", moment, (long long)ms);
        ASSERT_GE(ms, 0) << "did not end: " << output().toStdString();
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0) << output().toStdString();
        expectTheStoreWhole(moment);
    }
}

// Ctrl+Q typed into the account window while the totals are rebuilt.
TEST_F(QuitDuringImportRoad, CtrlQDuringTheRebuildEndsTheApplicationWithTheStoreWhole) {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    testing_support::VirtualDisplay display;
    ASSERT_TRUE(display.start());
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(start(display.name()));
    ASSERT_NO_FATAL_FAILURE(waitForMoment(true));
    const pid_t pid = applicationPid();
    ASSERT_GT(pid, 0);
    const QString window =
        display.xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}).section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(window.isEmpty()) << output().toStdString();
    display.xdotool({"windowfocus", window});
    QTest::qWait(300);
    const qint64 ms = timeToExit([&] { display.xdotool({"key", "ctrl+q"}); });
    std::printf("[ quit road ] Ctrl+Q during the rebuild: ended %lld ms after the keys\n", (long long)ms);
    ASSERT_GE(ms, 0) << "did not end: " << output().toStdString();
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0) << output().toStdString();
    expectTheStoreWhole("Ctrl+Q during the rebuild");
}

}  // namespace quit_during_import_road
