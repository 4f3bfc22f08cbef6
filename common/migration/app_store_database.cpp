/*
 * Drives the upgrade of a database file through hooks that override the migrating base class.
 * beforeMigrations() picks the path: a version 0 file is processed in place, any other is first
 * copied by keepBackup() and then handed to runOnWorker() on a detached thread. Whatever that
 * thread catches ends in failedOnWorker(), which rolls back, closes, restores the copy and only
 * then reports. The three callbacks are shared between threads, so m_blocksLock guards them, and
 * they are copied out before being called.
 */
#include "common/migration/app_store_database.h"

#include "common/framework/utilities/files/file_utils.h"
#include "common/migration/legacy_migrations.h"
#include "platform/foundation/user_defaults.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <thread>

QString AppStoreDatabase::damagedFileReason(const std::exception& failure) {
    // The pointer form of the cast gives null for any other exception type instead of throwing, so
    // every std::exception may be passed in.
    const auto* refused = dynamic_cast<const KXDatabaseException*>(&failure);
    if (!refused || !refused->reportsDamagedFile()) return QString();
    qWarning().noquote() << "The Tarvek 2 database is damaged:" << refused->reason();
    return kDamagedFileReason;
}

QString AppStoreDatabase::failureText(const QString& name, const QString& reason) {
    // The reason is compared by its text: "std::exception" with "disk full" gives "std::exception:
    // disk full", while the damaged-file reason comes back without the name.
    return reason == kDamagedFileReason ? reason : name + QStringLiteral(": ") + reason;
}

std::shared_ptr<AppStoreDatabase> AppStoreDatabase::create(const QString& path, KXSettingsWriter settings,
                                                           platform::UserDefaults* userDefaults) {
    return std::make_shared<AppStoreDatabase>(path, std::move(settings), userDefaults);
}

AppStoreDatabase::AppStoreDatabase(const QString& path, KXSettingsWriter settings, platform::UserDefaults* userDefaults)
    : KXMigratableDatabase(path, std::move(settings)), m_userDefaults(userDefaults) {
    setResourceFolder(KXFileUtils::pathInResourcesForFilename(QStringLiteral("previous_version")));
}

void AppStoreDatabase::setOnStartedMigration(Block block) {
    std::lock_guard locker(m_blocksLock);
    m_onStarted = std::move(block);
}

void AppStoreDatabase::setOnFinishedMigration(Block block) {
    std::lock_guard locker(m_blocksLock);
    m_onFinished = std::move(block);
}

void AppStoreDatabase::setOnFailedMigration(FailureBlock block) {
    std::lock_guard locker(m_blocksLock);
    m_onFailed = std::move(block);
}

// Returns a copy made under the lock and called after it is released. The mutex is not recursive,
// so a block that called one of the setters while the lock was held would deadlock.
AppStoreDatabase::Block AppStoreDatabase::block(const Block& member) const {
    std::lock_guard locker(m_blocksLock);
    return member;
}

QString AppStoreDatabase::backupPath() const {
    if (!m_backupPath.isEmpty()) return m_backupPath;
    const QFileInfo info(pathToDatabase());
    // Until keepBackup() has succeeded this is just the first candidate and may name an existing
    // file. Only the last suffix is split off: "my.data.sqlite" gives "my.data (before
    // upgrade).sqlite".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(" (before upgrade).") + info.suffix());
}

QString AppStoreDatabase::propertyListFolder() const {
    return m_propertyListFolder.isEmpty() ? KXFileUtils::resourceDirectory() : m_propertyListFolder;
}

platform::UserDefaults& AppStoreDatabase::userDefaults() const {
    return m_userDefaults ? *m_userDefaults : platform::UserDefaults::standard();
}

KXMigrationList AppStoreDatabase::migrations() { return legacyMigrationList(); }

void AppStoreDatabase::setupApplicationProperties() {
    executeSql(QStringLiteral(
        "insert into ApplicationProperties (name, value) values('lastCurrencyExchangeUpdateTimestamp', 1231366789)"));
}

// Version 70 still answers true, version 71 and later false.
bool AppStoreDatabase::shouldRunVacuum() { return databaseVersion() < kFirstVersionWithoutVacuum; }

void AppStoreDatabase::keepBackup() {
    // A copy an earlier run kept is never replaced: this run's copy takes the
    // next free name.
    const QFileInfo info(pathToDatabase());
    // With the plain name and "(before upgrade 2)" both taken, the loop stops at n = 3.
    QString target = backupPath();
    for (int n = 2; KXFileUtils::fileExistsAtPath(target); ++n)
        target = info.dir().filePath(
            QStringLiteral("%1 (before upgrade %2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    platform::Error error;
    if (!KXFileUtils::copyFileFromPath(pathToDatabase(), target, &error))
        throw KXDatabaseException(
            KXDatabaseSQLiteException,
            QStringLiteral("Could not keep a copy of the database before its upgrade: %1").arg(error.localizedDescription()));
    // Set only after the copy succeeded: failedOnWorker() takes a non-empty path as proof that
    // there is a copy to restore.
    m_backupPath = target;
}

void AppStoreDatabase::beforeMigrations() {
    if (databaseVersion() == 0) {
        // A new or empty file: nothing to keep, nothing to wait for.
        try {
            continueProcessingMigrations();
        } catch (...) {
            try {
                rollbackIfNecessary();
            } catch (const std::exception& e) {
                qWarning() << "Rolling back the failed upgrade failed:" << e.what();
            }
            // The inner handler has ended by now, so this rethrows the upgrade's own failure, not
            // one from the rollback.
            throw;
        }
        return;
    }
    // Throws when the copy fails, before the worker exists, so a file that could not be backed up
    // is not upgraded.
    keepBackup();
    // Written before the thread starts, so the worker sees the value of this plain bool without a
    // lock.
    m_backgroundRun = true;
    // The captured shared_ptr keeps the object alive for the detached thread. shared_from_this()
    // needs an existing shared_ptr owner, which create() provides.
    std::thread([self = shared_from_this()] { self->runOnWorker(); }).detach();
    // The worker is already running here, so the finished or failed block may be called before the
    // started block returns.
    if (const Block started = block(m_onStarted)) started();
}

// An exception that left a thread's function would end the whole process, so the last handler
// catches everything, even types not derived from std::exception.
void AppStoreDatabase::runOnWorker() {
    try {
        continueProcessingMigrations();
        setCacheStatements(true);
    } catch (const KXDatabaseException& e) {
        const QString damaged = damagedFileReason(e);
        failedOnWorker(e.name(), damaged.isNull() ? e.reason() : damaged);
    } catch (const KXException& e) {
        failedOnWorker(e.operation(), e.reason());
    } catch (const std::exception& e) {
        failedOnWorker(QStringLiteral("std::exception"), QString::fromUtf8(e.what()));
    } catch (...) {
        failedOnWorker(QStringLiteral("unknown"), QStringLiteral("An unknown failure ended the upgrade."));
    }
}

// Each cleanup step catches its own failure, so a rollback that fails still lets the close, the
// restore and the report go ahead.
void AppStoreDatabase::failedOnWorker(const QString& name, const QString& reason) {
    qWarning().noquote() << QStringLiteral("The upgrade of %1 failed: %2: %3").arg(pathToDatabase(), name, reason);
    try {
        rollbackIfNecessary();
    } catch (const std::exception& e) {
        qWarning() << "Rolling back the failed upgrade failed:" << e.what();
    }
    // Must come before the restore below, which overwrites the file that this connection has open.
    try {
        close();
    } catch (const std::exception& e) {
        qWarning() << "Closing the database after a failed upgrade failed:" << e.what();
    }
    // A vacuum before the transaction rewrote the file: put the old bytes back.
    if (!m_backupPath.isEmpty()) {
        platform::Error error;
        if (!KXFileUtils::copyFileFromPath(backupPath(), pathToDatabase(), &error))
            qWarning().noquote() << "The database could not be restored from its copy:" << error.localizedDescription();
    }
    // The same copy-then-call as block(), written out because the failure block has another type.
    FailureBlock failed;
    {
        std::lock_guard locker(m_blocksLock);
        failed = m_onFailed;
    }
    if (failed) failed(name, reason);
}

// One forced re-import among the pending migrations is enough; the return keeps several of them
// from cleaning the tables repeatedly.
void AppStoreDatabase::startedMigrations(const KXMigrationList& pending) {
    for (const auto& migration : pending) {
        if (dynamic_cast<const ForceReimportMigration*>(migration.get())) {
            cleanDatabase();
            return;
        }
    }
}

// Each table is looked up first because an older schema may lack it, and SQLite refuses a
// statement on a missing table. Product rows stay and only have their timestamp reset to 0; the
// other three tables are emptied.
void AppStoreDatabase::cleanDatabase() {
    const QStringList tables = tableNames();
    if (tables.contains(QStringLiteral("Product"))) executeSql(QStringLiteral("update Product set updateDateTimestamp = 0"));
    if (tables.contains(QStringLiteral("Report"))) executeSql(QStringLiteral("DELETE FROM Report;"));
    if (tables.contains(QStringLiteral("ReportLine"))) executeSql(QStringLiteral("DELETE FROM ReportLine;"));
    if (tables.contains(QStringLiteral("DailySalesSummary"))) executeSql(QStringLiteral("DELETE FROM DailySalesSummary;"));
}

void AppStoreDatabase::migrationsFinished() {
    if (const Block finished = block(m_onFinished)) finished();
}
