// Brings the previous major version's database of a data folder ("Tarvek.sqlite", the
// name the data-folder upgrade gives it) to that version's last schema, as the first
// launch does before it copies the data into the store.
//
//   upgrade_run --data-folder DIR --upgrade-only
//
// Prints "schema version N" and "tables N"; on failure the message, and a non-zero
// exit. The copy into the store comes with --upgrade-only left out, once it exists.
#include "common/framework/database/kx_database.h"
#include "common/framework/utilities/errors/error_extensions.h"
#include "common/migration/app_store_database.h"

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

namespace {

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "upgrade_run: %s\n", qPrintable(message));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString dataFolder;
    bool upgradeOnly = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--data-folder") && i + 1 < arguments.size())
            dataFolder = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--upgrade-only"))
            upgradeOnly = true;
        else
            fail(QStringLiteral("usage: upgrade_run --data-folder DIR --upgrade-only"));
    }
    if (dataFolder.isEmpty() || !upgradeOnly)
        fail(QStringLiteral("usage: upgrade_run --data-folder DIR --upgrade-only (the copy into the store is not "
                            "built yet)"));
    const QString path = QDir(dataFolder).filePath(QStringLiteral("Tarvek.sqlite"));
    if (!QFile::exists(path)) fail(QStringLiteral("no Tarvek.sqlite in %1").arg(dataFolder));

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
