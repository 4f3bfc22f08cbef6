/*
 * Runs SQL on an SQLite file and hands each row to a callback as a map from column name to value.
 * The constructor opens the handle, executeSql prepares, binds, steps and converts, and
 * handleReturnCode turns the code that ended the stepping into a return or an exception. All of
 * them share m_db, where null means closed: close sets it so, and so does a statement that fails
 * to compile, after which further queries are refused.
 */
#include "common/migration/previous_database_reader.h"

#include <QFile>

#include <sqlite3.h>

#include <cmath>

namespace {

// SQLite leaves the handle null when it cannot allocate one, so there is no connection to ask for
// a message.
QString sqliteMessage(sqlite3* db) { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"); }

// Finalizes on every way out.
struct StatementGuard {
    sqlite3_stmt* statement = nullptr;
    // Finalizing a null statement does nothing, so the guard may go before or after a successful
    // prepare.
    ~StatementGuard() { sqlite3_finalize(statement); }
};

}  // namespace

PreviousDatabaseReader::PreviousDatabaseReader(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // A failed open usually still yields a handle. Its message must be read before the close, and
    // the close must happen here because the destructor does not run when a constructor throws.
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString message = QStringLiteral("Could not open Tarvek 2 database. (%1)").arg(sqliteMessage(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw KXDatabaseException(kSqliteExceptionName, message);
    }
}

PreviousDatabaseReader::~PreviousDatabaseReader() { sqlite3_close(m_db); }

void PreviousDatabaseReader::close() {
    if (!m_db) return;
    // SQLite refuses to close while a statement is unfinalized, for example from inside a row
    // callback. The handle is then kept, so closing can be tried again.
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw KXDatabaseException(kSqliteExceptionName,
                                  QStringLiteral("Could not close database. (%1)").arg(sqliteMessage(m_db)));
    m_db = nullptr;
}

int PreviousDatabaseReader::columnTypeToInt(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    if (type == QLatin1String("INTEGER") || type == QLatin1String("INT") || type == QLatin1String("NUMBER"))
        return SQLITE_INTEGER;
    if (type == QLatin1String("REAL")) return SQLITE_FLOAT;
    if (type == QLatin1String("BLOB")) return SQLITE_BLOB;
    if (type == QLatin1String("NULL")) return SQLITE_NULL;
    // The match is on the whole name: "integer" is a whole number, but "BIGINT" and "VARCHAR(20)"
    // come out as text. The result is never 0, which leaves 0 free for columns without a declared
    // type.
    return SQLITE_TEXT;
}

std::optional<qint64> PreviousDatabaseReader::wholeNumber(double value) {
    // 2^63 is exact as a double; every double below it and at or above -2^63 fits.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // The upper bound is excluded because the largest qint64 is 2^63 - 1. So -2.7 gives -2, while
    // 1e19 gives nothing.
    if (whole >= kLimit || whole < -kLimit) return std::nullopt;
    return qint64(whole);
}

void PreviousDatabaseReader::raise(const QString& message) {
    throw KXDatabaseException(kSqliteExceptionName, QString(message).replace(QLatin1String("%S"), sqliteMessage(m_db)));
}

void PreviousDatabaseReader::handleReturnCode(int code) {
    switch (code) {
        case SQLITE_DONE:
            return;
        case SQLITE_NOMEM:
            // raise never returns, so no case falls through to the next.
            raise(QStringLiteral("The database is out of memory. Message: '%S'."));
        case SQLITE_CONSTRAINT:
            raise(QStringLiteral("A database constraint was violated. Message: '%S'."));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // The code is filled in before raise inserts SQLite's message, so a percent sign in
            // that message is not taken for a placeholder.
            raise(QStringLiteral("The database is busy or locked. Return code: %1 Message: '%S'.").arg(code));
        case SQLITE_MISUSE:
            raise(QStringLiteral("A database error occurred. Return code: %1 Message: '%S'.").arg(code));
        default:
            raise(QStringLiteral("An unknown database error occurred. Return code: %1 Message: '%S'.").arg(code));
    }
}

void PreviousDatabaseReader::executeSql(const QString& sql, const std::function<void(const QVariantMap&)>& row,
                                        const QVariantList& parameters, const QString& prepareFailure) {
    if (!m_db) raise(QStringLiteral("The database is closed."));
    StatementGuard guard;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &guard.statement, nullptr) != SQLITE_OK) {
        const QString message = QString(prepareFailure.isEmpty() ? QStringLiteral("%S") : prepareFailure)
                                    .replace(QLatin1String("%S"), sqliteMessage(m_db));
        // The message is already taken, and the statement goes before the connection. Clearing the
        // pointer keeps the guard from finalizing it twice.
        sqlite3_finalize(guard.statement);
        guard.statement = nullptr;
        sqlite3_close(m_db);
        m_db = nullptr;
        throw KXDatabaseException(kSqliteExceptionName, message);
    }
    sqlite3_stmt* s = guard.statement;
    for (int i = 0; i < parameters.size(); ++i) {
        const QVariant& p = parameters.at(i);
        if (p.typeId() == QMetaType::QString) {
            const QByteArray utf8 = p.toString().toUtf8();
            // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the text, since utf8
            // is gone before the first step.
            sqlite3_bind_text(s, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (p.typeId() == QMetaType::Double) {
            sqlite3_bind_double(s, i + 1, p.toDouble());
        } else if (p.isValid()) {
            sqlite3_bind_int64(s, i + 1, p.toLongLong());
        } else {
            sqlite3_bind_null(s, i + 1);
        }
    }
    const int columns = sqlite3_column_count(s);
    QList<QString> names;
    QList<int> declared;  // 0: by the value's own storage class
    for (int c = 0; c < columns; ++c) {
        names << QString::fromUtf8(sqlite3_column_name(s, c));
        // Null for an expression such as COUNT(*), which has no declared type.
        const char* type = sqlite3_column_decltype(s, c);
        declared << (type ? columnTypeToInt(QString::fromUtf8(type)) : 0);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        QVariantMap values;
        for (int c = 0; c < columns; ++c) {
            // Read before any value is fetched, because a conversion by SQLite leaves the reported
            // type undefined.
            const int stored = sqlite3_column_type(s, c);
            const int kind = declared[c] ? declared[c] : stored;
            QVariant v;
            switch (kind) {
                case SQLITE_INTEGER:
                    // A fraction stored in a whole-number column is dropped, as the
                    // previous version read it.
                    if (stored != SQLITE_FLOAT) {
                        // SQLite converts here: NULL gives 0 and the text '12abc' gives 12. Only
                        // stored fractions need wholeNumber, which turns 3.9 into 3.
                        v = qint64(sqlite3_column_int64(s, c));
                    } else if (const auto whole = wholeNumber(sqlite3_column_double(s, c))) {
                        v = *whole;
                    }
                    break;
                case SQLITE_FLOAT:
                    v = sqlite3_column_double(s, c);
                    break;
                case SQLITE_BLOB:
                    v = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    if (stored != SQLITE_NULL)
                        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                              sqlite3_column_bytes(s, c));
                    break;
            }
            // NULL bytes still make a valid, empty value and stay in the row. When two columns
            // share a name, the later one with a value wins.
            if (v.isValid()) values.insert(names[c], v);
        }
        row(values);
    }
    // Rows already handed over are not taken back when stepping ends in an error.
    handleReturnCode(rc);
}
