#pragma once
// The exceptions of the SQLite layer. Each carries one of the names below and a
// reason text; code that hands a failure on (a worker's failure road, a log)
// reports both.

#include "common/framework/utilities/errors/kx_exception.h"

#include <QString>

#include <sqlite3.h>

inline const QString KXDatabaseSQLiteException = QStringLiteral("KXDatabaseSQLiteException");
inline const QString KXDatabaseUnrecognizedObjectType = QStringLiteral("KXDatabaseUnrecognizedObjectType");
inline const QString KXMigrationException = QStringLiteral("KXMigrationException");
// A caller broke the layer's contract (a parameter list that does not fit the SQL).
inline const QString KXInternalInconsistencyException = QStringLiteral("KXInternalInconsistencyException");

// The error domain of the layer's posted errors.
inline const QString KXDatabaseErrorDomain = QStringLiteral("com.tarvek.framework.database");

class KXDatabaseException : public KXException {
public:
    KXDatabaseException(const QString& name, const QString& reason, int sqliteCode = SQLITE_OK)
        : KXException(name, reason), m_sqliteCode(sqliteCode) {}
    const QString& name() const { return operation(); }
    // SQLite's primary result code when SQLite refused (else SQLITE_OK).
    int sqliteCode() const { return m_sqliteCode; }
    // SQLite found the file damaged, or no database at all.
    bool reportsDamagedFile() const { return m_sqliteCode == SQLITE_CORRUPT || m_sqliteCode == SQLITE_NOTADB; }

private:
    int m_sqliteCode;
};
