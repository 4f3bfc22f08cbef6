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
// version N" and "tables N" are printed. Otherwise the folder is opened as the
// application's document, a local service account with the e-mail E becomes the
// active one (no service is asked), the database is upgraded and copied into the
// store ("Tarvek.storedata"), the stored report files are imported again by the
// document's import manager, and the store's counts are printed. A failure prints its message
// and exits non-zero, leaving the previous version's file as it was; a second run
// copies nothing twice.
#include "common/framework/database/kx_database.h"
#include "common/framework/utilities/errors/error_extensions.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/document/data_folder_lock.h"
#include "common/document/tvk_document.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_service/download_currencies_step.h"
#include "common/migration/app_store_database.h"
#include "common/migration/data_folder_upgrade.h"
#include "common/model/tvk_log_entry.h"
#include "common/migration/first_launch_upgrade.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log_lines.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/user_defaults_settle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

namespace {

constexpr const char* kUsage = "usage: upgrade_run --data-folder DIR [--previous-folder DIR] --email E [--upgrade-only]";

// The run's scratch files (its settings) live in this process's own folder of the
// user's private temporary folder, never in a shared one: it goes on every way out
// but a kill, and what a killed run left the next run sweeps.
void releaseScratch() { releaseApplicationTemporaryDirectory(QCoreApplication::applicationName()); }

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "upgrade_run: %s\n", qPrintable(message));
    // Settled before the scratch goes, so that no late write makes it again.
    platform::settleEveryUserDefaults();
    releaseScratch();
    platform::leaveProcess(1);
}

QString scratchFile(const QString& name) {
    platform::Error error;
    const QString folder = applicationTemporaryDirectory(QCoreApplication::applicationName(), &error);
    if (folder.isEmpty()) fail(QStringLiteral("no private temporary folder: %1").arg(error.localizedDescription()));
    return QDir(folder).filePath(name);
}

struct ScratchRelease {
    ScratchRelease() = default;
    ScratchRelease(const ScratchRelease&) = delete;
    ScratchRelease& operator=(const ScratchRelease&) = delete;
    ~ScratchRelease() { releaseScratch(); }
};

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs the main loop until the condition holds; the tick wakes it to look.
void waitUntil(const std::function<bool()>& condition) {
    QTimer tick;
    tick.start(20);
    QEventLoop loop;
    while (!condition()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The copy into the store and the reimport of the stored report files, as the
// first-launch stage runs them on the application's document: its store (with the
// seed of exchange rates), its settings and its import manager.
// giveBack runs after a failed upgrade, once the store is closed.
int copyIntoStore(const QString& dataFolder, const QString& previousFolder, const QString& email,
                  const std::function<void()>& giveBack) {
    // The settings of this run (the pending reimport among them) and the one flag a
    // migration writes stay out of the user's own defaults.
    platform::UserDefaults defaults(scratchFile(QStringLiteral("defaults.plist")));
    // The document takes the folder's lock: two programs never write one store.
    auto document = std::make_shared<TVKDocument>(dataFolder, defaults);
    const ManagedObjectContextPtr root = document->managedObjectContext();
    if (!root) fail(QStringLiteral("the store cannot be opened: %1").arg(document->startupError().localizedDescription()));
    root->performAndWait([&] {
        platform::Error error;
        auto account = tvk_findFirstInContext(QStringLiteral("TVKTarvekAccount"), root, QStringLiteral("email == %@"), {email});
        if (!account) account = tvk_insertIntoContext(QStringLiteral("TVKTarvekAccount"), root);
        for (const auto& other :
             tvk_findInContext(QStringLiteral("TVKTarvekAccount"), root, QString(), {}).value_or(ManagedObjectList()))
            other->setValueForKey(QStringLiteral("active"), other == account);
        account->setValueForKey(QStringLiteral("email"), email);
        if (!root->save(&error)) fail(error.localizedDescription());
    });

    // No service is asked: the rates step of a local account stores the seed of
    // rates when there are none and asks for nothing newer.
    ImportStepFactory factory = ImportStepFactory::standard();
    factory.downloadCurrencies = [&defaults](const ImportStepFactory::Document& doc) -> ImportStepFactory::StepPtr {
        auto step = ImportStep::stepWithDocument<DownloadCurrenciesStep>(doc);
        step->setUserDefaults(&defaults);
        return step;
    };
    const auto manager = ImportManager::managerForDocument(document, factory);
    const platform::Date started = platform::Clock::current().now();

    QString failure;
    bool ended = false;
    FirstLaunchUpgrade::Input input;
    input.dataFolder = dataFolder;
    input.migrateFromPrevious = true;
    input.previousDataFolder = previousFolder;
    input.root = root;
    std::weak_ptr<TVKDocument> weak = document;
    input.settings = [weak](const QString& key, const QVariant& value) {
        if (const auto doc = weak.lock()) doc->settings().setObject(value, key);
    };
    // The import manager answers on the main thread only; off it the answer is
    // "maybe", and the reimport below asks again there.
    input.needsReimport = [manager] { return !onMainThread() || manager->needsReimport(); };
    input.reimport = [manager](auto, auto done) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [manager, done] {
                manager->reimportIfNecessary();
                done();
            },
            Qt::QueuedConnection);
    };
    input.userDefaults = &defaults;
    input.supportAddress = TVKDocument::kSupportAddress;
    FirstLaunchUpgrade::Callbacks callbacks;
    auto onMain = [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    };
    callbacks.finished = [&ended, onMain] { onMain([&ended] { ended = true; }); };
    callbacks.failed = [&ended, &failure, onMain](const QString&, const QString&, const QString& reason) {
        onMain([&ended, &failure, reason] {
            failure = reason;
            ended = true;
        });
    };
    const auto stage = FirstLaunchUpgrade::create(std::move(input), std::move(callbacks));
    stage->run();
    waitUntil([&] { return ended && !manager->downloadInProgress(); });
    if (!failure.isEmpty()) {
        platform::Error error;
        if (!document->closeStore(&error))
            fail(failure + QStringLiteral("; the store could not be closed: ") + error.localizedDescription());
        giveBack();
        fail(failure);
    }

    // A reimport that went wrong says so in the activity log.
    QStringList problems;
    root->performAndWait([&] {
        const auto errors = tvk_findInContext<TVKLogEntry>(root, QStringLiteral("severity == %@ AND messageDate >= %@"),
                                                           {TVKLogEntry::kSeverityError, QVariant::fromValue(started)});
        if (!errors) {
            problems << QStringLiteral("the activity log cannot be read");
            return;
        }
        for (const auto& entry : *errors) problems << entry->title() + QStringLiteral(": ") + entry->details();
    });
    if (!problems.isEmpty()) fail(problems.join(QStringLiteral("; ")));
    // Everything written before the figures are read and the folder let go.
    if (!document->canTerminate()) fail(QStringLiteral("the store could not be saved"));

    root->performAndWait([&] {
        auto count = [&](const char* entity) { return tvk_countInContext(QLatin1String(entity), root).value_or(0); };
        std::printf(
            "accounts %llu\nproducts %llu\ncollections %llu\nevents %llu\nreviews %llu\nratings breakdowns %llu\n"
            "iad days %llu\nranking hours %llu\nranking days %llu\n",
            count("TVKConnectAccount"), count("TVKProduct"), count("TVKCollection"), count("TVKEvent"), count("TVKReview"),
            count("TVKRatingsBreakdown"), count("TVKIAdDayData"), count("TVKAppRankingHour"), count("TVKAppRankingDay"));
    });
    // The store's file alone holds the copy, with nothing left beside it.
    platform::Error error;
    if (!document->closeStore(&error))
        fail(QStringLiteral("the store could not be closed: %1").arg(error.localizedDescription()));
    return 0;
}

int run(const QCoreApplication& app) {
    const platform::LogLineLimit logLineLimit;
    sweepAbandonedTemporaryFolders(QCoreApplication::applicationName());
    const ScratchRelease scratch;
    QString dataFolder, previousFolder;
    bool upgradeOnly = false;
    QString email;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--data-folder") && i + 1 < arguments.size()) dataFolder = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--previous-folder") && i + 1 < arguments.size())
            previousFolder = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--email") && i + 1 < arguments.size()) email = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--upgrade-only")) upgradeOnly = true;
        else fail(QString::fromLatin1(kUsage));
    }
    if (dataFolder.isEmpty() || (!upgradeOnly && email.isEmpty())) fail(QString::fromLatin1(kUsage));
    dataFolder = QFileInfo(dataFolder).absoluteFilePath();

    // The first start: the previous version's folder taken over when the data folder is
    // missing. A failed upgrade gives that folder back, so a later run takes it over again.
    std::function<void()> giveBack = [] {};
    QString foundPreviousFolder;
    {
        DataFolderUpgrade::Locations locations = DataFolderUpgrade::Locations::standard();
        if (!previousFolder.isEmpty()) {
            locations.previousDataFolder = QFileInfo(previousFolder).absoluteFilePath();
            locations.previousPreferencesFile.clear();
            locations.olderPreferencesFile.clear();
        }
        locations.applicationSupportFolder = QFileInfo(dataFolder).absolutePath();
        locations.dataFolderName = QFileInfo(dataFolder).fileName();
        platform::UserDefaults preferences(scratchFile(QStringLiteral("preferences.plist")));
        DataFolderUpgrade takeOver(locations, preferences);
        platform::Error error;
        bool previousFound = false;
        if (!takeOver.migrateDataFolderIfNecessary(&previousFound, &error)) fail(error.localizedDescription());
        if (previousFound) foundPreviousFolder = locations.previousDataFolder;
        if (takeOver.tookOverPreviousFolder())
            giveBack = [locations] {
                platform::Error error;
                if (!DataFolderUpgrade::giveBackDataFolder(locations, &error))
                    std::fprintf(stderr, "upgrade_run: the data folder stays: %s\n", qPrintable(error.localizedDescription()));
            };
    }
    const QString path = QDir(dataFolder).filePath(QStringLiteral("Tarvek.sqlite"));
    if (!QFile::exists(path)) fail(QStringLiteral("no Tarvek.sqlite in %1").arg(dataFolder));
    if (!upgradeOnly) return copyIntoStore(dataFolder, foundPreviousFolder, email, giveBack);
    DataFolderLock lock(dataFolder);
    {
        platform::Error error;
        if (!lock.tryLock(&error)) fail(error.localizedDescription());
    }

    // A file of a newer version is refused through a posted error.
    QString refused;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        KXErrorNotification, [&refused](const platform::Notification& notification) {
            refused = notification.object.value<platform::Error>().localizedDescription();
        });

    // The one flag a migration writes to the user defaults goes to a scratch file.
    platform::UserDefaults defaults(scratchFile(QStringLiteral("defaults.plist")));
    QString failure;
    auto done = std::make_shared<std::promise<void>>();
    std::weak_ptr<AppStoreDatabase> watch;
    try {
        auto database = AppStoreDatabase::create(
            path, [](const QString&, const QVariant&) {}, &defaults);
        watch = database;
        bool started = false;
        database->setOnStartedMigration([&started] { started = true; });
        database->setOnFinishedMigration([done] { done->set_value(); });
        database->setOnFailedMigration([&failure, done](const QString& name, const QString& reason) {
            failure = AppStoreDatabase::failureText(name, reason);
            done->set_value();
        });
        database->migrate();
        // A file with data is upgraded on a worker of its own.
        if (started && done->get_future().wait_for(std::chrono::minutes(30)) != std::future_status::ready)
            fail(QStringLiteral("the upgrade did not end"));
    } catch (const std::exception& error) {
        const QString damaged = AppStoreDatabase::damagedFileReason(error);
        fail(damaged.isNull() ? QString::fromUtf8(error.what()) : damaged);
    }
    while (!watch.expired()) QThread::msleep(2);
    if (!failure.isEmpty()) fail(failure);
    if (!refused.isEmpty()) fail(refused.replace(QStringLiteral("$APPLICATION_NAME"), QStringLiteral("Tarvek")));

    KXRows version, tables;
    try {
        const auto database = std::make_unique<KXDatabase>(path);
        version = database->executeSql(QStringLiteral("SELECT value FROM ApplicationProperties WHERE name = ?"),
                                       {QStringLiteral("databaseVersion")});
        tables = database->executeSql(
            QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
    }
    std::printf("schema version %s\ntables %s\n",
                qPrintable(version.isEmpty() ? QStringLiteral("0") : version.first().value(QStringLiteral("value")).toString()),
                qPrintable(tables.isEmpty() ? QStringLiteral("0") : tables.first().value(QStringLiteral("n")).toString()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        status = run(app);
    }
    platform::leaveProcess(status);
}
