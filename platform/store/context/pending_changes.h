#pragma once
// A context's objects and its pending changes (internal to the store): the registry
// of live objects, the inserted, updated and deleted sets, snapshots of objects'
// values, and reading values up the chain of parents.

#include "platform/foundation/error.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object.h"

#include <QHash>
#include <QList>

#include <iterator>
#include <optional>
#include <vector>

namespace platform::store::internal {

struct ContextParts;

// An object's values as one context hands them to another.
struct Snapshot {
    ObjectId id;
    const EntityDescription* entity = nullptr;
    RowValues values;
    std::vector<int> changed;  // updates: the changed property indexes, `values` one for each
    QHash<int, QList<ObjectId>> lists;  // changed to-many lists
    // Inserted as a row and no object asked for since: parents keep it as a row and
    // nobody hears it as an inserted object outside the context that inserted it.
    bool row = false;
};

// What a save announces of a new row still without an object.
inline SavedObject savedRow(const Snapshot& s) {
    if (s.row) return SavedObject{s.id, s.entity, {}, {}, true};
    return SavedObject{s.id, s.entity, s.values, {}};
}

// What a child's save pushes into its parent.
struct ChangeSet {
    std::vector<Snapshot> inserted, updated;
    QList<ObjectId> deleted;
};

class PendingChanges {
public:
    explicit PendingChanges(ContextParts& parts) : m(parts) {}

    // The registry.
    // Also makes the object of a row pushed into the root that had none yet.
    ManagedObjectPtr registered(const ObjectId& id);
    // Registered or inserted as an object; never makes one.
    ManagedObjectPtr registeredObject(const ObjectId& id) const;
    // The row of the id that has no object yet, or null.
    Snapshot* rowWithoutObject(const ObjectId& id);
    ManagedObjectPtr makeObject(const ObjectId& id, const EntityDescription* entity);
    void registerObject(const ManagedObjectPtr& object);
    void purgeRegistry();
    int liveCount();
    // Registered or a new fault.
    ManagedObjectPtr objectFor(const ObjectId& id);
    // Registered, or a new object with the values (a fault without them).
    ManagedObjectPtr objectWithValues(const ObjectId& id, const EntityDescription* entity, RowValues* values);
    void fillFault(ManagedObject* object);
    ManagedObjectPtr existingObjectWithId(const ObjectId& id, Error* error);
    // Every live registered object (inserted ones included).
    template <class F>
    void forEachLive(F&& f) {
        for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
            if (ManagedObjectPtr o = it->lock()) f(o);
        for (const ManagedObjectPtr& o : std::as_const(m_inserted)) f(o);
    }
    // Replaces an object's id in the registry and the pending sets.
    void rekey(const ManagedObjectPtr& object, const ObjectId& from, const ObjectId& to);

    // Changes.
    void insert(const ManagedObjectPtr& object);
    // Without `loaded` a fault stays one: only the values then set are held (a merge
    // of a child's updates), the rest read from the parent when first used.
    void markChanged(ManagedObject* object, bool loaded = true);
    // Deleted here (an inserted object simply leaves).
    void markDeleted(const ManagedObjectPtr& object);
    void forgetObject(ManagedObject* object);
    // Drops the object's pending state without touching its values.
    void dropPending(const ObjectId& id);
    bool hasChanges() const { return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty() || m_pushedLeft > 0; }
    bool hasPendingIn(const EntityDescription* root) const;
    // Every inserted object (pushed rows get their objects first).
    const QHash<ObjectId, ManagedObjectPtr>& inserted() {
        makePushedObjects();
        return m_inserted;
    }
    // The inserted objects made so far, and the pushed rows still without one (their
    // entity is null once an object was made): what the root's save writes.
    const QHash<ObjectId, ManagedObjectPtr>& insertedObjectsMade() const { return m_inserted; }
    const std::vector<Snapshot>& pushedRows() const { return m_pushed; }
    // A new row without an object (ManagedObjectContext::insertRow): it travels like a
    // pushed row, and an object is made only when someone asks for it.
    void insertRow(Snapshot&& row);
    // The rows still without an object, for swapping new objects' ids into their values.
    std::vector<Snapshot>& rowsWithoutObjects() { return m_pushed; }
    // The pushed rows, taken out (a save that wrote them frees them elsewhere).
    std::vector<Snapshot> takePushedRows() {
        std::vector<Snapshot> rows;
        rows.swap(m_pushed);
        m_lastPushedCount = rows.size();
        clearPushed();
        return rows;
    }
    // The root: the updates children pushed, applied and spent, appended to `into`
    // (a save frees them with the rows it wrote).
    void takeSpentSnapshots(std::vector<Snapshot>& into) {
        std::move(m_spent.begin(), m_spent.end(), std::back_inserter(into));
        m_spent.clear();
    }
    // An empty vector for a row's values, with the room of a row the root wrote
    // when it has one to spare (with room for `room` values, or a new one).
    RowValues spareRowVector(size_t room = 0) const;
    const QHash<ObjectId, ManagedObjectPtr>& updated() const { return m_updated; }
    const QHash<ObjectId, ManagedObjectPtr>& deleted() const { return m_deleted; }
    bool isDeletedHere(const ObjectId& id) const { return m_deleted.contains(id); }

    // With `changedOnly` an update's: its changed indexes, and of the values only the
    // changed ones unless `allValues`.
    Snapshot snapshotOf(const ManagedObject* object, bool changedOnly, bool allValues = true) const;
    // What a save announces of an updated object: its changed values alone.
    static SavedObject savedUpdate(const ManagedObject& object);
    // The changes a child pushes, with what its didSave announces when `saved` is given.
    // Inserted objects nobody else holds give up their values: they go once saved.
    ChangeSet changeSet(ContextDidSave* saved);
    // Takes in a child's pushed changes.
    void applyChanges(ChangeSet&& changes);
    // After a save: every pending object is unchanged, deleted ones leave.
    void clearPending();
    void rollback();
    void reset();

    // The chain: each runs on this context's queue.
    std::optional<Snapshot> snapshotInChain(const ObjectId& id, Error* error);
    // The values as the parent (or for the root, the store) has them.
    std::optional<Snapshot> parentSnapshot(const ObjectId& id, Error* error);

private:
    // Takes a pushed insert in as an object, as a context below the root always does.
    void takeInInserted(Snapshot&& s, ManagedObjectPtr o);
    void makePushedObjects();
    void clearPushed();

    ContextParts& m;
    // Rows without objects: those a child pushed into the root while nothing in the
    // root needed them as objects (no object of the id, nobody hearing
    // objectsDidChange), and rows inserted as rows. A save pushes or writes them from
    // the snapshots, and an object is made only when the context is asked for the id
    // or for its pending objects. The index by id is built at the first miss in the
    // registry.
    std::vector<Snapshot> m_pushed;
    std::vector<Snapshot> m_spent;  // the root: applied updates, until the next save frees them
    mutable std::vector<RowValues> m_spareVectors;  // taken from the root 256 at a time
    size_t m_pushedLeft = 0;
    size_t m_lastPushedCount = 0;  // the rows the last save took out
    QHash<ObjectId, size_t> m_pushedAt;
    bool m_pushedIndexed = false;
    // Objects by id, held weakly. Inserted objects are held by m_inserted alone until
    // saved: an import makes thousands that nobody keeps past the save.
    QHash<ObjectId, std::weak_ptr<ManagedObject>> m_registry;
    qsizetype m_registrySizeAtPurge = 0;
    QHash<ObjectId, ManagedObjectPtr> m_inserted, m_updated, m_deleted;
};

}  // namespace platform::store::internal
