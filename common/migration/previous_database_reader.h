#pragma once
// Reads the previous version's tables for the copy into the store: one prepared
// statement per query, rows handed over as they are stepped.
//
// A value is read by the column's declared type: INTEGER, INT and NUMBER as a whole
// number (NULL 0), REAL as a double (NULL 0), TEXT as UTF-8 text (NULL no value),
// BLOB as bytes (NULL empty bytes), NULL as no value, any other declared type as
// text; a computed column by the value's own storage class. A column without a
// value is left out of the row. A fraction or a number too large for a whole
// number, read from a whole-number column, is no value: the conversion is never
// left undefined.
//
// Every failure raises KXDatabaseException named "KXDatabaseSQLiteException" with
// SQLite's message; the statement is finalized whatever happens.

#include "common/framework/database/kx_database_exception.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

struct sqlite3;

class PreviousDatabaseReader {
public:
    static inline const QString kSqliteExceptionName = QStringLiteral("KXDatabaseSQLiteException");

    // Opens the file for reading and writing, creating it when missing (the copy
    // only reads).
    explicit PreviousDatabaseReader(const QString& path);
    ~PreviousDatabaseReader();
    PreviousDatabaseReader(const PreviousDatabaseReader&) = delete;
    PreviousDatabaseReader& operator=(const PreviousDatabaseReader&) = delete;

    void close();

    // Calls `row` for every row. `prepareFailure`, when given, replaces SQLite's
    // message of a statement that does not compile ("%S" is that message).
    void executeSql(const QString& sql, const std::function<void(const QVariantMap&)>& row, const QVariantList& parameters = {},
                    const QString& prepareFailure = QString());

    // The reading rule for a declared type: 1 whole number, 2 double, 3 text, 4
    // bytes, 5 no value.
    static int columnTypeToInt(const QString& declaredType);
    // The whole number a floating-point value holds without its fraction; none when
    // it is not finite or lies outside the 64-bit range.
    static std::optional<qint64> wholeNumber(double value);

private:
    [[noreturn]] void raise(const QString& message);
    void handleReturnCode(int code);

    sqlite3* m_db = nullptr;
};
