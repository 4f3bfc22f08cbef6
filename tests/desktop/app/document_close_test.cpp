// The application's quit, as the process entry runs it: the quit command, then the
// application's objects going away. Afterwards the store file alone (a copy of it
// without the log beside it, as a person backs it up) holds everything saved, no
// log is left beside it, and the settings changed just before the quit are on disk.
#include "desktop/app/app_startup.h"
#include "desktop/app/main_menu.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_document.h"

#include "common/document/data_model.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_product.h"
#include "common/services/remote/remote_config.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/network_reachability.h"
#include "platform/store/managed_object_context.h"

#include "support/fake_http_service.h"
#include "support/store_file_alone.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

namespace {

qint64 rowsOf(const QString& file, const char* table) {
    sqlite3* db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT COUNT(*) FROM \"") + table + "\"";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// The preferences as the file holds them (its header, then the whole map), read
// without an instance: one made in this process would first have the live ones
// write what they hold back, and the quit's own write would go unseen.
QVariant storedPreference(const QString& file, const QString& key) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QDataStream stream(&in);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    QMap<QString, QVariant> map;
    stream >> magic >> version >> map;
    return stream.status() == QDataStream::Ok ? map.value(key) : QVariant();
}

// The application started as the process entry starts it, on the folder, with every
// remote at `nowhere` and no automatic download; once its document is built.
std::unique_ptr<desktop::RunningApplication> startApplication(const QString& folder, const FakeHttpService& nowhere,
                                                              platform::UserDefaults& defaults) {
    RemoteConfig config = RemoteConfig::builtIn();
    config.serviceUrl = nowhere.url(QStringLiteral("/api/"));
    config.rankingUrl = nowhere.url();
    config.publicStoreUrl = nowhere.url();
    for (const QString& key : {TarvekAppDelegate::kAutoDownloadReportsKey, TarvekAppDelegate::kAutoDownloadRankingsKey,
                               TarvekAppDelegate::kAutoDownloadReviewsKey})
        defaults.setValue(key, false);
    desktop::StartOptions options;
    options.dataFolder = folder;
    options.remotes = config;
    options.defaults = &defaults;
    options.reachability = std::make_unique<platform::net::FixedNetworkReachability>();
    options.listenForReopen = false;
    auto running = desktop::RunningApplication::start(std::move(options));
    if (!QTest::qWaitFor([&] { return running->document() != nullptr; }, 30000)) return nullptr;
    return running;
}

}  // namespace

TEST(DocumentClose, AfterTheQuitTheStoreFileAloneHoldsEverythingAndNoLogIsLeft) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Data.tarvek"));
    const QString store = QDir(folder).filePath(QStringLiteral("Tarvek.storedata"));
    FakeHttpService nowhere;  // every address of the run: nothing leaves the machine
    const QString defaultsFile = dir.filePath(QStringLiteral("defaults.plist"));
    platform::UserDefaults defaults(defaultsFile);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        auto running = startApplication(folder, nowhere, defaults);
        ASSERT_TRUE(running);
        // What a download leaves: products of an account, saved through to the file.
        // The test's own hold on the store ends before the quit, as a step's does.
        {
            const ManagedObjectContextPtr root = running->document()->managedObjectContext();
            const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
            child->performAndWait([&] {
                auto account = tvk_insertIntoContext<TVKConnectAccount>(child);
                account->setName(QStringLiteral("Shop %1").arg(start));
                for (int i = 0; i < 40; ++i) {
                    auto product = tvk_insertIntoContext<TVKProduct>(child);
                    product->setName(QStringLiteral("Product %1").arg(i));
                    product->setConnectAccount(account);
                }
                platform::Error error;
                EXPECT_TRUE(tvk_save(child, &error)) << error.debugString().toStdString();
            });
            root->performAndWait([&] {
                platform::Error error;
                EXPECT_TRUE(root->save(&error)) << error.debugString().toStdString();
            });
        }
        defaults.setValue(QStringLiteral("QuitProbe"), start);
        // A partner added a moment before the quit, as a screen saves it: into the
        // root, whose own write is still to come.
        {
            const ManagedObjectContextPtr screen = running->document()->mainQueueManagedObjectContext();
            auto partner = tvk_insertIntoContext<TVKPartner>(screen);
            partner->setName(QStringLiteral("Partner %1").arg(start));
            platform::Error error;
            EXPECT_TRUE(tvk_saveWithParent(screen, &error)) << error.debugString().toStdString();
        }

        // A screen's query still runs at the quit and holds the store until it ends.
        std::atomic<bool> queryEnded{false};
        {
            const ManagedObjectContextPtr query = tvk_backgroundThreadChildContext(running->document()->managedObjectContext());
            query->perform([query, &queryEnded] {
                QThread::msleep(1500);
                queryEnded = true;
            });
        }

        running->delegate().terminate();
        running.reset();  // as the process entry lets it go once the event loop ended
        // The process ends right here: no queue gets another turn to let the store go.
        expectNothingBesideTheStore(store);
        EXPECT_EQ(numberInStoreFileAlone(store, "SELECT COUNT(*) FROM TVKPartner"), start);
        ASSERT_TRUE(QTest::qWaitFor([&] { return queryEnded.load(); }, 10000));

        const QString copy = dir.filePath(QStringLiteral("copy.storedata"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(store, copy));
        EXPECT_EQ(rowsOf(copy, "TVKProduct"), 40 * start);
        EXPECT_EQ(rowsOf(copy, "TVKConnectAccount"), start);
        EXPECT_EQ(storedPreference(defaultsFile, QStringLiteral("QuitProbe")), QVariant(start));
    }
}

// A screen's loading that runs at the quit ends before the store closes under it
// (and so before the application object goes): none of its reads fails.
TEST(DocumentClose, AScreensLoadingEndsBeforeTheStoreCloses) {
    QTemporaryDir dir;
    FakeHttpService nowhere;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    auto running = startApplication(dir.filePath(QStringLiteral("Data.tarvek")), nowhere, defaults);
    ASSERT_TRUE(running);

    // Many reads, each through the store: they outlast the quit's own work.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto failed = std::make_shared<std::atomic<int>>(0);
    const auto token = running->document()->dataModel()->doWithManagedObjectContextOnThread(
        [started, ended, failed](const TVKOperationState&, const ManagedObjectContextPtr& context) {
            started->store(true);
            for (int i = 0; i < 2000; ++i)
                if (!tvk_countInContext(QStringLiteral("TVKProduct"), context)) ++*failed;
            ended->store(true);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->load(); }, 30000));
    running->delegate().terminate();
    running.reset();
    EXPECT_TRUE(ended->load()) << "the loading outlived the document";
    EXPECT_EQ(failed->load(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended->load(); }, 60000));
}
