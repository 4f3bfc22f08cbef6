#pragma once
// Files of the previous version at any version: the real list cut after entry n
// brings a file there; fillEveryTable() then puts a row into every table.

#include "common/framework/database/kx_database.h"
#include "common/migration/app_store_database.h"
#include "common/migration/legacy_migrations.h"
#include "platform/foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QVariantMap>

#include <chrono>
#include <future>

namespace previous_version {

// The previous version's database with its list cut after `count` entries.
class LimitedDatabase : public AppStoreDatabase {
public:
    LimitedDatabase(const QString& path, int count, KXSettingsWriter settings, platform::UserDefaults* defaults)
        : AppStoreDatabase(path, std::move(settings), defaults), m_count(count) {}
    KXMigrationList migrations() override {
        const KXMigrationList all = AppStoreDatabase::migrations();
        return m_count < 0 ? all : all.mid(0, m_count);
    }
    using AppStoreDatabase::shouldRunVacuum;

private:
    int m_count;
};

struct UpgradeRun {
    bool started = false;
    bool finished = false;
    bool finishedBeforeReturn = false;
    QString failure;  // "name: reason"
    QVariantMap settings;
};

// Upgrades the file with the list cut after `count` entries (all when -1) and
// waits for the run, wherever it ran, to end and let the database go.
inline UpgradeRun upgrade(const QString& path, int count, platform::UserDefaults* defaults,
                          const QString& propertyListFolder = QString()) {
    UpgradeRun run;
    auto settings = std::make_shared<QVariantMap>();
    auto done = std::make_shared<std::promise<void>>();
    std::weak_ptr<AppStoreDatabase> watch;
    {
        auto db = std::make_shared<LimitedDatabase>(
            path, count, [settings](const QString& key, const QVariant& value) { settings->insert(key, value); }, defaults);
        if (!propertyListFolder.isEmpty()) db->setPropertyListFolder(propertyListFolder);
        watch = db;
        db->setOnStartedMigration([&run] { run.started = true; });
        db->setOnFinishedMigration([&run, done] {
            run.finished = true;
            done->set_value();
        });
        db->setOnFailedMigration([&run, done](const QString& name, const QString& reason) {
            run.failure = name + QStringLiteral(": ") + reason;
            done->set_value();
        });
        db->migrate();
        run.finishedBeforeReturn = run.finished;
        // Only a run handed to a worker calls the started block; the others
        // (new file, current file, newer file) are over here.
        if (run.started && done->get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) return run;
    }
    while (!watch.expired()) QThread::msleep(2);
    run.settings = *settings;
    return run;
}

// Puts one row into every table of the file, each column filled by its declared
// type; key-like columns get 1 so rows meet.
inline void fillEveryTable(KXDatabase& db) {
    for (const QString& table : db.tableNames()) {
        if (table == QLatin1String("ApplicationProperties") || table.startsWith(QLatin1String("sqlite_"))) continue;
        const KXRows info = db.executeSql(QStringLiteral("pragma table_info(\"%1\")").arg(table));
        QStringList columns;
        QVariantList values;
        for (const KXRow& column : info) {
            const QString name = column.value(QStringLiteral("name")).toString();
            if (name == QLatin1String("primaryKey")) continue;
            const QString type = column.value(QStringLiteral("type")).toString().toLower();
            columns << QLatin1Char('"') + name + QLatin1Char('"');
            if (type.startsWith(QLatin1String("int")) || type.startsWith(QLatin1String("number"))) values << QVariant(1);
            else if (type == QLatin1String("real")) values << QVariant(1.5);
            else if (type == QLatin1String("blob")) values << QVariant(QByteArray("icon"));
            else
                values << QVariant(name == QLatin1String("royaltyCurrencyCode") || name == QLatin1String("currencyCode")
                                       ? QStringLiteral("EUR")
                                       : QStringLiteral("x"));
        }
        QStringList marks;
        for (qsizetype i = 0; i < values.size(); ++i) marks << QStringLiteral("?");
        db.executeSql(QStringLiteral("insert into \"%1\" (%2) values (%3)")
                          .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                      values);
    }
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace previous_version
