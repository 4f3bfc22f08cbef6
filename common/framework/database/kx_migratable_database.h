#pragma once
// A database that brings its file up to the newest schema: an ordered list of
// migrations, of which the file has seen the first "databaseVersion" (a row of
// its table ApplicationProperties). The entries it has not seen run in one
// transaction together with the new version, so a file is always at a prefix
// of the list. Entries are only ever appended to a list.
//
// A file whose version is above the list's length was written by a newer
// application: a fatal error with code 6 is posted and nothing runs.
//
// Every execution runs under the database's lock, so a subclass may run the
// pending entries on a thread of its own.

#include "common/framework/database/kx_database.h"

#include <QList>
#include <QRecursiveMutex>

#include <memory>

class KXMigratableDatabase;

class KXMigration {
public:
    virtual ~KXMigration() = default;
    // The base raises: every migration does something.
    virtual void runMigration();
    // For logs and messages.
    virtual QString name() const { return QStringLiteral("KXMigration"); }

    KXMigratableDatabase* database() const { return m_database; }
    void setDatabase(KXMigratableDatabase* database) { m_database = database; }

    template <class T>
    static std::shared_ptr<KXMigration> migration() {
        return std::make_shared<T>();
    }
    static std::shared_ptr<KXMigration> migrationWithSqlFile(const QString& name, const QString& type = QStringLiteral("sql"));

private:
    KXMigratableDatabase* m_database = nullptr;
};

using KXMigrationList = QList<std::shared_ptr<KXMigration>>;

// Runs one SQL script of the bundle (type "sql", "txt" or "gz").
class KXPrivateFileMigration : public KXMigration {
public:
    KXPrivateFileMigration(const QString& sqlFileName, const QString& fileType)
        : m_sqlFileName(sqlFileName), m_fileType(fileType) {}
    void runMigration() override;
    QString name() const override { return m_sqlFileName; }
    const QString& sqlFileName() const { return m_sqlFileName; }
    const QString& fileType() const { return m_fileType; }

private:
    QString m_sqlFileName;
    QString m_fileType;
};

class KXAddFirstRunDatePropertyMigration : public KXMigration {
public:
    void runMigration() override;
    QString name() const override { return QStringLiteral("KXAddFirstRunDatePropertyMigration"); }
};

class KXMigratableDatabase : public KXDatabase {
public:
    static constexpr int kNewerDatabaseErrorCode = 6;

    KXMigratableDatabase(const QString& path, KXSettingsWriter settings);

    // The whole upgrade: the properties table when missing, then the pending entries.
    void migrate();

    KXRows executeSql(const QString& sql, const QVariantList& parameters = {}) override;
    void setCacheStatements(bool on) override;
    void close() override;

    quint64 databaseVersion();
    void setDatabaseVersion(quint64 version);
    // The property's value, or an invalid QVariant when there is no row.
    QVariant getApplicationProperty(const QString& name);
    void updateApplicationProperty(const QString& name, const QVariant& value);
    void createApplicationPropertiesTable();
    void setupApplicationTableIfNotExists();

    void runMigrations();
    // Runs the pending entries in one transaction, the new version last.
    void continueProcessingMigrations();

protected:
    // --- Hooks ---
    // The ordered list, made anew on every call.
    virtual KXMigrationList migrations() { return {}; }
    // Further rows, right after the properties table is made.
    virtual void setupApplicationProperties() {}
    // Decides where the pending entries run; the base runs them here.
    virtual void beforeMigrations() { continueProcessingMigrations(); }
    // Inside the open transaction, before the first pending entry.
    virtual void startedMigrations(const KXMigrationList& pending) { Q_UNUSED(pending); }
    virtual bool shouldRunVacuum() { return false; }
    virtual void migrationsFinished() {}

    // True once the pending entries were handed to another thread: that run
    // turns statement caching back on when it ends.
    virtual bool continuesInBackground() const { return false; }

    void onOpen() override;

private:
    QRecursiveMutex m_lock;
};
