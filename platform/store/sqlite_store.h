#pragma once
// One store file: created or opened for a model, with rows read and written by key
// and fetch requests run over it (docs/object-store.md). Confined to one thread at a
// time (the root context's queue); every failure is returned as an Error.

#include "platform/store/fetch_request.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"
#include "platform/store/row_writer.h"
#include "platform/store/schema.h"
#include "platform/store/sqlite_connection.h"

#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform::store {

class WalCheckpointer;

struct StoreOptions {
    // SQLite pragmas by name; only "cache_size" is accepted, with an integer value
    // (a number or its text).
    QVariantMap sqlitePragmas;
};

struct StoreMetadata {
    QString modelVersion;
    QString storeUuid;
    int format = 0;
};

// The metadata of a store file, read without opening it as a store (no model needed).
// StoreFileMissing when there is no file, StoreNotAStore when it is no store.
std::optional<StoreMetadata> readStoreMetadata(const QString& path, Error* error);

// Whether the file holds no metadata and no rows (what an interrupted creation may
// leave): opening it makes a new store in it.
bool isBlankStoreFile(const QString& path);

// For tests: the store file at the path finds no room to grow, as on a full disk:
// a write that needs another page of the file fails with SQLite's own SQLITE_FULL.
// false gives the room back. Takes effect at the store's next transaction.
void setStoreFullForTesting(const QString& path, bool full);

class SqliteStore {
public:
    // Creates the file when missing (made whole under a temporary name and moved in
    // place, never over a store another program made meanwhile) and makes a blank
    // file (isBlankStoreFile) anew. A file of another model version fails with
    // ModelVersionMismatch; any other file that is not a store fails and stays as it is.
    // Temporary files of a creation that a killed process left are removed first
    // (sweepAbandonedNewStoreFiles).
    static std::unique_ptr<SqliteStore> open(const QString& path, std::shared_ptr<const ManagedObjectModel> model,
                                             const StoreOptions& options, Error* error);
    // Closes the store, as its destruction does: the log is copied into the file and
    // emptied, and the connections are closed, so the file alone holds everything
    // (SQLite removes the log and its index with the last connection). NO with the
    // error when part of the log stays (another connection reads an older state).
    // Nothing else may be asked of the store afterwards.
    bool close(Error* error);
    ~SqliteStore();

    const ManagedObjectModel& model() const { return *m_model; }
    const std::shared_ptr<const ManagedObjectModel>& modelPointer() const { return m_model; }
    const Schema& schema() const { return m_schema; }
    const QString& path() const { return m_path; }
    const QString& storeUuid() const { return m_uuid; }
    SqliteConnection& connection() { return *m_connection; }

    // One transaction around many writes (a save).
    bool beginTransaction(Error* error);
    bool commitTransaction(Error* error);
    void rollbackTransaction();

    // A new row of a concrete entity; values aligned with entity->properties() (to-one
    // values as ObjectId; only to-ones the store keeps in this table are written).
    // `primaryKey` > 0 gives the row that key (one reserved with maxPrimaryKey).
    ObjectId insertRow(const EntityDescription* entity, const RowValues& values, Error* error, qint64 primaryKey = 0);
    // New rows of one concrete entity, in the order given, as insertRow writes them,
    // many to a statement. Outside a transaction all are written or none; inside
    // one, a failure may leave the rows before the failing one written, and the
    // caller rolls the transaction back.
    bool insertRows(const EntityDescription* entity, const internal::NewRow* rows, size_t count, Error* error);
    // The largest key of the entity's table, 0 when empty.
    std::optional<qint64> maxPrimaryKey(const EntityDescription* entity, Error* error);
    // Writes the properties whose indexes are given (all when none are given).
    // `entity` is the row's own entity when the caller knows it (values are aligned
    // with it); otherwise the row is read first to learn it. RowNotFound when there is
    // no such row.
    bool updateRow(const ObjectId& id, const RowValues& values, const std::vector<int>& changed, Error* error,
                   const EntityDescription* entity = nullptr);
    // Removes the row and its join-table rows. Delete rules are the contexts' work.
    bool deleteRow(const ObjectId& id, Error* error);
    // RowNotFound when there is no such row.
    std::optional<StoredRow> readRow(const ObjectId& id, Error* error);

    std::optional<QList<ObjectId>> relatedIds(const ObjectId& source, const RelationshipDescription* relationship, Error* error);
    // Replaces the targets of a to-one with a column or of a join-table relationship.
    bool setRelatedIds(const ObjectId& source, const RelationshipDescription* relationship, const QList<ObjectId>& targets,
                       Error* error);

    std::optional<FetchResult> execute(const FetchRequest& request, Error* error);

private:
    SqliteStore(QString path, std::shared_ptr<const ManagedObjectModel> model, std::unique_ptr<SqliteConnection> c);
    static bool createFile(const QString& path, const std::shared_ptr<const ManagedObjectModel>& model, Error* error);
    bool makeAnew(Error* error);
    bool writeSchema(Error* error);  // the tables and the metadata, in the caller's transaction
    // What a fetch of objects of an entity selects and where each value lies, made
    // once per entity: faults are filled one row at a time and must not rebuild it.
    struct SelectLayout {
        QString alias;
        QString selectList;
        QHash<QString, int> columnIndex;
        QHash<const RelationshipDescription*, int> inverseIndex;
        QHash<const EntityDescription*, std::vector<int>> rowLayouts;  // per row entity: property -> column
        sqlite3_stmt* byKey = nullptr;  // one row by key (readRow)
    };
    SelectLayout& selectLayout(const EntityDescription* entity, const QString& alias);
    const std::vector<int>& rowLayout(SelectLayout& layout, const EntityDescription* rowEntity);
    StoredRow decodeRow(Statement& s, const std::vector<int>& at, const EntityDescription* rowEntity, qint64 primaryKey) const;
    // Refuses what cannot be stored as a new row: an abstract entity or another model's.
    bool isStorable(const EntityDescription* entity, Error* error) const;
    bool run(Statement& statement, Error* error, const QString& what);
    bool begin(Error* error);  // a transaction, with the room setStoreFullForTesting leaves
    bool runSql(const QString& sql, const QVariantList& bindings, Error* error, const QString& what);
    ObjectId idFor(const EntityDescription* entity, qint64 pk) const { return ObjectId::permanent(entity, pk, m_uuid); }

    std::optional<FetchResult> fetchRows(const FetchRequest& request, const EntityDescription* entity, Error* error);

    // A long text read is the copy anyone else holds of it (platform/foundation/shared_texts.h):
    // every context reading a catalogue of long names shares one copy of them, and so
    // does the report they came from.
    static QVariant sharedText(Statement& s, int column);
    std::optional<FetchResult> fetchDictionaries(const FetchRequest& request, const EntityDescription* entity, Error* error);

    QString m_path;
    std::shared_ptr<const ManagedObjectModel> m_model;
    Schema m_schema;
    std::unique_ptr<SqliteConnection> m_connection;
    std::unique_ptr<WalCheckpointer> m_checkpointer;  // goes before the connection closes
    QString m_uuid;
    std::unique_ptr<internal::RowWriter> m_rows;  // made with the connection
    QHash<const EntityDescription*, SelectLayout> m_selectLayouts;
    std::optional<qint64> m_pagesBeforeFull;  // the page limit setStoreFullForTesting took away
};

}  // namespace platform::store
