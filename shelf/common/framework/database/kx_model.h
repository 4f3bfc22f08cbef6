#pragma once
// A small active-record layer over KXDatabase: a model class stands for one
// table, a model object for one row. A class maps to the table of its name,
// less the class prefix, behind the table prefix; its first column is the
// primary key "primaryKey". Columns ending in "Timestamp" or "Date" hold seconds
// since 1970 and are seen as a platform::Date under the name without the ending.
//
// SQL is built only from quoted identifiers and bound parameters; the one
// exception is a condition text a caller passes in (deleteAllWhere, the
// aggregates), which is the caller's own SQL and must not carry outside input:
// its values go in the parameters.
//
// A subclass names itself (kClassName), is made from a database pointer, and
// keeps its values in the model's property map (typed getters on top are its
// own business).

#include "common/framework/database/kx_database.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class KXModel {
public:
    explicit KXModel(KXDatabase* database) : m_database(database) {}
    virtual ~KXModel() = default;

    virtual QString className() const = 0;

    // --- Mapping (process-wide prefixes) ---
    static void setTablePrefix(const QString& prefix);
    static void setClassPrefix(const QString& prefix);
    static QString tablePrefix();
    static QString classPrefix();
    static QString tableNameForClass(const QString& className);
    static QString foreignKeyNameForClass(const QString& className);
    QString tableName() const { return tableNameForClass(className()); }
    // An SQL identifier in double quotes.
    static QString quoted(const QString& identifier);

    // --- Finding ---
    template <class T>
    static QList<std::shared_ptr<T>> findWithSql(KXDatabase& db, const QString& sql, const QVariantList& parameters = {}) {
        QList<std::shared_ptr<T>> found;
        for (const KXRow& row : db.executeSql(sql, parameters)) {
            auto model = std::make_shared<T>(&db);
            KXModel* base = model.get();
            base->loadRow(row);
            base->modelFound();
            found << model;
        }
        return found;
    }
    template <class T>
    static QList<std::shared_ptr<T>> findAll(KXDatabase& db) {
        return findWithSql<T>(db, QStringLiteral("select * from %1").arg(quoted(table<T>())));
    }
    template <class T>
    static QList<std::shared_ptr<T>> findByColumn(KXDatabase& db, const QString& column, const QVariant& value) {
        return findWithSql<T>(db, QStringLiteral("select * from %1 where %2 = ?").arg(quoted(table<T>()), quoted(column)),
                              {value});
    }
    template <class T>
    static std::shared_ptr<T> find(KXDatabase& db, quint64 primaryKey) {
        const auto found = findByColumn<T>(db, QStringLiteral("primaryKey"), QVariant(primaryKey));
        return found.isEmpty() ? nullptr : found.first();
    }
    template <class T>
    static QList<std::shared_ptr<T>> findByColumnValues(KXDatabase& db, const QString& column, const QVariantList& values) {
        if (values.isEmpty()) return {};
        return findWithSql<T>(db,
                              QStringLiteral("select * from %1 where %2 IN (%3)")
                                  .arg(quoted(table<T>()), quoted(column), placeholders(values.size())),
                              values);
    }
    template <class T>
    static QList<std::shared_ptr<T>> findByIds(KXDatabase& db, const QList<quint64>& ids) {
        QVariantList values;
        for (quint64 id : ids) values << QVariant(id);
        return findByColumnValues<T>(db, QStringLiteral("primaryKey"), values);
    }
    // Rows of T whose foreign key to the other class's table equals the key.
    template <class T>
    static QList<std::shared_ptr<T>> findByForeignKey(KXDatabase& db, quint64 key, const QString& otherClassName) {
        return findByColumn<T>(db, foreignKeyNameForClass(otherClassName), QVariant(key));
    }
    template <class T>
    static QList<std::shared_ptr<T>> findByParent(KXDatabase& db, const KXModel& parent) {
        return findByForeignKey<T>(db, parent.primaryKey(), parent.className());
    }

    // --- Class-wide statements ---
    template <class T>
    static void deleteAll(KXDatabase& db) {
        db.executeSql(QStringLiteral("delete from %1").arg(quoted(table<T>())));
    }
    template <class T>
    static void deleteAllWhere(KXDatabase& db, const QString& condition, const QVariantList& parameters = {}) {
        db.executeSql(QStringLiteral("delete from %1 where %2").arg(quoted(table<T>()), condition), parameters);
    }
    // function: count, avg, max, min, total or sum; column "*" or a column name;
    // clause: empty, or text that starts with its own "where".
    static QVariant aggregate(KXDatabase& db, const QString& tableName, const QString& function, const QString& column,
                              const QString& clause = QString(), const QVariantList& parameters = {});
    template <class T>
    static quint32 count(KXDatabase& db, const QString& clause = QString(), const QVariantList& parameters = {}) {
        return quint32(aggregate(db, table<T>(), QStringLiteral("count"), QStringLiteral("*"), clause, parameters).toUInt());
    }
    // The SQL total: 0.0 over no rows. avg, max and min give 0 for NULL as well.
    template <class T>
    static double sum(KXDatabase& db, const QString& column, const QString& clause = QString(),
                      const QVariantList& parameters = {}) {
        return aggregate(db, table<T>(), QStringLiteral("total"), column, clause, parameters).toDouble();
    }
    template <class T>
    static double aggregateDouble(KXDatabase& db, const QString& function, const QString& column,
                                  const QString& clause = QString(), const QVariantList& parameters = {}) {
        return aggregate(db, table<T>(), function, column, clause, parameters).toDouble();
    }

    // --- The row ---
    bool savedInDatabase() const { return m_saved; }
    quint64 primaryKey() const { return m_primaryKey; }
    KXDatabase* database() const { return m_database; }
    // A column's value: Timestamp and Date columns read the date property as
    // seconds since 1970; a missing value is the null placeholder.
    QVariant valueForColumn(const QString& column) const;
    QVariant value(const QString& property) const { return m_values.value(property); }
    void setValue(const QString& property, const QVariant& value);
    // Sets a column from a row value (a Timestamp or Date column of 0 sets nothing).
    void setColumnValue(const QString& column, const QVariant& value);

    QStringList columns() const;
    QStringList columnsWithoutPrimaryKey() const;
    QString insertStatement() const;
    QString updateStatement() const;
    void insert();
    void update();
    void save();
    // Only a saved row is deleted.
    void deleteFromDatabase();

    bool isEqual(const KXModel& other) const;

protected:
    virtual void beforeSave() {}
    virtual void beforeDelete() {}
    virtual void modelFound() {}

private:
    template <class T>
    static QString table() {
        return tableNameForClass(QString::fromLatin1(T::kClassName));
    }
    static QString placeholders(qsizetype count);
    void loadRow(const KXRow& row);
    QVariantList propertyValues() const;

    KXDatabase* m_database;
    bool m_saved = false;
    quint64 m_primaryKey = 0;
    QVariantMap m_values;
};

// Save or delete every model of a list, in order.
template <class T>
void kxf_saveAllToDatabase(const QList<std::shared_ptr<T>>& models) {
    for (const auto& model : models) model->save();
}
template <class T>
void kxf_deleteAllFromDatabase(const QList<std::shared_ptr<T>>& models) {
    for (const auto& model : models) model->deleteFromDatabase();
}
