/*
 * Brings a database file up to the length of its migration list. migrate() makes sure the
 * properties table exists, then runMigrations() compares the stored version with the list and
 * either finishes, posts an error or hands over to beforeMigrations(), whose base form calls
 * continueProcessingMigrations(). The recursive lock is held for one statement, cache switch or
 * close at a time, not for a whole transaction.
 */
#include "common/framework/database/kx_migratable_database.h"

#include "common/framework/utilities/errors/error_extensions.h"

#include <QMutexLocker>

void KXMigration::runMigration() {
    throw KXDatabaseException(KXMigrationException, QStringLiteral("Subclasses of KXMigration must implement runMigration"));
}

std::shared_ptr<KXMigration> KXMigration::migrationWithSqlFile(const QString& name, const QString& type) {
    return std::make_shared<KXPrivateFileMigration>(name, type);
}

void KXPrivateFileMigration::runMigration() { database()->executeSqlInResource(m_sqlFileName, m_fileType); }

void KXAddFirstRunDatePropertyMigration::runMigration() {
    database()->executeSql(QStringLiteral("insert into ApplicationProperties (name, value) values('firstRunDate', NULL)"));
}

KXMigratableDatabase::KXMigratableDatabase(const QString& path, KXSettingsWriter settings) : KXDatabase(path, DeferOpen{}) {
    // Opening here rather than in the base constructor lets this class's onOpen() run, with m_lock
    // already built for its executeSql calls. The settings writer is not yet set at that point.
    open();
    setSettings(std::move(settings));
}

void KXMigratableDatabase::onOpen() {
    // A positive cache_size counts pages, and temp_store 2 keeps temporary tables in memory. Both
    // belong to the connection, so they are set again after every open.
    executeSql(QStringLiteral("PRAGMA cache_size = 100000;"));
    executeSql(QStringLiteral("PRAGMA temp_store = 2;"));
}

KXRows KXMigratableDatabase::executeSql(const QString& sql, const QVariantList& parameters) {
    QMutexLocker locker(&m_lock);
    return executeSqlUnlocked(sql, parameters);
}

void KXMigratableDatabase::setCacheStatements(bool on) {
    // Never while another thread compiles or steps on the connection.
    QMutexLocker locker(&m_lock);
    KXDatabase::setCacheStatements(on);
}

void KXMigratableDatabase::close() {
    QMutexLocker locker(&m_lock);
    KXDatabase::close();
}

quint64 KXMigratableDatabase::databaseVersion() {
    const QVariant value = getApplicationProperty(QStringLiteral("databaseVersion"));
    return value.isValid() ? value.toULongLong() : 0;
}

void KXMigratableDatabase::setDatabaseVersion(quint64 version) {
    updateApplicationProperty(QStringLiteral("databaseVersion"), QVariant(version));
}

QVariant KXMigratableDatabase::getApplicationProperty(const QString& name) {
    const KXRows rows = executeSql(QStringLiteral("select value from ApplicationProperties where name = ?"), {name});
    if (rows.isEmpty()) return QVariant();
    const QVariant value = rows.first().value(QStringLiteral("value"));
    // A value stored as text is turned into a number: "12" gives 12, and text that is no number
    // gives 0.
    if (value.typeId() == QMetaType::QString) return QVariant(value.toString().toLongLong());
    return value;
}

void KXMigratableDatabase::updateApplicationProperty(const QString& name, const QVariant& value) {
    // An update adds no row: for a name that is not in the table nothing changes and nothing is
    // raised.
    executeSql(QStringLiteral("update ApplicationProperties set value = ? where name = ?"), {value, name});
}

void KXMigratableDatabase::createApplicationPropertiesTable() {
    executeSql(QStringLiteral(
        "create table ApplicationProperties (primaryKey integer primary key autoincrement, name text, value integer)"));
    executeSql(QStringLiteral("create unique index if not exists ApplicationProperties_name ON ApplicationProperties (name)"));
    // This row must exist before setDatabaseVersion() can have an effect; 0 means that no
    // migration has run.
    executeSql(QStringLiteral("insert into ApplicationProperties (name, value) values('databaseVersion', 0)"));
    setupApplicationProperties();
}

void KXMigratableDatabase::setupApplicationTableIfNotExists() {
    if (tableNames().contains(QStringLiteral("ApplicationProperties"))) return;
    // Table and version row appear together or not at all; a table without that row would pass the
    // name test above on the next start.
    beginTransaction();
    createApplicationPropertiesTable();
    commit();
}

void KXMigratableDatabase::migrate() {
    setCacheStatements(false);
    setupApplicationTableIfNotExists();
    runMigrations();
    if (!continuesInBackground()) setCacheStatements(true);
}

void KXMigratableDatabase::runMigrations() {
    const KXMigrationList list = migrations();
    if (list.isEmpty()) return;
    const quint64 version = databaseVersion();
    const quint64 count = quint64(list.size());
    // With five entries, version 5 is finished, 7 is refused and 3 goes on to beforeMigrations().
    if (version == count) {
        migrationsFinished();
    } else if (version > count) {
        kxf_post(kxf_errorWithDomain(
            KXDatabaseErrorDomain, kNewerDatabaseErrorCode,
            QStringLiteral("This database appears to be from a newer version of $APPLICATION_NAME and cannot be "
                           "opened. $APPLICATION_NAME will now close."),
            QStringLiteral("Attempting to open database with version: %1 expected database version: %2").arg(version).arg(count),
            true));
    } else {
        beforeMigrations();
    }
}

void KXMigratableDatabase::continueProcessingMigrations() {
    // SQLite refuses VACUUM inside a transaction, so it has to come before beginTransaction().
    if (shouldRunVacuum()) executeSql(QStringLiteral("vacuum;"));
    const quint64 version = databaseVersion();
    const KXMigrationList list = migrations();
    // The version is also the index of the first entry not yet run: version 3 of five leaves the
    // entries at 3 and 4. Reordering or removing entries would break this.
    const KXMigrationList pending = list.mid(qsizetype(version));
    beginTransaction();
    startedMigrations(pending);
    for (const auto& migration : pending) {
        migration->setDatabase(this);
        migration->runMigration();
    }
    // Reached only when no entry has raised, so the new version is committed together with the
    // changes it stands for.
    setDatabaseVersion(quint64(list.size()));
    commit();
    migrationsFinished();
}
