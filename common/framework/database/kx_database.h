#pragma once
// One open connection to one SQLite file: SQL text with positional parameters,
// rows handed back as maps keyed by column name, SQL scripts from the bundle,
// the tables and their columns, and transactions. Every failure raises a
// KXDatabaseException (kx_database_exception.h); nothing here catches one.
//
// A KXDatabase belongs to one thread at a time; KXMigratableDatabase adds a lock.

#include "common/framework/database/kx_database_exception.h"
#include "common/framework/database/kx_prepared_statement.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;

// Where migrations write their flags (the document's settings, handed in by
// whoever opens the database); the layer itself never reads them.
using KXSettingsWriter = std::function<void(const QString& key, const QVariant& value)>;

class KXDatabase {
public:
    // Keeps the path and opens it (created when missing).
    explicit KXDatabase(const QString& path);
    // The file name inside the user's Documents folder.
    static std::unique_ptr<KXDatabase> withFileName(const QString& fileName);
    // The new name inside the Documents folder, copied from the bundle resource
    // first when no file is there.
    static std::unique_ptr<KXDatabase> withCopyFromResourceFile(const QString& resourceFile,
                                                                const QString& newFileName = QString());
    virtual ~KXDatabase();
    KXDatabase(const KXDatabase&) = delete;
    KXDatabase& operator=(const KXDatabase&) = delete;

    void open();
    virtual void close();
    void reopen();
    bool isOpen() const { return m_database != nullptr; }

    // The one execution path.
    virtual KXRows executeSql(const QString& sql, const QVariantList& parameters = {});
    // Bundle scripts: one complete statement per line; blank lines are skipped.
    // The type "gz" marks a gzip file.
    void executeSqlInResource(const QString& name, const QString& type);
    void executeSqlInFile(const QString& path, bool isZipFile = false);

    KXRows tables();
    QStringList tableNames();
    // The table's column names in table order (the name is quoted, so any text is safe).
    QStringList columnsForTableName(const QString& tableName);
    quint64 lastInsertRowId() const;
    sqlite3* nativeDatabase() const { return m_database; }

    void beginTransaction();
    void commit();
    void rollback();
    // Rolls back only inside a transaction.
    void rollbackIfNecessary();
    bool inTransaction() const;

    // Copies the open database into the file at the path (online backup).
    bool saveDatabaseToPath(const QString& path);

    // From the cache while caching is on, else newly compiled; raises when the SQL
    // does not compile.
    std::shared_ptr<KXPreparedStatement> statementForSql(const QString& sql);
    void releaseCachedStatements();

    // Raise with the connection's last error message in place of %S.
    [[noreturn]] void raiseSqliteException(const QString& message) const;
    [[noreturn]] void raiseSqliteExceptionAndClose(const QString& message);

    const QString& pathToDatabase() const { return m_path; }
    bool logging() const { return m_logging; }
    void setLogging(bool on) { m_logging = on; }
    bool hideParametersInLogs() const { return m_hideParametersInLogs; }
    void setHideParametersInLogs(bool on) { m_hideParametersInLogs = on; }
    bool cacheStatements() const { return m_cacheStatements; }
    virtual void setCacheStatements(bool on) { m_cacheStatements = on; }
    int cachedStatementCount() const { return int(m_statementCache.size()); }
    const KXSettingsWriter& settings() const { return m_settings; }
    void setSettings(KXSettingsWriter settings) { m_settings = std::move(settings); }
    // Where executeSqlInResource looks; the application's resource folder unless set.
    QString resourceFolder() const;
    void setResourceFolder(const QString& folder) { m_resourceFolder = folder; }

protected:
    // For subclasses whose onOpen must run: they call open() themselves.
    struct DeferOpen {};
    KXDatabase(const QString& path, DeferOpen);
    // Run after every successful open.
    virtual void onOpen() {}
    // The version of execution without any locking of subclasses.
    KXRows executeSqlUnlocked(const QString& sql, const QVariantList& parameters);

private:
    sqlite3* m_database = nullptr;
    QString m_path;
    QString m_resourceFolder;
    bool m_logging = false;
    bool m_hideParametersInLogs = false;
    bool m_cacheStatements = false;
    QHash<QString, std::shared_ptr<KXPreparedStatement>> m_statementCache;
    KXSettingsWriter m_settings;
};
