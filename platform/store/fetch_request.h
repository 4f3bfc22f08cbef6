#pragma once
// What a fetch asks for and what it answers (docs/object-store.md, section 6). The
// store runs it; the contexts run the same request and overlay their pending changes.

#include "platform/store/model.h"
#include "platform/store/object_id.h"
#include "platform/store/predicate.h"

#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace platform::store {

enum class FetchResultType { Objects, ObjectIds, Count, Dictionaries };

struct SortDescriptor {
    QString keyPath;  // through to-one relationships
    bool ascending = true;
    bool caseInsensitive = false;
};

// An aggregate column of a dictionary fetch: function "sum:", "min:", "max:",
// "count:" or "average:" over a key path, under `name`, converted to `resultType`
// (Undefined keeps the raw stored number).
struct ExpressionDescription {
    QString name;
    QString function;
    QString keyPath;
    AttributeType resultType = AttributeType::Undefined;
};

struct FetchProperty {
    QString keyPath;  // a plain property or key path; empty for an expression
    std::optional<ExpressionDescription> expression;
    static FetchProperty key(const QString& keyPath) { return FetchProperty{keyPath, std::nullopt}; }
    static FetchProperty aggregate(const ExpressionDescription& e) { return FetchProperty{QString(), e}; }
};

struct FetchRequest {
    QString entityName;
    Predicate predicate;
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;  // 0 = no limit
    int fetchOffset = 0;
    FetchResultType resultType = FetchResultType::Objects;
    bool includesSubentities = true;
    // Objects only: false fetches ids and entities without values.
    bool includesPropertyValues = true;
    // Dictionaries only.
    QList<FetchProperty> propertiesToFetch;
    QStringList propertiesToGroupBy;
    // Dictionaries only: when set, each row goes to it as it is read, its values in
    // the order of propertiesToFetch (invalid where the row has none), and the
    // answer holds no dictionaries. It runs on the store's queue while the asking
    // context waits, so a large answer is never held as maps.
    std::function<void(const QVariantList& values)> rowHandler;
    // Dictionaries only: the fetch reads rows spread over much of the entity's table
    // (the days of most products): the table is read once in its stored order, with
    // no index, where an index would visit its pages again for every key.
    bool readsTableInOrder = false;
};

// Values of one row, aligned with its entity's properties(): attribute values, a
// to-one as an ObjectId, to-many slots left invalid.
using RowValues = std::vector<QVariant>;

struct StoredRow {
    ObjectId id;
    const EntityDescription* entity = nullptr;
    RowValues values;  // empty when fetched without property values
};

struct FetchResult {
    FetchResultType type = FetchResultType::Objects;
    std::vector<StoredRow> objects;
    QList<ObjectId> objectIds;
    qint64 count = 0;
    QList<QVariantMap> dictionaries;
};

}  // namespace platform::store
