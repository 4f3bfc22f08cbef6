/*
 * Runs one SQL statement through SQLite: the text is compiled, a list of values is bound by
 * position, and each result row is copied into a map from column name to value. An execution binds
 * first, then steps; for each row the column types are settled before the values are read, and the
 * code that ended the stepping decides between returning the rows and raising. The m_cached flag
 * decides what remains afterwards: a reset statement ready for another run, or a finalized one.
 * The database pointer is borrowed and must outlive the statement.
 */
#include "common/framework/database/kx_prepared_statement.h"

#include "common/framework/database/kx_database.h"
#include "platform/foundation/date.h"
#include "platform/foundation/key_value_coding.h"

#include <QDebug>
#include <QMetaType>

#include <sqlite3.h>

namespace {

// Booleans count as numbers here, so bindParameters stores true as 1.0 and false as 0.0.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

// Serves the exception messages only: a value with no text form is shown by its type name, or as
// "unknown" when it has none.
QString describe(const QVariant& value) {
    if (value.canConvert<QString>()) return value.toString();
    return QString::fromLatin1(value.typeName() ? value.typeName() : "unknown");
}

QString describe(const QVariantList& values) {
    QStringList parts;
    for (const QVariant& value : values) parts << describe(value);
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

std::unique_ptr<KXPreparedStatement> KXPreparedStatement::statementForSql(const QString& sql, KXDatabase* database) {
    sqlite3_stmt* statement = nullptr;
    // Kept in a local so that the pointer and the length below describe the same bytes. The length
    // counts bytes, not characters: "é" is one character but two bytes.
    const QByteArray utf8 = sql.toUtf8();
    // The v2 call makes sqlite3_step return the specific error code itself, which handleReturnCode
    // relies on to tell the cases apart.
    const int rc = sqlite3_prepare_v2(database->nativeDatabase(), utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        qWarning().noquote() << QStringLiteral("Error preparing statement %1: %2")
                                    .arg(sql, QString::fromUtf8(sqlite3_errmsg(database->nativeDatabase())));
        // After a failed compile the pointer is null, and finalizing null does nothing.
        sqlite3_finalize(statement);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<KXPreparedStatement>(new KXPreparedStatement(statement, sql, database));
}

// The column count is 0 for an empty statement and for one that yields no columns, such as a plain
// INSERT; hasResults rests on it.
KXPreparedStatement::KXPreparedStatement(sqlite3_stmt* statement, const QString& sql, KXDatabase* database)
    : m_statement(statement), m_sql(sql), m_database(database), m_columnCount(statement ? sqlite3_column_count(statement) : 0) {}

KXPreparedStatement::~KXPreparedStatement() { close(); }

// Clearing the pointer makes a second close harmless, which matters because the destructor also
// runs after finishedExecution has already closed the statement.
void KXPreparedStatement::close() {
    if (m_statement) sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

// sqlite3_reset alone keeps the bound values, so they are cleared separately and none carry over
// into the next execution.
void KXPreparedStatement::reset() {
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

// A statement that is not cached serves one execution: once closed it expects zero parameters, and
// executing it again raises a misuse.
void KXPreparedStatement::finishedExecution() {
    if (m_cached) reset();
    else close();
}

// Only the whole name counts, in any letter case: "integer" gives Integer, but "BIGINT" and
// "VARCHAR(20)" fall through to Text, so a stored 42 comes back as the text "42".
int KXPreparedStatement::columnTypeToInt(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    if (type == QLatin1String("INTEGER") || type == QLatin1String("INT")) return Integer;
    if (type == QLatin1String("REAL")) return Real;
    if (type == QLatin1String("TEXT")) return Text;
    if (type == QLatin1String("BLOB")) return Blob;
    if (type == QLatin1String("NULL")) return Null;
    return Text;
}

// SQLite has no declared type for an expression such as COUNT(*). The fallback looks at the
// current row's value, so this must be called only while a row is available.
int KXPreparedStatement::typeForColumn(int column) const {
    const char* declared = sqlite3_column_decltype(m_statement, column);
    if (declared) return columnTypeToInt(QString::fromUtf8(declared));
    return sqlite3_column_type(m_statement, column);
}

void KXPreparedStatement::updateColumnData() {
    // Types are kept across rows and executions and worked out again only if some column was Null
    // last time, because an expression can be NULL in one row and hold a value in the next.
    if (m_columnTypes.isEmpty() || m_hasNullColumns) {
        m_columnTypes.clear();
        m_hasNullColumns = false;
        for (int i = 0; i < m_columnCount; ++i) {
            const int type = typeForColumn(i);
            if (type == Null) m_hasNullColumns = true;
            m_columnTypes << type;
        }
    }
    if (m_columnNames.isEmpty()) {
        for (int i = 0; i < m_columnCount; ++i) m_columnNames << QString::fromUtf8(sqlite3_column_name(m_statement, i));
    }
}

QVariant KXPreparedStatement::stepValueForColumn(int column) const {
    switch (m_columnTypes.value(column)) {
        case Integer:
            // The 32-bit read: every integer these files hold fits it.
            return QVariant(int(sqlite3_column_int(m_statement, column)));
        case Real:
            return QVariant(sqlite3_column_double(m_statement, column));
        case Text: {
            // The text is fetched before its size, so that the byte count belongs to the UTF-8
            // form. A null pointer means NULL, and the invalid QVariant makes
            // executeWithParameters leave the column out.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
            if (!text) return QVariant();
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)));
        }
        case Blob: {
            // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both
            // become the same empty, non-null byte array.
            const void* bytes = sqlite3_column_blob(m_statement, column);
            const int size = sqlite3_column_bytes(m_statement, column);
            return QVariant(bytes ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray(""));
        }
        case Null:
            return QVariant();
        default:
            qWarning().noquote()
                << QStringLiteral("Unrecognized SQL column type: %1 for sql: %2").arg(m_columnTypes.value(column)).arg(m_sql);
            return QVariant();
    }
}

void KXPreparedStatement::bindParameters(const QVariantList& parameters) {
    const int expected = m_statement ? sqlite3_bind_parameter_count(m_statement) : 0;
    if (expected != parameters.size()) {
        throw KXDatabaseException(KXInternalInconsistencyException,
                                  QStringLiteral("Number of bound parameters does not match for sql: %1 parameters: '%2'")
                                      .arg(m_sql, describe(parameters)));
    }
    for (int i = 0; i < parameters.size(); ++i) {
        const QVariant& value = parameters.at(i);
        // SQLite numbers parameters from 1, so the value at index 0 goes to position 1.
        const int position = i + 1;
        // The stored type decides, not what the value could convert to: the text "5" is bound as
        // text. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which is required
        // because the converted array is gone right after it.
        if (value.typeId() == QMetaType::QString) {
            // Up to the first zero character, as the old files were written.
            sqlite3_bind_text(m_statement, position, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::QByteArray) {
            // An empty array still has a non-null pointer, so it is stored as a zero-length blob
            // and not as NULL.
            const QByteArray bytes = value.toByteArray();
            sqlite3_bind_blob(m_statement, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == qMetaTypeId<platform::Date>()) {
            sqlite3_bind_double(m_statement, position, value.value<platform::Date>().unixSeconds());
        } else if (isNumber(value)) {
            // The int 5 is bound as 5.0; a column with INTEGER affinity turns it back into the
            // integer 5 when storing it.
            sqlite3_bind_double(m_statement, position, value.toDouble());
        } else if (!value.isValid() || platform::isNullPlaceholder(value)) {
            sqlite3_bind_null(m_statement, position);
        } else {
            // Drops the values already bound to earlier positions before raising, so a cached
            // statement can be used again.
            finishedExecution();
            throw KXDatabaseException(
                KXDatabaseUnrecognizedObjectType,
                QStringLiteral("Active record doesn't know how to handle object:'%1' bound to sql: %2 position: %3")
                    .arg(describe(value), m_sql)
                    .arg(position));
        }
    }
}

// Only SQLITE_DONE returns normally. The cases have no break, so they depend on
// raiseSqliteException throwing. The code replaces %1 here (SQLITE_BUSY gives 5), while %S is
// passed on unfilled.
void KXPreparedStatement::handleReturnCode(int code) {
    switch (code) {
        case SQLITE_DONE:
            return;
        case SQLITE_NOMEM:
            m_database->raiseSqliteException(QStringLiteral("The database is out of memory. Message: '%S'."));
        case SQLITE_CONSTRAINT:
            m_database->raiseSqliteException(QStringLiteral("A database constraint was violated. Message: '%S'."));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            m_database->raiseSqliteException(
                QStringLiteral("The database is busy or locked. Return code: %1 Message: '%S'.").arg(code));
        case SQLITE_MISUSE:
            m_database->raiseSqliteException(
                QStringLiteral("A database error occurred. Return code: %1 Message: '%S'.").arg(code));
        default:
            m_database->raiseSqliteException(
                QStringLiteral("An unknown database error occurred. Return code: %1 Message: '%S'.").arg(code));
    }
}

KXRows KXPreparedStatement::executeWithParameters(const QVariantList& parameters) {
    bindParameters(parameters);
    KXRows rows;
    // A text without a statement (only a comment) has nothing to step.
    int rc = m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
    while (rc == SQLITE_ROW) {
        // Must follow a step that returned SQLITE_ROW, since the type of an expression comes from
        // the current row.
        updateColumnData();
        if (hasResults()) {
            KXRow row;
            for (int i = 0; i < m_columnCount; ++i) {
                // Columns with the same name share one key and the last one decides: "Ann"
                // followed by a NULL text column of that name leaves the row without the key.
                const QVariant value = stepValueForColumn(i);
                if (value.isValid()) row.insert(m_columnNames.at(i), value);
                else row.remove(m_columnNames.at(i));
            }
            rows << row;
        }
        rc = sqlite3_step(m_statement);
    }
    try {
        handleReturnCode(rc);
    } catch (...) {
        // A cached statement must be usable by the next execution.
        if (m_cached) reset();
        throw;
    }
    // The rows hold copies of the data, so resetting or finalizing the statement does not affect
    // them.
    finishedExecution();
    return rows;
}
