/*
 * Runs SQL on one SQLite connection through a single path: executeSql leads to executeSqlUnlocked,
 * which refuses a closed database, logs when asked, gets a prepared statement from statementForSql
 * and executes it with the parameters. Scripts, table queries and transaction commands enter
 * through the virtual executeSql, so a subclass that overrides it also governs them. The handle
 * and the statement cache go together: cached statements are closed before the connection, and
 * open() starts with an empty cache.
 */
#include "common/framework/database/kx_database.h"

#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/gzip.h"
#include "common/framework/utilities/text/string_extensions.h"

#include <QDebug>
#include <QFile>
#include <QStringDecoder>

#include <sqlite3.h>


// Virtual calls in a constructor stop at the class being built, so this open() reaches only the
// base onOpen(); a subclass with its own onOpen() needs the DeferOpen constructor.
KXDatabase::KXDatabase(const QString& path) : m_path(path) { open(); }

KXDatabase::KXDatabase(const QString& path, DeferOpen) : m_path(path) {}

std::unique_ptr<KXDatabase> KXDatabase::withFileName(const QString& fileName) {
    return std::make_unique<KXDatabase>(KXFileUtils::pathInDocumentsForFilename(fileName));
}

std::unique_ptr<KXDatabase> KXDatabase::withCopyFromResourceFile(const QString& resourceFile, const QString& newFileName) {
    const QString path = KXFileUtils::pathInDocumentsForFilename(newFileName.isEmpty() ? resourceFile : newFileName);
    // A file already there is kept as it is, so its data survives later calls.
    if (!KXFileUtils::fileExistsAtPath(path))
        KXFileUtils::copyFileFromPath(KXFileUtils::pathInResourcesForFilename(resourceFile), path);
    return std::make_unique<KXDatabase>(path);
}

KXDatabase::~KXDatabase() {
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        close();
    } catch (const std::exception& e) {
        qWarning() << "Closing the database failed:" << e.what();
    }
}

void KXDatabase::raiseSqliteException(const QString& message) const {
    const QString sqliteMessage = m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : QString();
    QString reason = message;
    reason.replace(QLatin1String("%S"), sqliteMessage);
    // The low byte is the primary result code: the extended code 266 (SQLITE_IOERR_READ) gives 10,
    // SQLITE_IOERR.
    throw KXDatabaseException(KXDatabaseSQLiteException, reason, m_database ? sqlite3_errcode(m_database) & 0xff : SQLITE_OK);
}

// Text and code are read before sqlite3_close, because the handle takes its error state with it. A
// failed sqlite3_open usually still yields a handle, which has to be closed as well.
void KXDatabase::raiseSqliteExceptionAndClose(const QString& message) {
    QString reason = message;
    reason.replace(QLatin1String("%S"), m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : QString());
    const int code = m_database ? sqlite3_errcode(m_database) & 0xff : SQLITE_OK;
    sqlite3_close(m_database);
    m_database = nullptr;
    throw KXDatabaseException(KXDatabaseSQLiteException, reason, code);
}

void KXDatabase::open() {
    const QByteArray path = QFile::encodeName(m_path);
    if (sqlite3_open(path.constData(), &m_database) != SQLITE_OK)
        raiseSqliteExceptionAndClose(QStringLiteral("Failed to open database '%1' with message '%S.'").arg(m_path));
    m_statementCache.clear();
    onOpen();
}

void KXDatabase::close() {
    if (!m_database) return;
    // sqlite3_close refuses with SQLITE_BUSY while prepared statements remain, so the cached ones
    // go first. After a refusal m_database stays set and isOpen() is still true.
    releaseCachedStatements();
    if (sqlite3_close(m_database) != SQLITE_OK)
        raiseSqliteException(QStringLiteral("failed to close database with message '%S'."));
    m_database = nullptr;
}

void KXDatabase::reopen() {
    close();
    open();
}

void KXDatabase::releaseCachedStatements() {
    for (const auto& statement : std::as_const(m_statementCache)) statement->close();
    m_statementCache.clear();
}

std::shared_ptr<KXPreparedStatement> KXDatabase::statementForSql(const QString& sql) {
    if (m_cacheStatements) {
        if (auto found = m_statementCache.value(sql)) return found;
    }
    std::shared_ptr<KXPreparedStatement> statement = KXPreparedStatement::statementForSql(sql, this);
    if (!statement)
        raiseSqliteException(QStringLiteral("failed to prepare statement: '%1' with message: ").arg(sql) + QStringLiteral("%S"));
    if (m_cacheStatements) {
        statement->setCached(true);
        m_statementCache.insert(sql, statement);
    }
    return statement;
}

KXRows KXDatabase::executeSql(const QString& sql, const QVariantList& parameters) { return executeSqlUnlocked(sql, parameters); }

KXRows KXDatabase::executeSqlUnlocked(const QString& sql, const QVariantList& parameters) {
    if (!m_database)
        throw KXDatabaseException(KXDatabaseSQLiteException, QStringLiteral("The database '%1' is closed.").arg(m_path));
    if (m_logging) {
        QStringList shown;
        if (!m_hideParametersInLogs)
            for (const QVariant& value : parameters) shown << value.toString();
        qInfo().noquote() << QStringLiteral("SQL: %1 \n parameters: %2").arg(sql, shown.join(QStringLiteral(", ")));
    }
    return statementForSql(sql)->executeWithParameters(parameters);
}

QString KXDatabase::resourceFolder() const {
    return m_resourceFolder.isEmpty() ? KXFileUtils::resourceDirectory() : m_resourceFolder;
}

void KXDatabase::executeSqlInResource(const QString& name, const QString& type) {
    const QString path = resourceFolder() + QLatin1Char('/') + name + QLatin1Char('.') + type;
    if (!QFile::exists(path))
        throw KXDatabaseException(KXDatabaseSQLiteException, QStringLiteral("Migration resource not found: %1").arg(name));
    executeSqlInFile(path, type == QLatin1String("gz"));
}

void KXDatabase::executeSqlInFile(const QString& path, bool isZipFile) {
    QFile file(path);
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) bytes = file.readAll();
    if (readable && isZipFile) {
        bytes = gzipInflate(bytes);
        // A null result from gzipInflate counts as unreadable, like a failed open or invalid UTF-8
        // below; each raises before the first line has run.
        readable = !bytes.isNull();
    }
    QString text;
    if (readable) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(bytes);
        readable = !decoder.hasError();
    }
    if (!readable) throw KXDatabaseException(KXDatabaseSQLiteException, QStringLiteral("Migration file not found: %1").arg(path));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Trimming serves only the blank test; the line itself runs as written. When a line
        // raises, the lines after it do not run.
        if (kxf_trim(line).isEmpty()) continue;
        executeSql(line);
    }
}

KXRows KXDatabase::tables() { return executeSql(QStringLiteral("select * from sqlite_master where type = 'table'")); }

QStringList KXDatabase::tableNames() {
    QStringList names;
    for (const KXRow& row : tables()) names << row.value(QStringLiteral("name")).toString();
    return names;
}

QStringList KXDatabase::columnsForTableName(const QString& tableName) {
    QString quoted = tableName;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    QStringList names;
    for (const KXRow& row : executeSql(QStringLiteral("pragma table_info(\"%1\")").arg(quoted)))
        names << row.value(QStringLiteral("name")).toString();
    return names;
}

quint64 KXDatabase::lastInsertRowId() const { return m_database ? quint64(sqlite3_last_insert_rowid(m_database)) : 0; }

// Outside a transaction SAVEPOINT opens one and its RELEASE commits. When nested, the inner
// RELEASE only merges into the outer level, while the plain ROLLBACK undoes the whole transaction.
void KXDatabase::beginTransaction() { executeSql(QStringLiteral("SAVEPOINT DataTransaction;")); }
void KXDatabase::commit() { executeSql(QStringLiteral("RELEASE DataTransaction;")); }
void KXDatabase::rollback() { executeSql(QStringLiteral("ROLLBACK;")); }

bool KXDatabase::inTransaction() const { return m_database && !sqlite3_get_autocommit(m_database); }

void KXDatabase::rollbackIfNecessary() {
    // SQLite may end a transaction by itself after some errors, and ROLLBACK with none open is an
    // error, hence the test.
    if (inTransaction()) rollback();
}

bool KXDatabase::saveDatabaseToPath(const QString& path) {
    sqlite3* target = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &target) != SQLITE_OK) {
        sqlite3_close(target);
        return false;
    }
    if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", m_database, "main")) {
        int rc;
        do {
            // Copies up to 50 pages a step: 120 pages give SQLITE_OK twice, then SQLITE_DONE,
            // which ends the loop. Busy or locked waits 250 ms and tries again, without a limit on
            // attempts.
            rc = sqlite3_backup_step(backup, 50);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(250);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    // Backup errors are left on the target connection, so this check covers both a backup that
    // could not start and one that broke off.
    const bool ok = sqlite3_errcode(target) == SQLITE_OK;
    sqlite3_close(target);
    return ok;
}
