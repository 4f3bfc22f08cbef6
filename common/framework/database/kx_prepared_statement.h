#pragma once
// One compiled SQL statement of a KXDatabase: binds positional parameters, steps
// and hands each result row back as a map from column name to value.
//
// Values are read by the column's declared type, not by what SQLite stored:
// INTEGER/INT as a 32-bit integer (NULL reads 0), REAL as a double (NULL reads
// 0.0), BLOB as bytes (NULL reads empty bytes), every other declared type as
// text (NULL leaves the column out of the row). The previous version's files
// were written and read by these rules, so a NUMBER column reads back as text.
// A column without a declared type (an expression) is typed by the storage
// class of the value in the current row.
//
// Parameters are bound by their kind: text as UTF-8 (up to a first zero
// character), bytes as a blob, a platform::Date as a real of seconds since
// 1970, every number (booleans included) as a real, and the null placeholder
// (or an invalid QVariant) as NULL.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

struct sqlite3_stmt;
class KXDatabase;

using KXRow = QVariantMap;
using KXRows = QList<QVariantMap>;

class KXPreparedStatement {
public:
    // SQLite's storage class numbering.
    enum ColumnType { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

    // Compiles the first statement of the text; null when it does not compile
    // (logged). A text without a statement (a comment) compiles to an empty
    // statement whose step fails as a misuse.
    static std::unique_ptr<KXPreparedStatement> statementForSql(const QString& sql, KXDatabase* database);
    ~KXPreparedStatement();
    KXPreparedStatement(const KXPreparedStatement&) = delete;
    KXPreparedStatement& operator=(const KXPreparedStatement&) = delete;

    // Binds, steps to the end and answers the rows; raises on any failure.
    KXRows executeWithParameters(const QVariantList& parameters);

    void bindParameters(const QVariantList& parameters);
    // Reset when cached, finalized otherwise.
    void finishedExecution();
    void reset();
    void close();

    bool hasResults() const { return m_columnCount > 0; }
    bool cached() const { return m_cached; }
    void setCached(bool cached) { m_cached = cached; }
    const QString& sql() const { return m_sql; }
    const QList<int>& columnTypes() const { return m_columnTypes; }
    const QStringList& columnNames() const { return m_columnNames; }
    sqlite3_stmt* wrappedStatement() const { return m_statement; }

    // "INTEGER"/"INT" 1, "REAL" 2, "TEXT" 3, "BLOB" 4, "NULL" 5, anything else 3.
    static int columnTypeToInt(const QString& declaredType);

private:
    KXPreparedStatement(sqlite3_stmt* statement, const QString& sql, KXDatabase* database);
    void updateColumnData();
    int typeForColumn(int column) const;
    QVariant stepValueForColumn(int column) const;
    void handleReturnCode(int code);

    sqlite3_stmt* m_statement = nullptr;
    QString m_sql;
    KXDatabase* m_database = nullptr;
    int m_columnCount = 0;
    bool m_hasNullColumns = false;
    bool m_cached = false;
    QList<int> m_columnTypes;
    QStringList m_columnNames;
};
