#pragma once
// The previous major version's database ("Tarvek.sqlite" in the data folder),
// brought to that version's last schema by its fixed list of 104 migrations
// (legacy_migrations.h) before its data is copied into the object store.
//
// A new or empty file (version 0) is upgraded on the calling thread, inside
// migrate(). A file that holds data is upgraded on a thread of its own, which
// keeps the database alive until it ends; migrate() returns at once and the
// started block runs on the calling thread. The finished block runs on the
// thread that ran the migrations; the failed block likewise, on the worker.
//
// The user's file is never lost: before the first entry runs on a file that
// holds data, the file is copied beside itself (backupPath(), never touched
// again), and a failing upgrade on the worker is rolled back, the connection
// closed and the backup's bytes put back, so the file is as before the run.
// A failure on the calling thread is rolled back and raised to the caller.

#include "common/framework/database/kx_migratable_database.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class UserDefaults;
}

class AppStoreDatabase : public KXMigratableDatabase, public std::enable_shared_from_this<AppStoreDatabase> {
public:
    static constexpr int kMigrationCount = 104;
    static constexpr int kFirstVersionWithoutVacuum = 71;

    using Block = std::function<void()>;
    // The exception's name and reason.
    using FailureBlock = std::function<void(const QString& name, const QString& reason)>;

    // The reason given for a file SQLite finds damaged, whether the upgrade, the
    // quick check or the copy found it. SQLite's own words go to the log only.
    static inline const QString kDamagedFileReason = QStringLiteral("The Tarvek 2 database is damaged; nothing was copied.");
    // kDamagedFileReason (with SQLite's words logged) when SQLite refused the
    // failure's statement because the file is damaged or no database; else null.
    static QString damagedFileReason(const std::exception& failure);
    // A failure as a person reads it: the exception's name and reason, the damaged
    // file's reason alone.
    static QString failureText(const QString& name, const QString& reason);

    // Opens the file. The scripts are read from the bundle's "previous_version"
    // folder, the seed lists from the bundle; userDefaults (the standard ones when
    // null) receive the one flag a migration writes there.
    static std::shared_ptr<AppStoreDatabase> create(const QString& path, KXSettingsWriter settings,
                                                    platform::UserDefaults* userDefaults = nullptr);

    void setOnStartedMigration(Block block);
    void setOnFinishedMigration(Block block);
    void setOnFailedMigration(FailureBlock block);

    // Where this run keeps the file as it was before its upgrade (the first free
    // name of "<name> (before upgrade).<ext>", "<name> (before upgrade 2).<ext>", ...).
    QString backupPath() const;
    // The folder of the seed property lists (ConversionTable.plist, StoreCodes.plist).
    QString propertyListFolder() const;
    void setPropertyListFolder(const QString& folder) { m_propertyListFolder = folder; }
    platform::UserDefaults& userDefaults() const;

    // Empties the imported report data (a forced re-import is pending).
    void cleanDatabase();

    // The list, made anew on every call.
    KXMigrationList migrations() override;

    AppStoreDatabase(const QString& path, KXSettingsWriter settings, platform::UserDefaults* userDefaults);

protected:
    void setupApplicationProperties() override;
    bool shouldRunVacuum() override;
    void beforeMigrations() override;
    void startedMigrations(const KXMigrationList& pending) override;
    void migrationsFinished() override;
    bool continuesInBackground() const override { return m_backgroundRun; }

private:
    void keepBackup();
    void runOnWorker();
    void failedOnWorker(const QString& name, const QString& reason);
    Block block(const Block& member) const;

    mutable std::mutex m_blocksLock;
    Block m_onStarted;
    Block m_onFinished;
    FailureBlock m_onFailed;
    platform::UserDefaults* m_userDefaults;
    QString m_propertyListFolder;
    bool m_backgroundRun = false;
    QString m_backupPath;
};
