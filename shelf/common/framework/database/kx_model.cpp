/*
 * Turns model objects into table rows and back. Values live in a property map: loadRow fills it
 * through setColumnValue, and propertyValues reads it through valueForColumn in column order,
 * which keeps the bound values in step with the placeholders of the insert and update statements.
 * The prefixes and the column lists are shared by the whole process under one lock. save chooses
 * between insert and update by the saved flag, which loading and writing set and deleting clears.
 */
#include "shelf/common/framework/database/kx_model.h"

#include "platform/foundation/date.h"
#include "platform/foundation/key_value_coding.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// One lock guards all three members. QMutex is not recursive, so code that holds it must not call
// tableNameForClass or another function that takes it.
struct Mapping {
    QMutex lock;
    QString tablePrefix;
    QString classPrefix;
    // Column lists by database file and table.
    QHash<QString, QStringList> columns;
};

Mapping& mapping() {
    static Mapping instance;
    return instance;
}

// The property a Timestamp or Date column stands for, or null.
QString dateProperty(const QString& column) {
    // "createdTimestamp" gives "created" and "startDate" gives "start". A column named just "Date"
    // stays an ordinary one, since nothing would be left of its name, and the match is
    // case-sensitive, so "update" does too.
    for (const QLatin1String suffix : {QLatin1String("Timestamp"), QLatin1String("Date")}) {
        if (column.endsWith(suffix) && column.size() > suffix.size()) return column.chopped(suffix.size());
    }
    return QString();
}

// The function name enters the SQL unquoted, so aggregate lets through only the names listed here.
const QStringList kAggregates = {QStringLiteral("count"), QStringLiteral("avg"),   QStringLiteral("max"),
                                 QStringLiteral("min"),   QStringLiteral("total"), QStringLiteral("sum")};

}  // namespace

void KXModel::setTablePrefix(const QString& prefix) {
    QMutexLocker locker(&mapping().lock);
    mapping().tablePrefix = prefix;
}

void KXModel::setClassPrefix(const QString& prefix) {
    QMutexLocker locker(&mapping().lock);
    mapping().classPrefix = prefix;
}

QString KXModel::tablePrefix() {
    QMutexLocker locker(&mapping().lock);
    return mapping().tablePrefix;
}

QString KXModel::classPrefix() {
    QMutexLocker locker(&mapping().lock);
    return mapping().classPrefix;
}

// With class prefix "KX" and table prefix "t_", "KXFeed" gives "t_Feed"; a class without the class
// prefix keeps its whole name.
QString KXModel::tableNameForClass(const QString& className) {
    QMutexLocker locker(&mapping().lock);
    QString name = className;
    if (!mapping().classPrefix.isEmpty() && name.startsWith(mapping().classPrefix)) name = name.mid(mapping().classPrefix.size());
    return mapping().tablePrefix + name;
}

// Only the first letter is lowered, and the table prefix stays: table "Feed" gives "feedId",
// "t_Feed" gives "t_FeedId".
QString KXModel::foreignKeyNameForClass(const QString& className) {
    QString table = tableNameForClass(className);
    if (!table.isEmpty()) table[0] = table[0].toLower();
    return table + QStringLiteral("Id");
}

// A quote inside the name is doubled, so that it cannot end the identifier early.
QString KXModel::quoted(const QString& identifier) {
    QString text = identifier;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString KXModel::placeholders(qsizetype count) {
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

QVariant KXModel::aggregate(KXDatabase& db, const QString& tableName, const QString& function, const QString& column,
                            const QString& clause, const QVariantList& parameters) {
    const QString fn = function.toLower();
    if (!kAggregates.contains(fn))
        throw KXDatabaseException(KXInternalInconsistencyException,
                                  QStringLiteral("Unknown aggregate function: %1").arg(function));
    // The star must stay bare, because in quotes it would name a column.
    const QString target = column == QLatin1String("*") ? column : quoted(column);
    const KXRows rows = db.executeSql(
        QStringLiteral("Select %1(%2) KXAggregateResult from %3 %4").arg(fn, target, quoted(tableName), clause), parameters);
    const QVariant value = rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("KXAggregateResult"));
    return value.isValid() ? value : QVariant(0);
}

// Marking the model as saved makes the next save update this row instead of inserting a second
// one.
void KXModel::loadRow(const KXRow& row) {
    for (auto it = row.begin(); it != row.end(); ++it) setColumnValue(it.key(), it.value());
    m_saved = true;
}

// An invalid value removes the entry, so the column later reads as the null placeholder.
void KXModel::setValue(const QString& property, const QVariant& value) {
    if (value.isValid()) m_values.insert(property, value);
    else m_values.remove(property);
}

void KXModel::setColumnValue(const QString& column, const QVariant& value) {
    if (column == QLatin1String("primaryKey")) {
        m_primaryKey = value.toULongLong();
        return;
    }
    const QString property = dateProperty(column);
    if (property.isNull()) {
        setValue(column, value);
        return;
    }
    // A value that does not convert to a number gives 0 too and is likewise skipped.
    const double seconds = value.toDouble();
    if (seconds != 0) m_values.insert(property, QVariant::fromValue(platform::Date::fromUnixSeconds(seconds)));
}

QVariant KXModel::valueForColumn(const QString& column) const {
    if (column == QLatin1String("primaryKey")) return QVariant(m_primaryKey);
    const QString property = dateProperty(column);
    const QVariant value = m_values.value(property.isNull() ? column : property);
    if (!value.isValid()) return platform::nullValue();
    if (!property.isNull() && value.typeId() == qMetaTypeId<platform::Date>())
        return QVariant(value.value<platform::Date>().unixSeconds());
    return value;
}

QStringList KXModel::columns() const {
    // The path is part of the key because two database files may hold tables of the same name with
    // different columns.
    const QString key = m_database->pathToDatabase() + QLatin1Char('\n') + tableName();
    {
        QMutexLocker locker(&mapping().lock);
        const auto found = mapping().columns.constFind(key);
        if (found != mapping().columns.constEnd()) return *found;
    }
    // Read without the lock, as tableName() takes it itself. Two threads may both get here; the
    // later insert then replaces the earlier list.
    const QStringList read = m_database->columnsForTableName(tableName());
    QMutexLocker locker(&mapping().lock);
    // Entries are not dropped again, so a table must have its final columns before a model first
    // asks for them.
    mapping().columns.insert(key, read);
    return read;
}

// Drops the first column by position, not by name, so the primary key has to come first in the
// table.
QStringList KXModel::columnsWithoutPrimaryKey() const { return columns().mid(1); }

// Leaves the key to the database: for columns primaryKey, name and url, the text ends in
// ("name","url") values(?,?).
QString KXModel::insertStatement() const {
    QStringList names;
    for (const QString& column : columnsWithoutPrimaryKey()) names << quoted(column);
    return QStringLiteral("insert into %1 (%2) values(%3)")
        .arg(quoted(tableName()), names.join(QLatin1Char(',')), placeholders(names.size()));
}

QString KXModel::updateStatement() const {
    QStringList names;
    for (const QString& column : columnsWithoutPrimaryKey()) names << quoted(column) + QStringLiteral(" = ?");
    return QStringLiteral("update %1 set %2 where primaryKey = ?").arg(quoted(tableName()), names.join(QStringLiteral(", ")));
}

QVariantList KXModel::propertyValues() const {
    QVariantList values;
    for (const QString& column : columnsWithoutPrimaryKey()) values << valueForColumn(column);
    return values;
}

void KXModel::insert() {
    m_database->executeSql(insertStatement(), propertyValues());
    m_saved = true;
    // Has to be read before another insert on this connection changes it.
    m_primaryKey = m_database->lastInsertRowId();
}

void KXModel::update() {
    QVariantList values = propertyValues();
    // The key goes last because its placeholder, in the where clause, follows those of the
    // columns.
    values << QVariant(m_primaryKey);
    m_database->executeSql(updateStatement(), values);
    m_saved = true;
}

void KXModel::save() {
    // Runs first, so that values a subclass changes in the hook are part of the statement.
    beforeSave();
    if (m_saved) update();
    else insert();
}

void KXModel::deleteFromDatabase() {
    if (!m_saved) return;
    // The hook runs while the row and its key still exist. The property values survive the delete,
    // so a later save inserts the row again.
    beforeDelete();
    m_database->executeSql(QStringLiteral("delete from %1 where primaryKey = ?").arg(quoted(tableName())),
                           {QVariant(m_primaryKey)});
    m_saved = false;
    m_primaryKey = 0;
}

// Key 0 means no row, so two unsaved models are equal only when they are the same object.
bool KXModel::isEqual(const KXModel& other) const {
    if (this == &other) return true;
    return className() == other.className() && m_primaryKey != 0 && m_primaryKey == other.m_primaryKey;
}
