#pragma once
// A thin owner of one SQLite handle: prepared-statement cache, bound parameters,
// transactions, and the store's own SQL functions and collations. Used only by
// the store, on one thread at a time.

#include "platform/foundation/error.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::store {

// One prepared statement. Values bound and read are SQLite's own kinds:
// invalid QVariant = NULL, qint64, double, QString (TEXT), QByteArray (BLOB).
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt = nullptr) : m_stmt(stmt) {}
    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString& value);
    // UTF-8 (or ASCII) bytes, copied by SQLite; or, `copied` false, read from
    // `text` until the statement steps, so they must stay until then.
    void bindUtf8(int index, const char* text, int size, bool copied = true);
    void bindBlob(int index, const QByteArray& value);
    void bind(int index, const QVariant& sqlValue);  // index is 1-based

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();
    // Ready to run again with the same bindings (for a caller that binds every
    // parameter each time).
    void rewind();

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    QVariant value(int column) const;

private:
    sqlite3_stmt* m_stmt;
};

class SqliteConnection {
public:
    enum class Mode { ReadOnly, ReadWriteCreate };
    static std::unique_ptr<SqliteConnection> open(const QString& path, Mode mode, Error* error);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    // Runs SQL text that takes no parameters (schema, pragmas with checked values).
    bool execute(const QString& sql, Error* error);
    // A prepared statement for the text, kept for reuse; reset and unbound when returned.
    // It stays valid until the next call of cached() (a full cache is emptied then).
    Statement cached(const QString& sql, Error* error);

    bool begin(Error* error);
    bool commit(Error* error);
    void rollback();
    bool inTransaction() const;

    // The connection's last failure as an Error, with `what` as the description.
    Error lastError(const QString& what) const;

private:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
    QHash<QString, sqlite3_stmt*> m_cache;
};

}  // namespace platform::store
