/*
 * Wraps SQLite's C interface in a connection that owns the handle and its prepared statements, and
 * in Statement, a light view that owns nothing. The usual path is cached(), binding from index 1,
 * step() while it returns SQLITE_ROW, reading columns from index 0, then reset(). Statements are
 * cached by their SQL text, so two requests for the same text share one statement and its
 * position. Failures of opening, preparing and executing become an Error here, while a failed
 * step() returns its code and the caller asks lastError() for the reason.
 */
#include "platform/store/sqlite_connection.h"

#include "platform/store/sql_functions.h"
#include "platform/store/store_error.h"

#include <QFile>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::store {

void Statement::bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
void Statement::bindInt64(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
void Statement::bindDouble(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
void Statement::bindUtf8(int index, const char* text, int size, bool copied) {
    sqlite3_bind_text(m_stmt, index, text, size, copied ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

// A null or empty QString is bound as empty text, not as NULL; NULL takes bindNull() or an invalid
// QVariant.
void Statement::bindText(int index, const QString& value) {
    // SQLite keeps text as UTF-8: plain ASCII goes as it is, sparing SQLite a copy
    // and a conversion; anything else it converts itself, as always.
    const qsizetype n = value.size();
    if (n <= 256) {
        char ascii[256];
        const char16_t* text = reinterpret_cast<const char16_t*>(value.utf16());
        qsizetype i = 0;
        // Stops at the first unit outside ASCII. "café" ends with i = 3 and n = 4, so the buffer
        // is dropped and the whole text goes as UTF-16 below.
        for (; i < n && text[i] < 0x80; ++i) ascii[i] = char(text[i]);
        if (i == n) {
            // The buffer is on the stack, so SQLite must copy it before this returns.
            sqlite3_bind_text(m_stmt, index, ascii, int(n), SQLITE_TRANSIENT);
            return;
        }
    }
    sqlite3_bind_text16(m_stmt, index, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
}
void Statement::bindBlob(int index, const QByteArray& value) {
    sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            bindNull(index);
            break;
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
            bindInt64(index, v.toLongLong());
            break;
        case QMetaType::Double:
            bindDouble(index, v.toDouble());
            break;
        case QMetaType::QByteArray:
            bindBlob(index, v.toByteArray());
            break;
        // Types not listed above are bound by their string form, so a value with an encoding of
        // its own must be encoded before it comes here.
        default:
            bindText(index, v.toString());
            break;
    }
}

int Statement::step() { return sqlite3_step(m_stmt); }
// Ending the run also lets go of the read it holds on the file. With the bindings cleared, a
// parameter left out next time is NULL rather than the value of the last run.
void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}
void Statement::rewind() { sqlite3_reset(m_stmt); }
int Statement::columnCount() const { return sqlite3_column_count(m_stmt); }
// Ask this before text() or another converting read of the same column, since SQLite leaves the
// type undefined after a conversion.
bool Statement::isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
qint64 Statement::int64(int c) const { return sqlite3_column_int64(m_stmt, c); }
double Statement::real(int c) const { return sqlite3_column_double(m_stmt, c); }
QString Statement::text(int c) const {
    // Converts to UTF-16 first, so that the byte count below is that of the UTF-16 form.
    const void* data = sqlite3_column_text16(m_stmt, c);
    if (!data) return QString();
    return QString::fromUtf16(static_cast<const char16_t*>(data), sqlite3_column_bytes16(m_stmt, c) / 2);
}
QByteArray Statement::blob(int c) const {
    const void* data = sqlite3_column_blob(m_stmt, c);
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, c));
}
// Goes by the type of the stored value, not the column's declared type, so one column may give
// different kinds from row to row.
QVariant Statement::value(int c) const {
    switch (sqlite3_column_type(m_stmt, c)) {
        case SQLITE_INTEGER:
            return QVariant(int64(c));
        case SQLITE_FLOAT:
            return QVariant(real(c));
        case SQLITE_TEXT:
            return QVariant(text(c));
        case SQLITE_BLOB:
            return QVariant(blob(c));
        default:
            return QVariant();
    }
}

// Returns null with `error` filled when SQLite cannot open the file. On success the handle already
// has its busy wait and the store's functions and collations, so statements using them can be
// prepared at once.
std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, Mode mode, Error* error) {
    // SQLite's memory statistics take a global lock on every allocation; nothing
    // reads them. Only possible before SQLite starts, so harmless when too late.
    static const bool configured = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    Q_UNUSED(configured);
    sqlite3* db = nullptr;
    // A new store is the user's alone from its first byte (SQLite gives its
    // journals the store file's mode); an empty file is a store SQLite can open.
    if (mode != Mode::ReadOnly && !path.isEmpty() && !path.startsWith(u':') && !path.startsWith(QLatin1String("file:"))) {
        // O_EXCL makes this create a file or fail, so an existing one keeps its content and mode.
        // A failure is passed over, because the open below reports what matters.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOMUTEX leaves out SQLite's own lock around the handle, which is why callers must keep to
    // one thread at a time.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error e = storeError(StoreOpenFailed, QStringLiteral("The store file could not be opened."),
                             db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        // A failed open usually still leaves a handle, which holds the message read above and has
        // to be closed.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Result codes now carry detail above their low byte, so compare that byte when the primary
    // code is meant, as sqliteFailure does.
    sqlite3_extended_result_codes(db, 1);
    // Another connection's lock is waited for up to 5000 ms before SQLite reports busy.
    sqlite3_busy_timeout(db, 5000);
    registerStoreFunctions(db);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

// Statements go before the handle: sqlite3_close_v2 keeps a connection alive as long as one of
// them is not finalized.
SqliteConnection::~SqliteConnection() {
    for (sqlite3_stmt* s : std::as_const(m_cache)) sqlite3_finalize(s);
    sqlite3_close_v2(m_db);
}

namespace {

// SQLite's reason goes into the text a person reads ("database or disk is full"),
// led by what a full disk means to them.
Error sqliteFailure(const QString& what, const QString& reason, int code) {
    // With "A store statement failed." and the reason "database or disk is full" the text becomes
    // "The disk is full: a store statement failed: database or disk is full." The full stop is cut
    // before the reason is joined, and the first letter is lowered for the new beginning.
    QString text = what;
    if (!reason.isEmpty()) {
        if (text.endsWith(u'.')) text.chop(1);
        text += QStringLiteral(": %1.").arg(reason);
    }
    const bool full = (code & 0xff) == SQLITE_FULL;
    if (full && !text.isEmpty()) text = QStringLiteral("The disk is full: ") + text.front().toLower() + text.mid(1);
    Error e = storeError(SqliteFailure, text, reason);
    e.userInfo().insert(QStringLiteral("SQLiteErrorCode"), code);
    // Under it the system's own word for it, so that a full disk is known as one
    // (isDiskFull) wherever the store's failure goes.
    if (full)
        e.userInfo().insert(
            Error::kUnderlyingErrorKey,
            QVariant::fromValue(Error::make(kPosixErrorDomain, ENOSPC, QStringLiteral("No space left on device"))));
    return e;
}

}  // namespace

// Reads the handle's latest state, so it has to be called before another SQLite call replaces the
// message.
Error SqliteConnection::lastError(const QString& what) const {
    return sqliteFailure(what, QString::fromUtf8(sqlite3_errmsg(m_db)), sqlite3_extended_errcode(m_db));
}

bool SqliteConnection::execute(const QString& sql, Error* error) {
    char* message = nullptr;
    // The text may hold several statements; SQLite stops at the first that fails. The message is
    // SQLite's memory and is freed after it is copied into the error.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        setError(error, sqliteFailure(QStringLiteral("A store statement failed."), QString::fromUtf8(message),
                                      sqlite3_extended_errcode(m_db)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

Statement SqliteConnection::cached(const QString& sql, Error* error) {
    if (sqlite3_stmt* s = m_cache.value(sql)) {
        // The last user may have left the statement in mid-run or bound. For the same reason a
        // loop must not ask for the text it is stepping: that would start it over.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return Statement(s);
    }
    // Fetch texts vary with their lists and key paths; keep the cache bounded.
    constexpr int kCacheLimit = 256;
    if (m_cache.size() >= kCacheLimit) {
        // Finalizes the statements handed out earlier as well, so a loop that calls cached()
        // inside must first gather what it reads.
        for (sqlite3_stmt* old : std::as_const(m_cache)) sqlite3_finalize(old);
        m_cache.clear();
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare16_v3(m_db, sql.utf16(), int(sql.size() * 2), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        setError(error, lastError(QStringLiteral("A store statement could not be prepared.")));
        return Statement();
    }
    m_cache.insert(sql, s);
    return Statement(s);
}

// IMMEDIATE takes the write lock at the start, so a competing writer is met here and not halfway
// through the work.
bool SqliteConnection::begin(Error* error) { return execute(QStringLiteral("BEGIN IMMEDIATE"), error); }
bool SqliteConnection::commit(Error* error) { return execute(QStringLiteral("COMMIT"), error); }
void SqliteConnection::rollback() {
    // SQLite ends the transaction itself after some failures, such as a full disk, and a ROLLBACK
    // would then be an error. Callers can therefore call this after whatever step failed.
    if (inTransaction()) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}
bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

}  // namespace platform::store
