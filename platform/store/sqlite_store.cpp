/*
 * Keeps the objects of a model as rows of an SQLite file: it creates or opens the file, checks it
 * against the model, and turns row writes, relationship changes and fetches into SQL on one
 * connection. Full rows, read by key or by fetch, share a SelectLayout, which fixes the select
 * list for an entity, and decodeRow, which lines the values up with the entity's properties. Row
 * inserts and updates go through m_rows, deletes and relationship changes through runSql. open()
 * hands out a store only after its metadata and entity codes match the model, and close() releases
 * what depends on the connection before the connection itself.
 */
#include "platform/store/sqlite_store.h"

#include "platform/foundation/date.h"
#include "platform/foundation/shared_texts.h"

#include "platform/store/abandoned_files.h"
#include "platform/store/predicate_sql.h"
#include "platform/store/store_error.h"
#include "platform/store/value_codec.h"
#include "platform/store/wal_checkpointer.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::store {

namespace {

constexpr int kFormat = 1;

QString q(const QString& identifier) { return Schema::quote(identifier); }

// A missing "_metadata" table already fails the preparation, so that failure is reported as the
// file not being a store, with SQLite's reason attached. Unknown keys are passed over.
std::optional<StoreMetadata> metadataOf(SqliteConnection& c, const QString& path, Error* error) {
    Error ignored;
    Statement s = c.cached(QStringLiteral("SELECT \"key\", \"value\" FROM \"_metadata\""), &ignored);
    if (!s.isValid()) {
        Error e = storeError(StoreNotAStore, QStringLiteral("The file is not a store."), ignored.localizedFailureReason());
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return std::nullopt;
    }
    StoreMetadata m;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const QString key = s.text(0);
        if (key == QLatin1String("model_version")) m.modelVersion = s.text(1);
        else if (key == QLatin1String("store_uuid")) m.storeUuid = s.text(1);
        else if (key == QLatin1String("format")) m.format = int(s.int64(1));
    }
    s.reset();
    // The loop ends on anything but a row, so the last code tells a complete read from a broken
    // one. A model version and a UUID are required, since open() compares the first and keeps the
    // second.
    if (rc != SQLITE_DONE || m.modelVersion.isEmpty() || m.storeUuid.isEmpty()) {
        Error e = storeError(StoreNotAStore, QStringLiteral("The store's metadata cannot be read."));
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return std::nullopt;
    }
    return m;
}

// Whether the file holds no metadata and no rows: what a kill while a store was being
// made could leave. Such a file holds nothing of the user's and is made anew.
bool isBlank(SqliteConnection& c) {
    Error ignored;
    QStringList tables;
    Statement s = c.cached(QStringLiteral("SELECT \"name\" FROM sqlite_master WHERE \"type\" = 'table'"), &ignored);
    if (!s.isValid()) return false;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) tables << s.text(0);
    s.reset();
    if (rc != SQLITE_DONE) return false;
    // The names were gathered first because cached() may empty its cache in this loop and finalize
    // the statement that listed them.
    for (const QString& table : std::as_const(tables)) {
        // SQLite's own tables may hold rows without the file holding data of the store.
        if (table.startsWith(QLatin1String("sqlite_"))) continue;
        Statement row = c.cached(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(q(table)), &ignored);
        if (!row.isValid()) return false;
        rc = row.step();
        row.reset();
        if (rc != SQLITE_DONE) return false;  // a row, or one that cannot be read
    }
    return true;
}

// Moves `from` to `to` unless `to` exists; errno EEXIST when it does.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    // The check and the move are one system call, so no other process can put a file at `to` in
    // between.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the kernel or file system lacks the flag. Other codes go back in
    // errno, which the caller reads to tell EEXIST from a real failure.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename so: a second name fails as well when `to` exists.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    return false;
}

// A renamed file's new name survives a power failure once its folder is synced. A folder that
// cannot be opened is passed over, as the file itself is already in place.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The aggregate SQL of an expression over a column of type `t`.
std::optional<QString> aggregateSql(const QString& function, const SqlOperand& x, Error* error) {
    // Operands that are not plain values, such as objects, count as Undefined, which leaves count:
    // as the one function they can take.
    const AttributeType t = x.kind == SqlOperand::Kind::Value ? x.type : AttributeType::Undefined;
    const bool numeric = t == AttributeType::Integer || t == AttributeType::Boolean || t == AttributeType::Double;
    // COUNT of an expression leaves out NULLs, so this counts present values and not rows.
    if (function == QLatin1String("count:")) return QStringLiteral("COUNT(%1)").arg(x.sql);
    if (x.kind == SqlOperand::Kind::Value) {
        if (function == QLatin1String("sum:")) {
            if (numeric) return QStringLiteral("SUM(%1)").arg(x.sql);
            // SQLite's SUM would add decimal texts as doubles; the store's own function keeps them
            // exact.
            if (t == AttributeType::Decimal) return QStringLiteral("tvk_decimal_sum(%1)").arg(x.sql);
        } else if (function == QLatin1String("min:") || function == QLatin1String("max:")) {
            const bool max = function == QLatin1String("max:");
            if (t == AttributeType::Decimal) return QStringLiteral("tvk_decimal_%1(%2)").arg(max ? "max" : "min", x.sql);
            if (t != AttributeType::Bytes) return QStringLiteral("%1(%2)").arg(max ? "MAX" : "MIN", x.sql);
        } else if (function == QLatin1String("average:")) {
            // A Decimal is not numeric in this sense, so its average falls through to the error
            // below.
            if (numeric) return QStringLiteral("AVG(%1)").arg(x.sql);
        }
    }
    setError(error,
             storeError(InvalidFetchRequest, QStringLiteral("The fetch cannot be made."),
                        QStringLiteral("The function %1 does not apply to %2 values.").arg(function, attributeTypeName(t))));
    return std::nullopt;
}

// Converts an aggregate's stored value to the requested result type.
QVariant convertResult(const QVariant& raw, AttributeType sourceType, AttributeType resultType) {
    // An aggregate over no values is NULL in SQL and stays an invalid QVariant, whatever result
    // type was asked for.
    if (!raw.isValid()) return QVariant();
    if (resultType == AttributeType::Undefined) {
        if (sourceType == AttributeType::Decimal) return decodeSqlValue(AttributeType::Decimal, raw);
        return raw;  // the stored number as it is
    }
    // Decimal aggregates come back as text. Asked for as String, "2.50" is returned unchanged;
    // asked for as Double, it is decoded to a Decimal and turned into 2.5. Digits beyond a
    // double's precision are lost on that last way.
    if (sourceType == AttributeType::Decimal && raw.typeId() == QMetaType::QString) {
        const QVariant d = decodeSqlValue(AttributeType::Decimal, raw);
        if (resultType == AttributeType::Decimal) return d;
        if (resultType == AttributeType::String) return QVariant(raw.toString());
        return decodeSqlValue(resultType, QVariant(d.value<Decimal>().toDouble()));
    }
    return decodeSqlValue(resultType, raw);
}

}  // namespace

// The check for a file comes first so that a missing store has its own error code. SQLite reads
// little when it opens, so a file that is no database usually shows itself in metadataOf().
std::optional<StoreMetadata> readStoreMetadata(const QString& path, Error* error) {
    if (!QFileInfo(path).isFile()) {
        Error e = storeError(StoreFileMissing, QStringLiteral("There is no store file."));
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return std::nullopt;
    }
    auto connection = SqliteConnection::open(path, SqliteConnection::Mode::ReadOnly, error);
    if (!connection) return std::nullopt;
    return metadataOf(*connection, path, error);
}

bool isBlankStoreFile(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    Error ignored;
    auto connection = SqliteConnection::open(path, SqliteConnection::Mode::ReadOnly, &ignored);
    // A file that cannot be opened is not called blank, in line with isBlank().
    return connection && isBlank(*connection);
}

// Touches no table yet; open() and createFile() do the rest. The schema holds the model by
// reference and the row writer is given the connection and schema, so m_model and m_connection
// must outlive both.
SqliteStore::SqliteStore(QString path, std::shared_ptr<const ManagedObjectModel> model, std::unique_ptr<SqliteConnection> c)
    : m_path(std::move(path)),
      m_model(std::move(model)),
      m_schema(*m_model),
      m_connection(std::move(c)),
      m_rows(std::make_unique<internal::RowWriter>(*m_connection, m_schema)) {}

bool SqliteStore::close(Error* error) {
    // A second call finds no connection and succeeds, so the destructor does nothing after an
    // explicit close().
    if (!m_connection) return true;
    const bool wal = m_checkpointer != nullptr;  // set once the file is open in WAL mode
    // The checkpointer was given the raw handle, so it has to go before the final checkpoint and
    // the closing of that handle.
    m_checkpointer.reset();
    m_rows.reset();
    // The by-key statements are prepared outside the connection's cache, so nothing else finalizes
    // them, and they must be gone before the handle closes.
    for (SelectLayout& layout : m_selectLayouts) {
        if (layout.byKey) sqlite3_finalize(layout.byKey);
        layout.byKey = nullptr;
    }
    // The file alone holds everything once the store closes: a person copies or
    // backs up that file, not the log beside it. SQLite's close does the same
    // when no other connection reads the file; this one says when it could not.
    const bool whole = !wal || (!m_connection->inTransaction() && WalCheckpointer::checkpointAndTruncate(m_connection->handle()));
    // The connection is closed even when the log could not be emptied. False then means that the
    // file alone is not yet complete, not that the store is still open.
    m_connection.reset();
    if (!whole)
        setError(error,
                 storeError(SqliteFailure, QStringLiteral("The store %1 keeps part of its log until its next close.").arg(m_path),
                            QStringLiteral("Another connection reads the file.")));
    return whole;
}

// A destructor cannot return a failure, so a caller that must know whether the file is whole calls
// close() itself.
SqliteStore::~SqliteStore() {
    Error error;
    if (!close(&error)) qWarning("%s", qPrintable(error.localizedDescription()));
}

// The options are checked before the disk is touched. Then the file is created if it is missing,
// opened, recognized by its metadata and compared with the model, and only a matching file gets
// its journal mode changed. On an early return the unique_ptr closes the half-opened store.
std::unique_ptr<SqliteStore> SqliteStore::open(const QString& path, std::shared_ptr<const ManagedObjectModel> model,
                                               const StoreOptions& options, Error* error) {
    if (!model) {
        setError(error, storeError(StoreOpenFailed, QStringLiteral("No model to open the store with.")));
        return nullptr;
    }
    // Pragmas are checked and written from numbers only; option text never reaches SQL.
    QStringList pragmas;
    for (auto it = options.sqlitePragmas.constBegin(); it != options.sqlitePragmas.constEnd(); ++it) {
        bool ok = false;
        // The whole trimmed text must be a number: " 2000 " gives 2000, while "2000; x" fails the
        // conversion and is refused. The SQL is built from the number, not from the text.
        const qint64 value = it.value().toString().trimmed().toLongLong(&ok);
        if (it.key() != QLatin1String("cache_size") || !ok) {
            setError(error,
                     storeError(InvalidStoreOption, QStringLiteral("The store option %1 is not supported.").arg(it.key())));
            return nullptr;
        }
        pragmas << QStringLiteral("PRAGMA cache_size = %1").arg(value);
    }
    // What a process killed while it made the file left; never what a live one writes.
    sweepAbandonedNewStoreFiles(path);
    // createFile() also returns true when another program put a store there first; either way the
    // file at `path` is opened and checked below.
    if (!QFileInfo::exists(path) && !createFile(path, model, error)) return nullptr;
    auto connection = SqliteConnection::open(path, SqliteConnection::Mode::ReadWriteCreate, error);
    if (!connection) return nullptr;
    std::unique_ptr<SqliteStore> store(new SqliteStore(path, model, std::move(connection)));
    SqliteConnection& c = *store->m_connection;
    for (const QString& p : pragmas)
        if (!c.execute(p, error)) return nullptr;

    Error metaError;
    auto meta = metadataOf(c, path, &metaError);
    if (!meta) {
        // A file with content but no metadata keeps the first error, which says why it was not
        // taken as a store, and is left as it is.
        if (!isBlank(c)) {
            setError(error, metaError);
            return nullptr;
        }
        if (!store->makeAnew(error)) return nullptr;
        // Read again rather than assumed, since makeAnew() may have found another program's store.
        // That one then has to pass the same checks as an older file.
        meta = metadataOf(c, path, error);
        if (!meta) return nullptr;
    }
    if (meta->modelVersion != model->versionName()) {
        setError(error, storeError(ModelVersionMismatch, QStringLiteral("The store was made with the model %1, not %2.")
                                                             .arg(meta->modelVersion, model->versionName())));
        return nullptr;
    }
    // Rows carry just the entity's code, so a code that means another entity in this model would
    // turn rows into the wrong objects. Names and codes must agree before a row is read.
    Statement s = c.cached(QStringLiteral("SELECT \"code\", \"name\" FROM \"_entities\""), error);
    if (!s.isValid()) return nullptr;
    int matched = 0;
    while (s.step() == SQLITE_ROW) {
        const EntityDescription* e = model->entity(s.text(1));
        if (!e || store->m_schema.entityCode(e) != int(s.int64(0))) {
            s.reset();
            setError(error, storeError(ModelVersionMismatch, QStringLiteral("The store's entities differ from the model's.")));
            return nullptr;
        }
        ++matched;
    }
    s.reset();
    // The loop proves that each stored entity is in the model; the count proves the reverse. With
    // three stored and four in the model, every row matches, yet 3 is not 4 and the store is
    // refused.
    if (matched != int(model->entities().size())) {
        setError(error, storeError(ModelVersionMismatch, QStringLiteral("The store's entities differ from the model's.")));
        return nullptr;
    }
    store->m_uuid = meta->storeUuid;
    // Files made before an index was retired lose it here (a store migrated from one is
    // made anew and never had it). Only speed hangs on it: a file that cannot be
    // written now keeps it.
    for (const QString& sql : store->m_schema.dropRetiredIndexStatements()) {
        Error dropError;
        if (!c.execute(sql, &dropError))
            qWarning("An old index of the store %s stays: %s", qPrintable(path), qPrintable(dropError.debugString()));
    }
    // The mode is kept in the file itself. Coming after the checks, the change does not touch a
    // file that was refused above.
    if (!c.execute(QStringLiteral("PRAGMA journal_mode = WAL"), error)) return nullptr;
    // With WAL a commit stays atomic and the file sound; only the newest commits
    // may be lost on power failure. Saves are many and small.
    if (!c.execute(QStringLiteral("PRAGMA synchronous = NORMAL"), error)) return nullptr;
    // Saves come every few thousand rows and each rewrites the index pages it
    // touched; checkpointing less often copies each page back once for many saves,
    // and on a thread of its own no save waits for the copy.
    store->m_checkpointer = std::make_unique<WalCheckpointer>(c.handle(), 16384);
    return store;
}

// Expects an open transaction and m_uuid already set, and leaves the commit to the caller.
// createFile() and makeAnew() both rely on this to roll everything back when a statement fails.
bool SqliteStore::writeSchema(Error* error) {
    QStringList statements = m_schema.createStatements();
    // The "value" column has no declared type, so SQLite stores the version and UUID as text and
    // the format as an integer without converting them.
    statements << QStringLiteral("CREATE TABLE \"_metadata\" (\"key\" TEXT PRIMARY KEY, \"value\")")
               << QStringLiteral("CREATE TABLE \"_entities\" (\"code\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL)");
    for (const QString& sql : statements)
        if (!m_connection->execute(sql, error)) return false;
    const QString what = QStringLiteral("The store could not be created.");
    const QList<QPair<QString, QVariant>> meta = {{QStringLiteral("model_version"), m_model->versionName()},
                                                  {QStringLiteral("store_uuid"), m_uuid},
                                                  {QStringLiteral("format"), QVariant(qint64(kFormat))}};
    for (const auto& [key, value] : meta)
        if (!runSql(QStringLiteral("INSERT INTO \"_metadata\" VALUES (?1, ?2)"), {key, value}, error, what)) return false;
    // One row for each entity in the model's list, which is the number open() later compares.
    for (const EntityDescription* e : m_model->entities())
        if (!runSql(QStringLiteral("INSERT INTO \"_entities\" VALUES (?1, ?2)"), {qint64(m_schema.entityCode(e)), e->name()},
                    error, what))
            return false;
    return true;
}

// A new store is made whole under a name of its own in the same folder and then put
// in place, so a kill leaves either no store or a whole one. It never takes the
// place of a store that appeared meanwhile (another program made it first: that
// one is opened), and the only file it ever removes is its own.
bool SqliteStore::createFile(const QString& path, const std::shared_ptr<const ManagedObjectModel>& model, Error* error) {
    // The temporary file is made beside the final one, and it is this folder that is synced after
    // the rename.
    const QString folder = QFileInfo(path).absolutePath();
    // Held while the files are written, so a sweep by another process never takes
    // them for a killed one's; a sweep that took the lock as it was made is made way for.
    QString temporary;
    std::unique_ptr<OwnerLock> claim;
    Error claimError;
    // Each try takes a new name. After four failures the error of the last one is reported.
    for (int attempt = 0; attempt < 4 && !claim; ++attempt) {
        temporary = newStoreFilePath(path);
        claim = claimNewStoreFile(temporary, &claimError);
    }
    if (!claim) {
        setError(error, claimError);
        return false;
    }
    // Declared before the files are made, so the lock is given up last on every way out, including
    // the early returns.
    struct Release {
        OwnerLock& lock;
        ~Release() { lock.remove(); }  // after the files
    } release{*claim};
    auto removeTemporary = [&] { removeNewStoreFiles(temporary); };
    {
        auto connection = SqliteConnection::open(temporary, SqliteConnection::Mode::ReadWriteCreate, error);
        if (!connection) {
            removeTemporary();
            return false;
        }
        std::unique_ptr<SqliteStore> store(new SqliteStore(temporary, model, std::move(connection)));
        // The UUID is written without braces and in upper case, the same form makeAnew() uses.
        store->m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        SqliteConnection& c = *store->m_connection;
        // Made in WAL mode, so whoever opens it never has to switch the mode under
        // another program's reads; the checkpoint then puts everything in the one file.
        const bool made = c.execute(QStringLiteral("PRAGMA journal_mode = WAL"), error) &&
                          c.execute(QStringLiteral("PRAGMA synchronous = FULL"), error) && c.begin(error) &&
                          store->writeSchema(error) && c.commit(error) &&
                          c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), error);
        if (!made) {
            // `c` refers to the store's connection, so the rollback comes before the store is
            // released, and the files are removed after the connection is closed.
            c.rollback();
            store.reset();
            removeTemporary();
            return false;
        }
    }
    // Closed: the last connection leaves no write-ahead log behind, or the file is not whole.
    if (QFileInfo(temporary + QLatin1String("-wal")).size() > 0) {
        // Renaming now would move the main file without the part still in its log, so the attempt
        // is given up and `path` stays untouched.
        removeTemporary();
        Error e = storeError(StoreOpenFailed, QStringLiteral("The store could not be created."),
                             QStringLiteral("Its log could not be written into the file."));
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return false;
    }
    if (!renameWithoutReplacing(QFile::encodeName(temporary), QFile::encodeName(path))) {
        // Saved at once, because removing the temporary files may change errno.
        const int code = errno;
        removeTemporary();
        // Another program's store is at `path` now. The caller opens that one, so this counts as
        // success.
        if (code == EEXIST) return true;
        Error e = storeError(StoreOpenFailed, QStringLiteral("The store could not be created."),
                             QString::fromLocal8Bit(std::strerror(code)));
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return false;
    }
    // The rename moved the main file alone; what remains under the temporary name is removed here.
    for (const char* suffix : {"-wal", "-shm"}) QFile::remove(temporary + QLatin1String(suffix));
    // Comes after the rename, as it is the new name in the folder that has to reach the disk.
    syncFolder(folder);
    return true;
}

// Writes the schema and metadata into a file that holds neither metadata nor rows, in
// one transaction that looks again first: a store another program made meanwhile is
// kept, and so is a file that gained rows.
bool SqliteStore::makeAnew(Error* error) {
    SqliteConnection& c = *m_connection;
    // begin() takes the write lock, so no other program can add metadata or rows between the
    // checks here and the commit.
    if (!c.begin(error)) return false;
    Error ignored;
    // The store is already there. The commit merely ends the transaction, and open() reads that
    // store's metadata next.
    if (metadataOf(c, m_path, &ignored)) return c.commit(error);
    if (!isBlank(c)) {
        c.rollback();
        // Called again for its error alone: the file has rows but no metadata, and the caller
        // should learn why it is refused.
        metadataOf(c, m_path, error);
        return false;
    }
    QStringList drops;
    Statement s =
        c.cached(QStringLiteral("SELECT \"type\", \"name\" FROM sqlite_master WHERE \"type\" IN ('table', 'view')"), error);
    if (!s.isValid()) {
        c.rollback();
        return false;
    }
    while (s.step() == SQLITE_ROW) {
        if (s.text(1).startsWith(QLatin1String("sqlite_"))) continue;
        // The statements are collected first, since SQLite refuses to drop a table while a query
        // on the connection is still reading.
        drops << QStringLiteral("DROP %1 IF EXISTS %2").arg(s.text(0) == QLatin1String("view") ? "VIEW" : "TABLE", q(s.text(1)));
    }
    s.reset();
    // Set before writeSchema(), which writes it into the metadata.
    m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    bool ok = true;
    // After the first failure the remaining drops are skipped, so `error` keeps the failure that
    // mattered.
    for (const QString& sql : std::as_const(drops)) ok = ok && c.execute(sql, error);
    // Drops and creations belong to the same transaction, so the rollback brings the old tables
    // back.
    if (!ok || !writeSchema(error) || !c.commit(error)) {
        c.rollback();
        return false;
    }
    qWarning("The store file %s held no data and was made anew.", qPrintable(m_path));
    return true;
}

namespace {
QMutex g_fullLock;
QSet<QString> g_fullStores;  // absolute paths, under g_fullLock
// Lets begin() pass without taking the mutex as long as no store is marked.
std::atomic<bool> g_anyFullStore{false};
}  // namespace

// Takes effect at the store's next begin(), not in a running transaction. Paths are made absolute
// here and in begin(), so a relative and an absolute spelling of one file match.
void setStoreFullForTesting(const QString& path, bool full) {
    QMutexLocker locker(&g_fullLock);
    if (full) g_fullStores.insert(QFileInfo(path).absoluteFilePath());
    else g_fullStores.remove(QFileInfo(path).absoluteFilePath());
    g_anyFullStore = !g_fullStores.isEmpty();
}

bool SqliteStore::begin(Error* error) {
    // The second test is needed once the mark is gone: the set may then be empty, but this store
    // still has the low limit to undo.
    if (g_anyFullStore.load() || m_pagesBeforeFull) {
        bool full = false;
        {
            QMutexLocker locker(&g_fullLock);
            full = g_fullStores.contains(QFileInfo(m_path).absoluteFilePath());
        }
        // SQLite keeps the limit at the file's present size when asked for less.
        if (full && !m_pagesBeforeFull) {
            Statement limit = m_connection->cached(QStringLiteral("PRAGMA max_page_count"), error);
            if (!limit.isValid() || limit.step() != SQLITE_ROW) return false;
            // The old limit is remembered before it is lowered. A file of 40 pages asked for a
            // maximum of 1 stays at 40, so a write that needs a new page then fails as on a full
            // disk.
            m_pagesBeforeFull = limit.int64(0);
            limit.reset();
            if (!m_connection->execute(QStringLiteral("PRAGMA max_page_count = 1"), error)) return false;
        } else if (!full && m_pagesBeforeFull) {
            if (!m_connection->execute(QStringLiteral("PRAGMA max_page_count = %1").arg(*m_pagesBeforeFull), error)) return false;
            m_pagesBeforeFull.reset();
        }
    }
    return m_connection->begin(error);
}

// Goes through begin() and not straight to the connection, so the page limit is brought up to date
// for these transactions too.
bool SqliteStore::beginTransaction(Error* error) { return begin(error); }
bool SqliteStore::commitTransaction(Error* error) { return m_connection->commit(error); }
void SqliteStore::rollbackTransaction() { m_connection->rollback(); }

bool SqliteStore::run(Statement& s, Error* error, const QString& what) {
    const int rc = s.step();
    // A row counts as success as well, for a statement that happens to return one. The error is
    // taken before reset(), while the handle still describes the failed step.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        setError(error, m_connection->lastError(what));
        s.reset();
        return false;
    }
    s.reset();
    return true;
}

bool SqliteStore::runSql(const QString& sql, const QVariantList& bindings, Error* error, const QString& what) {
    Statement s = m_connection->cached(sql, error);
    if (!s.isValid()) return false;
    // The list counts from 0 and SQL parameters from 1, so the first binding fills ?1.
    for (int i = 0; i < bindings.size(); ++i) s.bind(i + 1, bindings[i]);
    return run(s, error, what);
}

// Models are compared by address. An equal entity from another model object is refused, because
// the schema looks up codes and mappings by pointer.
bool SqliteStore::isStorable(const EntityDescription* entity, Error* error) const {
    if (entity && !entity->isAbstract() && entity->model() == m_model.get()) return true;
    setError(error,
             storeError(InvalidValue,
                        QStringLiteral("Objects of the entity %1 cannot be stored.").arg(entity ? entity->name() : QString())));
    return false;
}

// A batch of one for the row writer, without a transaction of its own. A null ObjectId means
// failure, and `error` says why.
ObjectId SqliteStore::insertRow(const EntityDescription* entity, const RowValues& values, Error* error, qint64 primaryKey) {
    if (!isStorable(entity, error)) return {};
    const internal::NewRow row{&values, primaryKey};
    qint64 key = 0;
    if (!m_rows->insert(entity, &row, 1, error, &key)) return {};
    return idFor(entity, key);
}

bool SqliteStore::insertRows(const EntityDescription* entity, const internal::NewRow* rows, size_t count, Error* error) {
    if (!isStorable(entity, error)) return false;
    if (count == 0) return true;
    // Inside an open transaction the rows join it, and commit or rollback stays with whoever began
    // it. Otherwise the batch below gets its own transaction and is stored whole or not at all.
    if (m_connection->inTransaction()) return m_rows->insert(entity, rows, count, error);
    if (!begin(error)) return false;
    if (m_rows->insert(entity, rows, count, error) && m_connection->commit(error)) return true;
    m_connection->rollback();
    return false;
}

std::optional<qint64> SqliteStore::maxPrimaryKey(const EntityDescription* entity, Error* error) {
    // The table is the root entity's, so the result covers the keys of the whole hierarchy and not
    // just those of `entity`.
    Statement s = m_connection->cached(QStringLiteral("SELECT MAX(\"_pk\") FROM %1").arg(q(m_schema.tableName(entity))), error);
    if (!s.isValid()) return std::nullopt;
    if (s.step() != SQLITE_ROW) {
        setError(error, m_connection->lastError(QStringLiteral("The store's keys could not be read.")));
        s.reset();
        return std::nullopt;
    }
    // MAX over an empty table is one NULL row, which is returned as 0; nullopt is kept for a
    // failed read.
    const qint64 max = s.isNull(0) ? 0 : s.int64(0);
    s.reset();
    return max;
}

bool SqliteStore::updateRow(const ObjectId& id, const RowValues& values, const std::vector<int>& changed, Error* error,
                            const EntityDescription* entity) {
    // The caller's entity spares a read of the row. It is used only when it is concrete, from this
    // model and in the same hierarchy as the id; otherwise the row itself is asked below.
    if (entity && (entity->isAbstract() || entity->model() != m_model.get() || id.isNull() || id.isTemporary() ||
                   entity->root() != id.entity()->root()))
        entity = nullptr;
    // Remembers that the row will have been read, and so is known to exist, which saves a second
    // read when there is nothing to write.
    const bool rowRead = !entity;
    if (!entity) {
        auto current = readRow(id, error);  // learns the row's entity
        if (!current) return false;
        entity = current->entity;
    }
    switch (m_rows->update(entity, id.primaryKey(), values, changed, error)) {
        case internal::RowWriter::Update::Failed:
            return false;
        case internal::RowWriter::Update::NothingToWrite:
            // Nothing of this table to write (a to-one kept on the other side): the
            // row must still exist.
            return rowRead || readRow(id, error).has_value();
        case internal::RowWriter::Update::Written:
            break;
    }
    // An UPDATE that matches no row is no error to SQLite, so the count of changed rows tells
    // whether the object exists. It has to be read before another write on the connection replaces
    // it.
    if (sqlite3_changes(m_connection->handle()) == 0) {
        setError(error, storeError(RowNotFound, QStringLiteral("The object is not in the store.")));
        return false;
    }
    return true;
}

bool SqliteStore::deleteRow(const ObjectId& id, Error* error) {
    // A temporary id has no row yet, so there is nothing to delete and the call succeeds.
    if (id.isNull() || id.isTemporary()) return true;
    const EntityDescription* root = id.entity()->root();
    // The id may name a broader entity than the row's own, so the join tables of the whole
    // hierarchy are cleared. The statements share no transaction made here; the caller's has to
    // span them if they must succeed together.
    for (const EntityDescription* e : root->selfAndDescendants()) {
        for (const RelationshipDescription* r : e->relationships()) {
            // An inherited relationship also turns up under sub-entities; it is handled once, at
            // the entity that declares it.
            if (r->entity() != e) continue;
            const RelationshipMapping& m = m_schema.mapping(r);
            // A key column in the object's own table disappears with the row and needs no
            // statement.
            if (m.storage != RelationshipStorage::JoinTable) continue;
            if (!runSql(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(q(m.joinTable), q(m.sourceColumn)), {id.primaryKey()},
                        error, QStringLiteral("The object could not be deleted.")))
                return false;
        }
    }
    return runSql(QStringLiteral("DELETE FROM %1 WHERE \"_pk\" = ?1").arg(q(root->name())), {id.primaryKey()}, error,
                  QStringLiteral("The object could not be deleted."));
}

std::optional<StoredRow> SqliteStore::readRow(const ObjectId& id, Error* error) {
    if (id.isNull() || id.isTemporary() || id.entity()->model() != m_model.get()) {
        setError(error, storeError(RowNotFound, QStringLiteral("The object is not in the store.")));
        return std::nullopt;
    }
    const EntityDescription* entity = id.entity();
    const QString alias = QStringLiteral("t0");
    SelectLayout& layout = selectLayout(entity, alias);
    // Prepared at the first read and then kept with the layout, so later reads by key build no SQL
    // text and look nothing up in the cache.
    if (!layout.byKey) {
        QString sql = QStringLiteral("SELECT %1 FROM %2 %3 WHERE %3.\"_pk\" = ?1")
                          .arg(layout.selectList, q(m_schema.tableName(entity)), alias);
        // When the table also holds other entities, the row must belong to the id's entity or a
        // descendant. With codes 2 and 3 for these, the query adds IN (2,3), and a row of code 1
        // under the same key counts as not found.
        if (!m_schema.coversTable(entity)) {
            QStringList codes;
            for (int c : m_schema.codes(entity, true)) codes << QString::number(c);
            sql += QStringLiteral(" AND %1.\"_entity\" IN (%2)").arg(alias, codes.join(u','));
        }
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(m_connection->handle(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                               &layout.byKey, nullptr) != SQLITE_OK) {
            setError(error, m_connection->lastError(QStringLiteral("The fetch failed.")));
            layout.byKey = nullptr;
            return std::nullopt;
        }
    }
    // A view on the layout's statement, which stays prepared when `s` goes out of scope.
    Statement s(layout.byKey);
    s.bindInt64(1, id.primaryKey());
    const int rc = s.step();
    if (rc != SQLITE_ROW) {
        // DONE without a row means that the object does not exist; another code is a failure of
        // the read itself.
        if (rc == SQLITE_DONE) setError(error, storeError(RowNotFound, QStringLiteral("The object is not in the store.")));
        else setError(error, m_connection->lastError(QStringLiteral("The fetch failed.")));
        s.reset();
        return std::nullopt;
    }
    // Columns 0 and 1 are the key and the entity code, as selectLayout() puts them. The row may be
    // of a sub-entity of the id's entity, and the result then carries that one.
    const EntityDescription* rowEntity = m_schema.entityForCode(int(s.int64(1)));
    if (!rowEntity) {
        s.reset();
        setError(error, storeError(RowNotFound, QStringLiteral("The object is not in the store.")));
        return std::nullopt;
    }
    // Decoded before the reset, after which the column values are no longer available.
    StoredRow row = decodeRow(s, rowLayout(layout, rowEntity), rowEntity, s.int64(0));
    s.reset();
    return row;
}

// Layouts are kept per entity. The alias is part of the SQL, so asking with another alias replaces
// the layout and finalizes its by-key statement. The returned reference points into the hash and
// should not be held across another call that may insert.
SqliteStore::SelectLayout& SqliteStore::selectLayout(const EntityDescription* entity, const QString& alias) {
    auto it = m_selectLayouts.find(entity);
    if (it != m_selectLayouts.end() && it->alias == alias) return *it;
    if (it != m_selectLayouts.end() && it->byKey) sqlite3_finalize(it->byKey);
    // Columns: key, entity, then every column of the hierarchy's table and the
    // one-to-one ends kept in other tables.
    SelectLayout layout;
    layout.alias = alias;
    QStringList select{alias + QStringLiteral(".\"_pk\""), alias + QStringLiteral(".\"_entity\"")};
    const auto& columns = m_schema.tableColumns(entity->root());
    // Starts at 2 because the table's first two columns, the key and the entity code, are already
    // selected. The third column thus gets position 2, the size of the list before it is appended.
    for (int i = 2; i < columns.size(); ++i) {
        layout.columnIndex.insert(columns[i].first, int(select.size()));
        select << alias + QLatin1Char('.') + q(columns[i].first);
    }
    for (const EntityDescription* e : entity->selfAndDescendants()) {
        for (const RelationshipDescription* r : e->relationships()) {
            const RelationshipMapping& m = m_schema.mapping(r);
            // To-many ends do not fit in one column and are read by relatedIds(). The last test
            // skips a relationship already met at a parent entity.
            if (r->isToMany() || m.storage != RelationshipStorage::InverseColumn || layout.inverseIndex.contains(r)) continue;
            layout.inverseIndex.insert(r, int(select.size()));
            // A scalar subquery gives the key of the row that points here, or NULL when none does.
            select << QStringLiteral("(SELECT \"_pk\" FROM %1 WHERE %2 = %3.\"_pk\" LIMIT 1)")
                          .arg(q(m_schema.tableName(r->destination())), q(m.column), alias);
        }
    }
    layout.selectList = select.join(QStringLiteral(", "));
    return *m_selectLayouts.insert(entity, std::move(layout));
}

// Where each property of a row's entity is in the select list, found once per
// entity rather than by column name for every value.
const std::vector<int>& SqliteStore::rowLayout(SelectLayout& layout, const EntityDescription* rowEntity) {
    auto found = layout.rowLayouts.find(rowEntity);
    if (found != layout.rowLayouts.end()) return *found;
    const auto& properties = rowEntity->properties();
    // A position of -1 means that the property has no column in the select list; decodeRow()
    // leaves its value invalid.
    std::vector<int> at(properties.size(), -1);
    for (size_t i = 0; i < properties.size(); ++i) {
        const PropertyDescription* p = properties[i];
        if (!p->isRelationship()) {
            at[i] = layout.columnIndex.value(m_schema.column(static_cast<const AttributeDescription*>(p)), -1);
            continue;
        }
        const auto* r = static_cast<const RelationshipDescription*>(p);
        if (r->isToMany()) continue;
        const RelationshipMapping& m = m_schema.mapping(r);
        // A key in the row's own table is found by column name, one read from the other table by
        // the relationship itself, since its subquery has no column name here.
        at[i] =
            m.storage == RelationshipStorage::Column ? layout.columnIndex.value(m.column, -1) : layout.inverseIndex.value(r, -1);
    }
    return *layout.rowLayouts.insert(rowEntity, std::move(at));
}

StoredRow SqliteStore::decodeRow(Statement& s, const std::vector<int>& at, const EntityDescription* rowEntity,
                                 qint64 primaryKey) const {
    StoredRow row{idFor(rowEntity, primaryKey), rowEntity, {}};
    const auto& properties = rowEntity->properties();
    // The values have the same indexes as the entity's properties, so callers find one by the
    // property's position.
    row.values.resize(properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
        const int c = at[i];
        if (c < 0) continue;
        const PropertyDescription* p = properties[i];
        if (!p->isRelationship()) {
            const AttributeType type = static_cast<const AttributeDescription*>(p)->type();
            row.values[i] = type == AttributeType::String ? sharedText(s, c) : decodeAttributeValue(type, s, c);
            continue;
        }
        // The id carries the declared destination entity, because the select list holds the
        // target's key but not its entity code. The target row may be of a sub-entity.
        if (!s.isNull(c))
            row.values[i] = QVariant::fromValue(idFor(static_cast<const RelationshipDescription*>(p)->destination(), s.int64(c)));
    }
    return row;
}

QVariant SqliteStore::sharedText(Statement& s, int column) {
    if (s.isNull(column)) return QVariant();
    const void* data = sqlite3_column_text16(s.handle(), column);
    const int bytes = sqlite3_column_bytes16(s.handle(), column);
    // The limit counts UTF-16 units and SQLite counts bytes, hence the factor 2. Texts below it
    // become ordinary strings.
    if (!data || bytes < shared_texts::kShortest * 2) return QVariant(s.text(column));
    // The view points into SQLite's buffer, which lasts until the statement moves on, so it is
    // handed over at once.
    return QVariant(shared_texts::share(QStringView(static_cast<const char16_t*>(data), bytes / 2)));
}

std::optional<QList<ObjectId>> SqliteStore::relatedIds(const ObjectId& source, const RelationshipDescription* rel, Error* error) {
    const RelationshipMapping& m = m_schema.mapping(rel);
    QString sql;
    bool withEntity = false;
    // Each form selects the target's key first and its entity code second, so one loop below reads
    // all three. An empty list means nothing is related; nullopt means that the read failed.
    switch (m.storage) {
        case RelationshipStorage::Column:
            // The join with the destination supplies the entity code and gives no row when the
            // column is NULL or its target is gone.
            sql = QStringLiteral("SELECT d.\"_pk\", d.\"_entity\" FROM %1 s JOIN %2 d ON d.\"_pk\" = s.%3 WHERE s.\"_pk\" = ?1")
                      .arg(q(m_schema.tableName(rel->entity())), q(m_schema.tableName(rel->destination())), q(m.column));
            withEntity = true;
            break;
        case RelationshipStorage::InverseColumn:
            sql = QStringLiteral("SELECT \"_pk\", \"_entity\" FROM %1 WHERE %2 = ?1")
                      .arg(q(m_schema.tableName(rel->destination())), q(m.column));
            // The destination table may hold sibling entities that use the same column; the codes
            // keep those out.
            if (!m.destinationCodes.isEmpty()) {
                QStringList codes;
                for (int c : m.destinationCodes) codes << QString::number(c);
                sql += QStringLiteral(" AND \"_entity\" IN (%1)").arg(codes.join(u','));
            }
            withEntity = true;
            break;
        case RelationshipStorage::JoinTable:
            // The markers follow the order of the arguments, not of the text: %2 is the join
            // column of the destination, %3 that of the source and %4 the destination's table.
            sql = QStringLiteral("SELECT j.%2, d.\"_entity\" FROM %1 j JOIN %4 d ON d.\"_pk\" = j.%2 WHERE j.%3 = ?1")
                      .arg(q(m.joinTable), q(m.destinationColumn), q(m.sourceColumn), q(m_schema.tableName(rel->destination())));
            withEntity = true;
            break;
    }
    Statement s = m_connection->cached(sql, error);
    if (!s.isValid()) return std::nullopt;
    s.bindInt64(1, source.primaryKey());
    QList<ObjectId> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const EntityDescription* e = withEntity ? m_schema.entityForCode(int(s.int64(1))) : nullptr;
        // The row's own entity is preferred, so the id may name a sub-entity. A code the model
        // does not know falls back to the declared destination.
        out << idFor(e ? e : rel->destination(), s.int64(0));
    }
    s.reset();
    if (rc != SQLITE_DONE) {
        setError(error, m_connection->lastError(QStringLiteral("The related objects could not be read.")));
        return std::nullopt;
    }
    return out;
}

bool SqliteStore::setRelatedIds(const ObjectId& source, const RelationshipDescription* rel, const QList<ObjectId>& targets,
                                Error* error) {
    const RelationshipMapping& m = m_schema.mapping(rel);
    // All targets are checked before the first write, so one unsuitable target leaves the stored
    // relationship as it was. Comparing roots is enough to accept sub-entities, because a
    // hierarchy shares one table and its keys.
    for (const ObjectId& t : targets) {
        if (t.isNull() || t.isTemporary() || t.entity()->root() != rel->destination()->root()) {
            setError(
                error,
                storeError(InvalidValue,
                           QStringLiteral("The object for %1 is not a stored %2.").arg(rel->name(), rel->destination()->name())));
            return false;
        }
    }
    const QString what = QStringLiteral("The relationship could not be written.");
    if (m.storage == RelationshipStorage::Column) {
        if (targets.size() > 1) {
            setError(error, storeError(InvalidValue, QStringLiteral("A to-one relationship takes one object.")));
            return false;
        }
        // An empty target list writes NULL and so clears the relationship.
        return runSql(
            QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE \"_pk\" = ?2").arg(q(m_schema.tableName(rel->entity())), q(m.column)),
            {targets.isEmpty() ? QVariant() : QVariant(targets.first().primaryKey()), source.primaryKey()}, error, what);
    }
    // The key lies in the destination's rows, so this end is refused rather than changing other
    // objects behind the caller's back.
    if (m.storage == RelationshipStorage::InverseColumn) {
        setError(error, storeError(InvalidValue,
                                   QStringLiteral("The relationship %1 is written through its inverse.").arg(rel->name())));
        return false;
    }
    // The new set replaces the old one: the source's pairs are deleted, then the targets are
    // inserted. These are separate statements, so the old pairs survive a failed insert only if
    // the caller has a transaction to roll back.
    if (!runSql(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(q(m.joinTable), q(m.sourceColumn)), {source.primaryKey()},
                error, what))
        return false;
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO %1 (%2, %3) VALUES (?1, ?2)")
                               .arg(q(m.joinTable), q(m.sourceColumn), q(m.destinationColumn));
    for (const ObjectId& t : targets)
        if (!runSql(insert, {source.primaryKey(), t.primaryKey()}, error, what)) return false;
    return true;
}

std::optional<FetchResult> SqliteStore::execute(const FetchRequest& request, Error* error) {
    // What contexts let go of since the last fetch leaves the shared texts.
    shared_texts::dropUnheld();
    const EntityDescription* entity = m_model->entity(request.entityName);
    if (!entity) {
        setError(error, storeError(InvalidFetchRequest,
                                   QStringLiteral("The fetch names the unknown entity \"%1\".").arg(request.entityName)));
        return std::nullopt;
    }
    // Zero is allowed and means no limit or no offset, as limitClause() reads it.
    if (request.fetchLimit < 0 || request.fetchOffset < 0) {
        setError(error, storeError(InvalidFetchRequest, QStringLiteral("The fetch limit and offset cannot be negative.")));
        return std::nullopt;
    }
    if (request.resultType == FetchResultType::Dictionaries) return fetchDictionaries(request, entity, error);
    return fetchRows(request, entity, error);
}

namespace {

// WHERE text for the request's entity and predicate.
std::optional<QString> whereClause(SqlQueryBuilder& builder, const Schema& schema, const FetchRequest& request,
                                   const EntityDescription* entity, Error* error) {
    auto condition = builder.condition(request.predicate, error);
    if (!condition) return std::nullopt;
    QString where = *condition;
    // The first test is for tables shared with other entities, the second for an entity whose
    // sub-entities are unwanted. With code 2 and a sub-entity of code 3, the list is 2,3 or just
    // 2. The parentheses keep an OR in the predicate from escaping the entity test.
    if (!schema.coversTable(entity) || (!request.includesSubentities && !entity->subentities().empty())) {
        QStringList codes;
        for (int c : schema.codes(entity, request.includesSubentities)) codes << QString::number(c);
        where = QStringLiteral("%1.\"_entity\" IN (%2) AND (%3)").arg(builder.rootAlias(), codes.join(u','), where);
    }
    return where;
}

std::optional<QString> orderClause(SqlQueryBuilder& builder, const FetchRequest& request, bool tieBreak, Error* error) {
    QStringList terms;
    for (const SortDescriptor& d : request.sortDescriptors) {
        auto x = builder.keyPath(d.keyPath.split(u'.'), false, error);
        if (!x) return std::nullopt;
        QString term = x->sql;
        // Plain text order would put "10" before "9"; the collation compares the values and puts 9
        // first.
        if (x->kind == SqlOperand::Kind::Value && x->type == AttributeType::Decimal)
            term += QStringLiteral(" COLLATE tvk_decimal");
        else if (x->kind == SqlOperand::Kind::Value && x->type == AttributeType::String && d.caseInsensitive)
            term += QStringLiteral(" COLLATE tvk_c");
        terms << term + (d.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    if (terms.isEmpty()) return QString();
    // Rows with equal sort values have no fixed order in SQL, so pages cut by limit and offset
    // could repeat or miss some. The key makes the order definite. Without sort descriptors no
    // ORDER BY is written at all.
    if (tieBreak) terms << builder.rootAlias() + QStringLiteral(".\"_pk\" ASC");
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

QString limitClause(const FetchRequest& request) {
    if (request.fetchLimit == 0 && request.fetchOffset == 0) return QString();
    // SQLite takes OFFSET only together with LIMIT, and a negative limit means none: limit 0 with
    // offset 20 becomes LIMIT -1 OFFSET 20.
    return QStringLiteral(" LIMIT %1 OFFSET %2").arg(request.fetchLimit > 0 ? request.fetchLimit : -1).arg(request.fetchOffset);
}

}  // namespace

std::optional<FetchResult> SqliteStore::fetchRows(const FetchRequest& request, const EntityDescription* entity, Error* error) {
    // The builder gathers parameters while the condition and the sort paths are built, so
    // fromClause() and bindings() are read after those steps.
    SqlQueryBuilder builder(m_schema, entity, m_uuid);
    auto where = whereClause(builder, m_schema, request, entity, error);
    if (!where) return std::nullopt;
    const QString t0 = builder.rootAlias();
    FetchResult result;
    result.type = request.resultType;

    if (request.resultType == FetchResultType::Count) {
        QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(builder.fromClause(), *where);
        // A limit on COUNT(*) itself would cut the single result row and not the objects counted.
        // The subquery applies it first: of 50 matches with limit 10 and offset 45, five are left
        // to count.
        if (!limitClause(request).isEmpty())
            sql = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %2%3)")
                      .arg(builder.fromClause(), *where, limitClause(request));
        Statement s = m_connection->cached(sql, error);
        if (!s.isValid()) return std::nullopt;
        for (int i = 0; i < builder.bindings().size(); ++i) s.bind(i + 1, builder.bindings()[i]);
        if (s.step() != SQLITE_ROW) {
            setError(error, m_connection->lastError(QStringLiteral("The objects could not be counted.")));
            s.reset();
            return std::nullopt;
        }
        result.count = s.int64(0);
        s.reset();
        return result;
    }

    const bool withValues = request.resultType == FetchResultType::Objects && request.includesPropertyValues;
    // The layout stays usable after the cached() call below, since its by-key statement is not
    // part of that cache.
    SelectLayout* layout = withValues ? &selectLayout(entity, t0) : nullptr;
    const QString selectList =
        layout ? layout->selectList : t0 + QStringLiteral(".\"_pk\", ") + t0 + QStringLiteral(".\"_entity\"");
    // Each result row is one object here, so its key can break ties.
    auto order = orderClause(builder, request, true, error);
    if (!order) return std::nullopt;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3%4%5")
                            .arg(selectList, builder.fromClause(), *where, *order, limitClause(request));
    Statement s = m_connection->cached(sql, error);
    if (!s.isValid()) return std::nullopt;
    for (int i = 0; i < builder.bindings().size(); ++i) s.bind(i + 1, builder.bindings()[i]);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const EntityDescription* rowEntity = m_schema.entityForCode(int(s.int64(1)));
        // A row whose code the model does not know cannot become an object and is left out of the
        // result.
        if (!rowEntity) continue;
        if (request.resultType == FetchResultType::ObjectIds) {
            result.objectIds << idFor(rowEntity, s.int64(0));
            continue;
        }
        if (layout) result.objects.push_back(decodeRow(s, rowLayout(*layout, rowEntity), rowEntity, s.int64(0)));
        else result.objects.push_back(StoredRow{idFor(rowEntity, s.int64(0)), rowEntity, {}});
    }
    s.reset();
    // Rows already decoded are discarded when the loop ended on an error, so a caller does not
    // take part of a result for the whole.
    if (rc != SQLITE_DONE) {
        setError(error, m_connection->lastError(QStringLiteral("The fetch failed.")));
        return std::nullopt;
    }
    return result;
}

std::optional<FetchResult> SqliteStore::fetchDictionaries(const FetchRequest& request, const EntityDescription* entity,
                                                          Error* error) {
    SqlQueryBuilder builder(m_schema, entity, m_uuid);
    // Without named properties the row consists of the entity's attributes; relationships have to
    // be asked for by name.
    QList<FetchProperty> properties = request.propertiesToFetch;
    if (properties.isEmpty())
        for (const AttributeDescription* a : entity->attributes()) properties << FetchProperty::key(a->name());

    // Describes one select column: its name in the row and how its value is decoded. `outputs` and
    // `select` grow together, so column i belongs to outputs[i].
    struct Output {
        QString name;
        SqlOperand operand;
        AttributeType resultType = AttributeType::Undefined;
        bool aggregate = false;
    };
    QList<Output> outputs;
    QStringList select;
    for (const FetchProperty& p : properties) {
        Output out;
        if (p.expression) {
            const ExpressionDescription& e = *p.expression;
            auto x = builder.keyPath(e.keyPath.split(u'.'), true, error);
            if (!x) return std::nullopt;
            auto sql = aggregateSql(e.function, *x, error);
            if (!sql) return std::nullopt;
            out.name = e.name;
            out.operand = *x;
            out.resultType = e.resultType;
            out.aggregate = true;
            // The result of a count is an integer whatever was counted. Without this, a count over
            // a Decimal column would be handed to convertResult() as a Decimal.
            if (e.function == QLatin1String("count:")) out.operand.type = AttributeType::Integer;
            if (e.function == QLatin1String("average:")) out.operand.type = AttributeType::Double;
            select << *sql;
        } else {
            auto x = builder.keyPath(p.keyPath.split(u'.'), false, error);
            if (!x) return std::nullopt;
            out.name = p.keyPath;
            out.operand = *x;
            // A constant still takes a column, as a bound 1 or 0, so that the positions keep
            // matching `outputs`; the loop below turns it back into a bool.
            select << (x->kind == SqlOperand::Kind::Constant ? builder.bind(QVariant(x->constant.toBool() ? 1 : 0)) : x->sql);
        }
        outputs << out;
    }
    QStringList groups;
    for (const QString& g : request.propertiesToGroupBy) {
        auto x = builder.keyPath(g.split(u'.'), false, error);
        if (!x) return std::nullopt;
        groups << x->sql;
    }
    auto where = whereClause(builder, m_schema, request, entity, error);
    if (!where) return std::nullopt;
    // No tie-break here: a row may stand for a whole group and then has no single key to sort by.
    auto order = orderClause(builder, request, false, error);
    if (!order) return std::nullopt;
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                      .arg(select.join(QStringLiteral(", ")), builder.fromClause(request.readsTableInOrder), *where);
    if (!groups.isEmpty()) sql += QStringLiteral(" GROUP BY ") + groups.join(QStringLiteral(", "));
    sql += *order + limitClause(request);

    Statement s = m_connection->cached(sql, error);
    if (!s.isValid()) return std::nullopt;
    for (int i = 0; i < builder.bindings().size(); ++i) s.bind(i + 1, builder.bindings()[i]);
    FetchResult result;
    result.type = FetchResultType::Dictionaries;
    int rc;
    QVariantList values;
    while ((rc = s.step()) == SQLITE_ROW) {
        QVariantMap row;
        // With a handler, each row is a list by position in which an absent value stays as an
        // invalid entry. Without one, it is a map by name that leaves absent values out.
        if (request.rowHandler) values.resize(outputs.size());
        for (int i = 0; i < outputs.size(); ++i) {
            const Output& out = outputs[i];
            QVariant value;
            if (out.aggregate) {
                // Comes before the NULL test, since convertResult() handles an aggregate's NULL
                // itself.
                value = convertResult(s.value(i), out.operand.type, out.resultType);
            } else if (s.isNull(i)) {
                // absent values are left out of the row
            } else if (out.operand.kind == SqlOperand::Kind::Object) {
                // The column holds the target's key, and the id is made with the destination
                // entity the key path ended at.
                value = QVariant::fromValue(idFor(out.operand.destination, s.int64(i)));
            } else if (out.operand.kind == SqlOperand::Kind::EntityName) {
                const EntityDescription* e = m_schema.entityForCode(int(s.int64(i)));
                value = e ? QVariant(e->name()) : QVariant();
            } else if (out.operand.kind == SqlOperand::Kind::Constant) {
                value = QVariant(s.int64(i) != 0);
            } else {
                value = decodeAttributeValue(out.operand.type, s, i);
            }
            if (request.rowHandler) values[i] = std::move(value);
            else if (value.isValid()) row.insert(out.name, value);
        }
        // Runs while the statement is still being stepped, so the handler must not use this store:
        // another cached() call could finalize the statement. Rows given to it are not collected
        // in the result.
        if (request.rowHandler) request.rowHandler(values);
        else result.dictionaries << row;
    }
    s.reset();
    // A handler may already have received rows when the read fails, so a caller using one has to
    // discard them when nullopt comes back.
    if (rc != SQLITE_DONE) {
        setError(error, m_connection->lastError(QStringLiteral("The fetch failed.")));
        return std::nullopt;
    }
    return result;
}

}  // namespace platform::store
