#pragma once
// The INSERT and UPDATE statements of the store's tables (internal to the store):
// made once per entity and kept, with each value bound straight from the QVariant
// an object holds. A bulk import writes a million rows through here, so new rows of
// one entity that come one after another go to SQLite many to a statement (SQLite's
// work per statement, its cursors opened and closed and its registers freed, is
// then paid once for them all), and a parameter bound to a value keeps it until a
// row brings another.

#include "platform/foundation/error.h"
#include "platform/store/fetch_request.h"
#include "platform/store/model.h"
#include "platform/store/schema.h"
#include "platform/store/sqlite_connection.h"

#include <QHash>
#include <QPair>

#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace platform::store::internal {

// How a written property is bound.
struct WriteColumn {
    enum class Kind : quint8 { ToOne, Integer, Double, Decimal, Date, String, Other };
    int index;  // of the property
    Kind kind;
    const EntityDescription* destinationRoot;  // ToOne
};

// What a parameter of an insert statement was last bound to. SQLite keeps a binding
// until it is bound anew, and a bulk insert binds the same values row after row
// (zero counts, the report and its dates): those are not bound again.
struct BoundValue {
    enum class Kind : quint8 { Unknown, Null, Integer, Real, Decimal };
    Kind kind = Kind::Unknown;
    bool negative = false;  // Decimal
    int exponent = 0;  // Decimal
    qint64 integer = 0;  // Integer, or a Real's bits
    unsigned __int128 coefficient = 0;  // Decimal
};

// A new row: its values aligned with its entity's properties (to-one values as
// ObjectId) and its key, or 0 for one SQLite picks.
struct NewRow {
    const RowValues* values;
    qint64 primaryKey;
};

class RowWriter {
public:
    // New rows of an entity that come together go this many to a statement (fewer
    // when the entity's columns would pass SQLite's limit of parameters).
    static constexpr int kRowsPerStatement = 32;

    RowWriter(SqliteConnection& connection, const Schema& schema) : m_connection(connection), m_schema(schema) {}
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Inserts the rows, all of the concrete entity, in the order given. False at the
    // first row that fails: rows before it in the same call may be written, so the
    // caller's transaction must be rolled back. `lastKey` receives the key of the
    // last row written.
    bool insert(const EntityDescription* entity, const NewRow* rows, size_t count, Error* error, qint64* lastKey = nullptr);

    enum class Update { Written, NothingToWrite, Failed };
    // Writes the properties whose indexes are given (all when none are given) of the
    // row with the key; NothingToWrite when none of them is a column of its table.
    // The caller learns from the connection whether a row changed.
    Update update(const EntityDescription* entity, qint64 primaryKey, const RowValues& values, const std::vector<int>& changed,
                  Error* error);

private:
    // One prepared INSERT of `rows` rows, with its parameters as last bound and the
    // place where each one's decimal text lies while it stays bound
    // (kDecimalTextCapacity bytes per parameter).
    struct Insert {
        sqlite3_stmt* statement = nullptr;
        int rows = 0;
        std::vector<BoundValue> bound;  // 1-based
        std::vector<char> texts;
    };
    struct Layout {
        QString table;
        QString columnList;  // "(_pk, _entity, …)"
        // The properties written, in column order, each with how it is bound (worked
        // out once: a bulk insert binds millions of values and should not ask the
        // model for each).
        std::vector<WriteColumn> columns;
        Insert one, many;
    };
    Layout& layout(const EntityDescription* entity);
    Insert* prepared(Layout& layout, Insert& insert, int rows, Error* error);
    // Binds one row at parameter `first` (its key); false with `error` set when a
    // value cannot be stored, the statement's bindings then forgotten.
    bool bindRow(const EntityDescription* entity, const Layout& layout, Insert& insert, int first, const NewRow& row,
                 Error* error);
    bool step(Insert& insert, Error* error);
    std::optional<QVariant> sqlValueOfProperty(const EntityDescription* entity, int index, const QVariant& value,
                                               Error* error) const;

    SqliteConnection& m_connection;
    const Schema& m_schema;
    QHash<const EntityDescription*, Layout> m_layouts;
    // UPDATE statements by entity and the properties they write: an import updates
    // the same columns of the same products report after report.
    QHash<QPair<const EntityDescription*, QByteArray>, sqlite3_stmt*> m_updates;
};

}  // namespace platform::store::internal
