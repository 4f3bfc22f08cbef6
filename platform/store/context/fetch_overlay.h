#pragma once
// Fetches through the chain of contexts (internal to the store): the store answers
// for saved data, and each context on the way down lays its pending inserts,
// changes and deletes over what its ancestors gave, testing, ordering and limiting
// in memory once anything was overlaid.

#include "platform/foundation/error.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <utility>
#include <vector>

namespace platform::store::internal {

struct ContextParts;

class FetchOverlay {
public:
    explicit FetchOverlay(ContextParts& parts) : m(parts) {}

    std::optional<QList<ManagedObjectPtr>> fetchObjects(const FetchRequest& request, Error* error);
    std::optional<QList<ObjectId>> fetchObjectIds(const FetchRequest& request, Error* error);
    std::optional<qint64> count(const FetchRequest& request, Error* error);
    // Computed by the store over saved data.
    std::optional<QList<QVariantMap>> fetchDictionaries(const FetchRequest& request, Error* error);

private:
    struct Row {
        ObjectId id;
        const EntityDescription* entity = nullptr;
        RowValues values;
        bool hasValues = false;
        bool pending = false;  // came from a context's pending changes: test again
    };
    struct LayerResult {
        bool overlaid = false;  // rows are unsorted, unlimited, to be merged
        std::vector<Row> rows;
        qint64 count = 0;
        bool counted = false;
    };
    // The to-one key path prefixes of a fetch's predicate, with the pending ids of their
    // destinations gathered from each context on the way to the root.
    struct RelatedPending {
        std::vector<std::pair<QString, const EntityDescription*>> prefixes;  // path, destination root
        QHash<const EntityDescription*, QSet<ObjectId>> ids;  // by destination root
    };
    struct Match {
        ObjectId id;
        ManagedObjectPtr object;  // null when only the id was asked for
    };

    // Runs on this context's queue.
    std::optional<LayerResult> fetchLayer(const FetchRequest& request, bool pendingBelow, bool needValues,
                                          RelatedPending* related, Error* error);
    bool addRelatedRows(const FetchRequest& sent, const RelatedPending& related, LayerResult* result, Error* error);
    std::optional<std::vector<Match>> fetchMerged(const FetchRequest& request, bool wantObjects, Error* error, qint64* countOnly);
    ManagedObjectPtr objectFromRow(Row& row);

    ContextParts& m;
};

}  // namespace platform::store::internal
