// Brings the previous major version's database of a data folder ("Tarvek.sqlite", the
// name the data-folder upgrade gives it) to that version's last schema, as the first
// launch does before it copies the data into the store.
//
//   upgrade_run --data-folder DIR [--previous-folder DIR] --email E [--upgrade-only]
//
// Runs without windows what the first start and the first-launch upgrade stage do.
// When the data folder is missing, the previous version's data folder is taken over
// (found where the application finds it, unless --previous-folder names it). With
// --upgrade-only the database is only brought to its last schema and "schema
// version N" and "tables N" are printed. Otherwise a local service account with the
// e-mail E becomes the active one (no service is asked), the database is upgraded
// and copied into the store ("Tarvek.storedata"), the stored report files are
// imported again, and the store's counts are printed. A failure prints its message
// and exits non-zero, leaving the previous version's file as it was; a second run
// copies nothing twice.
#include "common/framework/database/kx_database.h"
#include "common/framework/utilities/errors/error_extensions.h"
#include "common/document/data_folder_lock.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/migration/app_store_database.h"
#include "common/migration/data_folder_upgrade.h"
#include "common/model/tvk_connect_account.h"
#include "common/migration/first_launch_upgrade.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

namespace {

constexpr const char* kUsage = "usage: upgrade_run --data-folder DIR [--previous-folder DIR] --email E [--upgrade-only]";

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "upgrade_run: %s\n", qPrintable(message));
    std::exit(1);
}

// Every stored report file of every connect account, imported again as the forced
// reimport does.
void reimportStoredReports(const ManagedObjectContextPtr& root, const QString& dataFolder) {
    struct Account {
        platform::store::ObjectId id;
        QString folder;
    };
    QList<Account> accounts;
    root->performAndWait([&] {
        for (const auto& account : tvk_findInContext<TVKConnectAccount>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
            accounts.append({account->objectId(), account->fileSystemPathComponent()});
    });
    const ReportStore reports(dataFolder);
    for (const Account& account : accounts) {
        const ManagedObjectContextPtr context = tvk_backgroundThreadChildContext(root);
        const auto helper = ReportImportHelper::helperForAccountWithId(account.id, context, dataFolder);
        for (const QString& file : reports.reportFileNamesForAccountWithFileSystemPathComponent(account.folder))
            helper->importReportFromFile(file);
        root->performAndWait([&] {
            platform::Error error;
            if (!root->save(&error)) fail(error.localizedDescription());
        });
    }
}

bool hasStoredReports(const ManagedObjectContextPtr& root, const QString& dataFolder) {
    bool any = false;
    root->performAndWait([&] {
        const ReportStore reports(dataFolder);
        for (const auto& account : tvk_findInContext<TVKConnectAccount>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
            any = any || !reports.reportFileNamesForAccountWithFileSystemPathComponent(account->fileSystemPathComponent()).isEmpty();
    });
    return any;
}

// The copy into the store, as the first-launch stage runs it.
int copyIntoStore(const QString& dataFolder, const QString& email) {
    platform::Error error;
    auto model = tvk_currentManagedObjectModel(&error);
    if (!model) fail(error.localizedDescription());
    auto store = platform::store::SqliteStore::open(QDir(dataFolder).filePath(QStringLiteral("Tarvek.storedata")), model,
                                                    {}, &error);
    if (!store) fail(error.localizedDescription());
    const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    root->performAndWait([&] {
        auto account = tvk_findFirstInContext(QStringLiteral("TVKTarvekAccount"), root, QStringLiteral("email == %@"), {email});
        if (!account) account = tvk_insertIntoContext(QStringLiteral("TVKTarvekAccount"), root);
        for (const auto& other : tvk_findInContext(QStringLiteral("TVKTarvekAccount"), root, QString(), {}).value_or(ManagedObjectList()))
            other->setValueForKey(QStringLiteral("active"), other == account);
        account->setValueForKey(QStringLiteral("email"), email);
        if (!root->save(&error)) fail(error.localizedDescription());
    });

    QTemporaryDir scratch;
    platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.plist")));
    auto ended = std::make_shared<std::promise<QString>>();
    auto forceReimport = std::make_shared<std::atomic<bool>>(false);
    FirstLaunchUpgrade::Input input;
    input.dataFolder = dataFolder;
    input.migrateFromPrevious = true;
    input.root = root;
    input.settings = [forceReimport](const QString& key, const QVariant& value) {
        if (key == FirstLaunchUpgrade::kForceReimportKey) *forceReimport = value.toBool();
    };
    input.needsReimport = [forceReimport, root, dataFolder] { return *forceReimport && hasStoredReports(root, dataFolder); };
    input.reimport = [root, dataFolder](auto, auto done) {
        reimportStoredReports(root, dataFolder);
        done();
    };
    input.userDefaults = &defaults;
    input.supportAddress = QStringLiteral("support");
    FirstLaunchUpgrade::Callbacks callbacks;
    callbacks.finished = [ended] { ended->set_value(QString()); };
    callbacks.failed = [ended](const QString&, const QString&, const QString& reason) { ended->set_value(reason); };
    const auto stage = FirstLaunchUpgrade::create(std::move(input), std::move(callbacks));
    stage->run();
    auto result = ended->get_future();
    if (result.wait_for(std::chrono::minutes(30)) != std::future_status::ready) fail(QStringLiteral("the upgrade did not end"));
    const QString failure = result.get();
    if (!failure.isEmpty()) fail(failure);

    root->performAndWait([&] {
        auto count = [&](const char* entity) {
            return tvk_countInContext(QLatin1String(entity), root).value_or(0);
        };
        std::printf("accounts %llu\nproducts %llu\ncollections %llu\nevents %llu\nreviews %llu\nratings breakdowns %llu\n"
                    "iad days %llu\nranking hours %llu\nranking days %llu\n",
                    count("TVKConnectAccount"), count("TVKProduct"), count("TVKCollection"), count("TVKEvent"),
                    count("TVKReview"), count("TVKRatingsBreakdown"), count("TVKIAdDayData"), count("TVKAppRankingHour"),
                    count("TVKAppRankingDay"));
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString dataFolder, previousFolder;
    bool upgradeOnly = false;
    QString email;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--data-folder") && i + 1 < arguments.size())
            dataFolder = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--previous-folder") && i + 1 < arguments.size())
            previousFolder = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--email") && i + 1 < arguments.size())
            email = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--upgrade-only"))
            upgradeOnly = true;
        else
            fail(QString::fromLatin1(kUsage));
    }
    if (dataFolder.isEmpty() || (!upgradeOnly && email.isEmpty())) fail(QString::fromLatin1(kUsage));
    dataFolder = QFileInfo(dataFolder).absoluteFilePath();

    // The first start: the previous version's folder taken over when the data folder is missing.
    {
        DataFolderUpgrade::Locations locations = DataFolderUpgrade::Locations::standard();
        if (!previousFolder.isEmpty()) {
            locations.previousDataFolder = QFileInfo(previousFolder).absoluteFilePath();
            locations.previousPreferencesFile.clear();
            locations.olderPreferencesFile.clear();
        }
        locations.applicationSupportFolder = QFileInfo(dataFolder).absolutePath();
        locations.dataFolderName = QFileInfo(dataFolder).fileName();
        QTemporaryDir scratch;
        platform::UserDefaults preferences(scratch.filePath(QStringLiteral("preferences.plist")));
        DataFolderUpgrade takeOver(locations, preferences);
        platform::Error error;
        bool previousFound = false;
        if (!takeOver.migrateDataFolderIfNecessary(&previousFound, &error)) fail(error.localizedDescription());
    }
    DataFolderLock lock(dataFolder);
    {
        platform::Error error;
        if (!lock.tryLock(&error)) fail(error.localizedDescription());
    }
    const QString path = QDir(dataFolder).filePath(QStringLiteral("Tarvek.sqlite"));
    if (!QFile::exists(path)) fail(QStringLiteral("no Tarvek.sqlite in %1").arg(dataFolder));
    if (!upgradeOnly) return copyIntoStore(dataFolder, email);

    // A file of a newer version is refused through a posted error.
    QString refused;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        KXErrorNotification, [&refused](const platform::Notification& notification) {
            refused = notification.object.value<platform::Error>().localizedDescription();
        });

    // The one flag a migration writes to the user defaults goes to a scratch file.
    QTemporaryDir scratch;
    platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.plist")));
    QString failure;
    auto done = std::make_shared<std::promise<void>>();
    std::weak_ptr<AppStoreDatabase> watch;
    try {
        auto database = AppStoreDatabase::create(path, [](const QString&, const QVariant&) {}, &defaults);
        watch = database;
        bool started = false;
        database->setOnStartedMigration([&started] { started = true; });
        database->setOnFinishedMigration([done] { done->set_value(); });
        database->setOnFailedMigration([&failure, done](const QString& name, const QString& reason) {
            failure = name + QStringLiteral(": ") + reason;
            done->set_value();
        });
        database->migrate();
        // A file with data is upgraded on a worker of its own.
        if (started && done->get_future().wait_for(std::chrono::minutes(30)) != std::future_status::ready)
            fail(QStringLiteral("the upgrade did not end"));
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
    }
    while (!watch.expired()) QThread::msleep(2);
    if (!failure.isEmpty()) fail(failure);
    if (!refused.isEmpty()) fail(refused.replace(QStringLiteral("$APPLICATION_NAME"), QStringLiteral("Tarvek")));

    KXRows version, tables;
    try {
        const auto database = std::make_unique<KXDatabase>(path);
        version =
        database->executeSql(QStringLiteral("SELECT value FROM ApplicationProperties WHERE name = ?"),
                                           {QStringLiteral("databaseVersion")});
        tables = database->executeSql(QStringLiteral(
            "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
    }
    std::printf("schema version %s\ntables %s\n",
                qPrintable(version.isEmpty() ? QStringLiteral("0") : version.first().value(QStringLiteral("value")).toString()),
                qPrintable(tables.isEmpty() ? QStringLiteral("0") : tables.first().value(QStringLiteral("n")).toString()));
    return 0;
}
