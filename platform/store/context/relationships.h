#pragma once
// Relationship changes with their inverse kept in step, the delete rules, and the
// related ids of an object as the chain of contexts has them (internal to the store).

#include "platform/foundation/error.h"
#include "platform/store/managed_object.h"

#include <QHash>
#include <QList>

#include <optional>
#include <utility>
#include <vector>

namespace platform::store::internal {

struct ContextParts;

class Relationships {
public:
    explicit Relationships(ContextParts& parts) : m(parts) {}

    bool setToOne(ManagedObject* source, const RelationshipDescription* rel, const ObjectId& target, Error* error);
    bool setToMany(ManagedObject* source, const RelationshipDescription* rel, const QList<ObjectId>& targets, Error* error);
    // Deletes the object with what its cascade rules take along, nullifying and
    // denying as the rules say.
    bool deleteObject(const ManagedObjectPtr& object, Error* error);
    // A new row's to-ones: the inverse lists already read take it in. False with an
    // error (nothing changed) when a to-one is one half of a one-to-one, whose
    // partner would change too.
    bool checkRowRelationships(const EntityDescription* entity, const RowValues& values, Error* error) const;
    void rowInserted(const ObjectId& id, const RowValues& values);
    // Runs on this context's queue.
    std::optional<QList<ObjectId>> relatedIdsInChain(const ObjectId& source, const RelationshipDescription* rel, Error* error);

private:
    void addToList(const ObjectId& owner, const RelationshipDescription* rel, const ObjectId& member, bool add);
    const RelationshipDescription* inverseFor(const RelationshipDescription* rel, const EntityDescription* sourceEntity) const;

    // Per entity: its to-ones with their inverse (null when none), for new rows.
    const std::vector<std::pair<size_t, const RelationshipDescription*>>& rowInverses(const EntityDescription* entity) const;

    ContextParts& m;
    mutable QHash<const EntityDescription*, std::vector<std::pair<size_t, const RelationshipDescription*>>> m_rowInverses;
    mutable const EntityDescription* m_lastRowEntity = nullptr;
    mutable const std::vector<std::pair<size_t, const RelationshipDescription*>>* m_lastRowInverses = nullptr;
};

}  // namespace platform::store::internal
