/*
 * Tracks one context's objects and unsaved changes, and carries those changes from a child context
 * to its parent. Objects are found through a weak registry or, while new, in the inserted set that
 * owns them; a new row may also wait in m_pushed as a plain snapshot until its id is asked for. A
 * change moves an object into one of three id-keyed sets; changeSet turns these into snapshots,
 * applyChanges merges such snapshots in the receiving context, and clearPending settles the sets
 * after a save. Reads that no pending object answers climb parent by parent to the root, which
 * asks the store through its writer.
 */
#include "platform/store/context/pending_changes.h"

#include "platform/store/context/context_parts.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/store_error.h"

#include <algorithm>

namespace platform::store {
ManagedObject* newManagedObjectOfEntity(const EntityDescription* entity);
}

namespace platform::store::internal {

namespace {

Error notFound(const ObjectId& id) {
    return storeError(RowNotFound, QStringLiteral("The object %1 does not exist.").arg(id.debugString()));
}

}  // namespace

// --- The registry ---

ManagedObjectPtr PendingChanges::registeredObject(const ObjectId& id) const {
    // An entry may outlive its object, so a hit counts only if the weak pointer still locks.
    // Inserted objects need the second lookup because insert() and takeInInserted() never register
    // them.
    const auto it = m_registry.constFind(id);
    if (it != m_registry.constEnd())
        if (ManagedObjectPtr o = it->lock()) return o;
    if (const auto f = m_inserted.constFind(id); f != m_inserted.constEnd()) return *f;
    return nullptr;
}

// The returned pointer reaches into m_pushed and holds only until that vector grows or is cleared.
Snapshot* PendingChanges::rowWithoutObject(const ObjectId& id) {
    if (m_pushedLeft == 0) return nullptr;
    if (!m_pushedIndexed) {
        m_pushedAt.reserve(qsizetype(m_pushedLeft));
        // A null entity marks a slot whose row was already taken out. With three slots and the
        // second one taken, the index maps two ids, to positions 0 and 2.
        for (size_t i = 0; i < m_pushed.size(); ++i)
            if (m_pushed[i].entity) m_pushedAt.insert(m_pushed[i].id, i);
        m_pushedIndexed = true;
    }
    const auto f = m_pushedAt.constFind(id);
    return f == m_pushedAt.constEnd() ? nullptr : &m_pushed[*f];
}

// May change state although it reads like a lookup: a waiting row becomes an inserted object here,
// and later calls for the id return that same object.
ManagedObjectPtr PendingChanges::registered(const ObjectId& id) {
    if (ManagedObjectPtr o = registeredObject(id)) return o;
    Snapshot* s = rowWithoutObject(id);
    if (!s) return nullptr;
    m_pushedAt.remove(id);
    ManagedObjectPtr o = makeObject(s->id, s->entity);
    takeInInserted(std::move(*s), o);
    // The slot is marked as used and not erased: erasing would shift the later rows and make the
    // positions in m_pushedAt wrong.
    s->entity = nullptr;
    --m_pushedLeft;
    return o;
}

// Touches only the object and m_inserted. Removing a registry entry and sending the notice are
// left to the caller, which is why applyChanges does both itself and a row turned into an object
// on demand is not announced.
void PendingChanges::takeInInserted(Snapshot&& s, ManagedObjectPtr o) {
    o->m_fault = false;
    o->m_values = std::move(s.values);
    o->m_lists = std::move(s.lists);
    o->m_state = ManagedObject::State::Inserted;
    // The id is still whole here, because only the values and the lists were moved out of the
    // snapshot.
    m_inserted.insert(s.id, std::move(o));
}

// Turns all waiting rows into objects in one go, for callers that need the complete inserted set.
// No notices are sent for them.
void PendingChanges::makePushedObjects() {
    if (m_pushedLeft == 0) return;
    for (Snapshot& s : m_pushed) {
        if (!s.entity) continue;
        // std::move is only a cast at this point, so makeObject can still read the id and entity
        // in whichever order the arguments are evaluated.
        takeInInserted(std::move(s), makeObject(s.id, s.entity));
    }
    clearPushed();
}

// The four fields must be reset together: an index left marked as built would hand out positions
// in an empty vector.
void PendingChanges::clearPushed() {
    m_pushed.clear();
    m_pushedLeft = 0;
    m_pushedAt.clear();
    m_pushedIndexed = false;
}

// Gives a bare object with one empty value per property, so property indexes are valid at once. It
// is neither registered nor marked as a fault; each caller decides that.
ManagedObjectPtr PendingChanges::makeObject(const ObjectId& id, const EntityDescription* entity) {
    ManagedObjectPtr object(newManagedObjectOfEntity(entity));
    object->m_context = &m.front;
    object->m_id = id;
    object->m_entity = entity;
    object->m_values.resize(entity->properties().size());
    return object;
}

void PendingChanges::registerObject(const ManagedObjectPtr& object) {
    m_registry.insert(object->m_id, object);
    // Purging waits until the registry has doubled since the last purge, which spreads its cost
    // over many inserts. The first purge comes past 8192 entries; if 10000 survive one, the next
    // comes past 20000.
    if (m_registry.size() > 2 * std::max<qsizetype>(m_registrySizeAtPurge, 4096)) purgeRegistry();
}

void PendingChanges::purgeRegistry() {
    m_registry.removeIf([](const auto& it) { return it.value().expired(); });
    m_registrySizeAtPurge = m_registry.size();
}

// Purges first, so that expired entries are not counted. Rows still without an object are not
// counted either.
int PendingChanges::liveCount() {
    purgeRegistry();
    return int(m_registry.size() + m_inserted.size());
}

// Makes no promise that the row exists: for an entity without sub-entities the fault is made
// without any read. Use existingObjectWithId where existence matters. Only a null id gives null.
ManagedObjectPtr PendingChanges::objectFor(const ObjectId& id) {
    if (id.isNull()) return nullptr;
    if (auto object = registered(id)) return object;
    const EntityDescription* entity = id.entity();
    if (!entity->subentities().empty()) {
        // The id may name a sub-entity's object: learn which before choosing its class.
        Error ignored;
        // A failed read is not reported; the code falls through and makes a fault of the id's own
        // entity.
        if (auto snapshot = snapshotInChain(id, &ignored)) {
            ManagedObjectPtr object = makeObject(snapshot->id, snapshot->entity);
            object->m_values = std::move(snapshot->values);
            registerObject(object);
            object->awakeFromFetch();
            return object;
        }
    }
    ManagedObjectPtr object = makeObject(id, entity);
    object->m_fault = true;
    registerObject(object);
    return object;
}

// An object already known here wins and `values` stays untouched, so a fetched row cannot
// overwrite changes that are still pending.
ManagedObjectPtr PendingChanges::objectWithValues(const ObjectId& id, const EntityDescription* entity, RowValues* values) {
    if (auto object = registered(id)) return object;
    ManagedObjectPtr object = makeObject(id, entity);
    if (values) object->m_values = std::move(*values);
    else object->m_fault = true;
    // Registered before the awake hook runs, so that code in the hook asking this context for the
    // id gets this object and not a second one.
    registerObject(object);
    if (!object->m_fault) object->awakeFromFetch();
    return object;
}

// Replaces the object's values with those read, but does not touch m_fault. If the read fails, a
// warning is logged and the values stay as they were. For an object changed at index 2 only,
// parent values [a, b, c] and its own c' give [a, b, c'], with c as the original of index 2.
void PendingChanges::fillFault(ManagedObject* object) {
    Error error;
    // Changed while still a fault (a child's update taken in): the parent's values
    // under its own.
    const bool changedHere = object->m_state != ManagedObject::State::Unchanged;
    // A changed object has to skip its own context: snapshotInChain would find this very object
    // and answer from it.
    auto snapshot = changedHere ? parentSnapshot(object->m_id, &error) : snapshotInChain(object->m_id, &error);
    if (!snapshot) {
        qWarning("The values of %s could not be read: %s", qPrintable(object->m_id.debugString()),
                 qPrintable(error.localizedDescription()));
        return;
    }
    if (snapshot->entity != object->m_entity && snapshot->entity->isKindOf(object->m_entity)) {
        object->m_entity = snapshot->entity;
        object->m_id = snapshot->id;
    }
    if (snapshot->values.size() != object->m_values.size()) return;
    if (changedHere) {
        // Originals kept while the values were unread are not the parent's, so they are replaced
        // now. This must come before the next line, which overwrites the same slots of the
        // snapshot.
        for (auto& [index, original] : object->m_originalValues) original = snapshot->values[size_t(index)];
        for (int index : object->m_changed) snapshot->values[size_t(index)] = std::move(object->m_values[size_t(index)]);
    }
    object->m_values = std::move(snapshot->values);
}

// Unlike objectFor, answers only for an object that can be shown to exist. A loaded object is
// returned without a read, one deleted here counts as not found, and an unchanged fault is read
// through the chain.
ManagedObjectPtr PendingChanges::existingObjectWithId(const ObjectId& id, Error* error) {
    if (id.isNull()) {
        setError(error, storeError(RowNotFound, QStringLiteral("No object id was given.")));
        return nullptr;
    }
    if (ManagedObjectPtr o = registered(id)) {
        if (o->m_state == ManagedObject::State::Deleted) {
            setError(error, notFound(id));
            return nullptr;
        }
        if (!o->m_fault) return o;
        if (o->m_state != ManagedObject::State::Unchanged) {  // changed as a fault: its own values over the parent's
            o->ensureLoaded();
            return o;
        }
    }
    auto snapshot = snapshotInChain(id, error);
    if (!snapshot) return nullptr;
    if (ManagedObjectPtr o = registered(id)) {  // a fault: fill it
        // Cleared before awakeFromFetch, so that the hook meets an object that counts as loaded.
        o->m_fault = false;
        if (snapshot->values.size() == o->m_values.size()) o->m_values = std::move(snapshot->values);
        o->awakeFromFetch();
        return o;
    }
    // Built from the snapshot's id and entity, not from the argument, since the id asked for may
    // name a base entity of the real one.
    ManagedObjectPtr o = makeObject(snapshot->id, snapshot->entity);
    o->m_values = std::move(snapshot->values);
    registerObject(o);
    o->awakeFromFetch();
    return o;
}

// Each container gets the new key only if it held the old one, so the object's membership does not
// change. `from` must not refer to the object's own m_id, which is overwritten first. Ids that
// other objects hold in their values are not touched.
void PendingChanges::rekey(const ManagedObjectPtr& object, const ObjectId& from, const ObjectId& to) {
    object->m_id = to;
    if (m_registry.remove(from)) m_registry.insert(to, object);
    for (auto* set : {&m_inserted, &m_updated, &m_deleted})
        if (set->remove(from)) set->insert(to, object);
}

// --- Changes ---

void PendingChanges::insertRow(Snapshot&& row) {
    // The size before the push is the new row's position: with three rows present it is 3. Without
    // an index nothing is noted, as building it later picks the row up.
    if (m_pushedIndexed) m_pushedAt.insert(row.id, m_pushed.size());
    m_pushed.push_back(std::move(row));
    ++m_pushedLeft;
}

// The inserted set becomes the owner; the object joins the registry only in clearPending, and only
// if someone else still holds it.
void PendingChanges::insert(const ManagedObjectPtr& object) {
    object->m_state = ManagedObject::State::Inserted;
    m_inserted.insert(object->m_id, object);
    m.merger.notice(object.get(), ChangeMerger::NoticedInserted);
}

// Call this before writing to the object, since it keeps the lists as they are now for rollback. A
// second call on an updated object only repeats the notice and keeps the first originals; inserted
// and deleted objects are left alone.
void PendingChanges::markChanged(ManagedObject* object, bool loaded) {
    if (object->m_state == ManagedObject::State::Updated) m.merger.notice(object, ChangeMerger::NoticedUpdated);
    if (object->m_state != ManagedObject::State::Unchanged) return;
    // Loaded while the state is still Unchanged, so the fill has no changes of the object's own to
    // merge.
    if (loaded) object->ensureLoaded();
    object->m_originalLists = object->m_lists;
    object->m_state = ManagedObject::State::Updated;
    // The set holds the object strongly, so the registry's weak pointer cannot expire while
    // changes are pending. The object must already be owned by a shared pointer.
    m_updated.insert(object->m_id, object->shared_from_this());
    m.merger.notice(object, ChangeMerger::NoticedUpdated);
}

// An inserted object is unknown to the parent, so it leaves with no deletion recorded and no
// notice. Any other object first passes through markChanged, which loads it and keeps its lists
// for rollback, and then moves from the updated to the deleted set.
void PendingChanges::markDeleted(const ManagedObjectPtr& o) {
    if (o->m_state == ManagedObject::State::Inserted) {
        // This drops the set's own reference, so `o` must refer to a pointer held elsewhere and
        // not to the set's element.
        m_inserted.remove(o->m_id);
        forgetObject(o.get());
        return;
    }
    markChanged(o.get());
    m_updated.remove(o->m_id);
    o->m_state = ManagedObject::State::Deleted;
    m_deleted.insert(o->m_id, o);
    m.merger.notice(o.get(), ChangeMerger::NoticedDeleted);
}

// Cuts the object off from the context. The hook runs first, while m_context is still set. The
// pending sets are not touched, because clearPending and rollback call this while looping over
// them; callers clear the sets themselves.
void PendingChanges::forgetObject(ManagedObject* object) {
    object->willTurnIntoFault();
    m_registry.remove(object->m_id);
    object->m_context = nullptr;
    object->m_state = ManagedObject::State::Unchanged;
    object->m_changed.clear();
    object->m_originalValues.clear();
    object->m_originalLists.clear();
}

void PendingChanges::dropPending(const ObjectId& id) {
    m_inserted.remove(id);
    m_updated.remove(id);
    m_deleted.remove(id);
}

// Compares root entities, so a pending object of one sub-entity counts for its whole tree. Waiting
// rows are checked separately because they are in none of the sets.
bool PendingChanges::hasPendingIn(const EntityDescription* root) const {
    for (const auto* set : {&m_inserted, &m_updated, &m_deleted})
        for (auto it = set->keyBegin(); it != set->keyEnd(); ++it)
            if (it->entity()->root() == root) return true;
    if (m_pushedLeft > 0)
        for (const Snapshot& s : m_pushed)
            if (s.entity && s.entity->root() == root) return true;
    return false;
}

// Refills from the root's writer, but only in a context below the root; the root uses whatever its
// own list holds. An empty result simply means that the caller allocates.
RowValues PendingChanges::spareRowVector(size_t room) const {
    if (m_spareVectors.empty()) {
        ContextParts& root = m.root();
        if (&root != &m && root.writer) root.writer->takeRowVectors(m_spareVectors, 256);
        if (m_spareVectors.empty()) return {};
    }
    // One too narrow stays for a row it fits: widening it would free its room here.
    if (m_spareVectors.back().capacity() < room) return {};
    RowValues values = std::move(m_spareVectors.back());
    m_spareVectors.pop_back();
    // The next one was last touched on another thread: fetched for writing while
    // this one is filled.
    if (!m_spareVectors.empty()) {
        const RowValues& next = m_spareVectors.back();
        const char* begin = reinterpret_cast<const char*>(next.data());
        const char* end = reinterpret_cast<const char*>(next.data() + next.capacity());
        for (const char* p = begin; p < end; p += 64) __builtin_prefetch(p, 1);
    }
    return values;
}

// Gives three shapes: everything; all values plus the changed indexes; or only the changed values.
// In the last, values run parallel to `changed`: for changed {4, 1} they are the value of property
// 4, then that of property 1. That shape does not load a fault, so an update taken in as one can
// travel on without a read.
Snapshot PendingChanges::snapshotOf(const ManagedObject* object, bool changedOnly, bool allValues) const {
    if (!changedOnly || allValues) object->ensureLoaded();
    Snapshot s{object->m_id, object->m_entity, {}, {}, {}};
    if (!changedOnly || allValues) {
        s.values = spareRowVector(object->m_values.size());
        s.values.assign(object->m_values.cbegin(), object->m_values.cend());
    } else {
        // The parent takes only the changed values, one for each of `changed`: an
        // import's thousands of updates would otherwise each carry the whole row.
        s.values.reserve(object->m_changed.size());
        for (int index : object->m_changed)
            s.values.push_back(size_t(index) < object->m_values.size() ? object->m_values[size_t(index)] : QVariant());
    }
    if (!changedOnly) {
        s.lists = object->m_lists;
        return s;
    }
    s.changed = object->m_changed;
    // Only changed lists go along; lists merely read before stay here.
    for (int index : object->m_changed)
        if (object->m_lists.contains(index)) s.lists.insert(index, object->m_lists.value(index));
    return s;
}

SavedObject PendingChanges::savedUpdate(const ManagedObject& object) {
    SavedObject s{object.m_id, object.m_entity, {}, object.m_changed};
    s.values.reserve(object.m_changed.size());
    for (int index : object.m_changed)
        s.values.push_back(size_t(index) < object.m_values.size() ? object.m_values[size_t(index)] : QVariant());
    return s;
}

// Partly consumes what it reports: waiting rows are moved out, as are the values of inserted
// objects that only the set holds. m_pushedLeft keeps its count until clearPushed runs, which
// clearPending does.
ChangeSet PendingChanges::changeSet(ContextDidSave* saved) {
    ChangeSet changes;
    changes.inserted.reserve(size_t(m_inserted.size()));
    for (const ManagedObjectPtr& o : std::as_const(m_inserted)) {
        // A count of one means that only m_inserted holds the object, so nobody can see its values
        // go. clearPending later lets such objects die.
        if (o.use_count() == 1 && !o->m_fault) {
            changes.inserted.push_back(Snapshot{o->m_id, o->m_entity, std::move(o->m_values), {}, std::move(o->m_lists)});
            o->m_values.clear();
            o->m_lists.clear();
        } else {
            changes.inserted.push_back(snapshotOf(o.get(), false));
        }
        // Copied from the snapshot just added and not from the object, which may have been emptied
        // above.
        if (saved) saved->inserted.push_back(SavedObject{o->m_id, o->m_entity, changes.inserted.back().values, {}});
    }
    if (m_pushedLeft > 0) {
        changes.inserted.reserve(changes.inserted.size() + m_pushedLeft);
        for (Snapshot& s : m_pushed) {
            if (!s.entity) continue;
            // The announcement must be built before the row is moved on the next line.
            if (saved) saved->inserted.push_back(savedRow(s));
            changes.inserted.push_back(std::move(s));
            s.entity = nullptr;
        }
    }
    for (const ManagedObjectPtr& o : std::as_const(m_updated)) {
        changes.updated.push_back(snapshotOf(o.get(), true, false));
        if (saved) saved->updated.push_back(savedUpdate(*o));
    }
    for (auto it = m_deleted.keyBegin(); it != m_deleted.keyEnd(); ++it) changes.deleted << *it;
    return changes;
}

// Inserts are taken in first, so that the updates and deletions after them find those objects
// instead of making faults for them.
void PendingChanges::applyChanges(ChangeSet&& changes) {
    // The root keeps rows nobody here needs as objects as they came (the notices of
    // them would go unheard).
    const bool keepRows = m.writer && !NotificationCenter::defaultCenter().hasObservers(ObjectsDidChangeNotification, &m.front);
    // Rows inserted without objects stay rows in the root all the same: an import's
    // thousands of summaries would otherwise each become an object only to be heard.
    const bool keepInsertedRows = m.writer != nullptr;
    if (m.writer) {
        // Pushes come report after report until the next save: room for a quarter
        // more than the last save wrote, then grown by doubling.
        const size_t needed = m_pushed.size() + changes.inserted.size();
        // If 1000 rows were taken out last time and 200 arrive in an empty vector without room, it
        // reserves 1250. Should the count then reach 1300, it reserves 2500.
        if (needed > m_pushed.capacity())
            m_pushed.reserve(
                std::max({needed, 2 * m_pushed.capacity(), m_pushed.empty() ? m_lastPushedCount + m_lastPushedCount / 4 : 0}));
    }
    for (Snapshot& s : changes.inserted) {
        if (keepRows || (s.row && keepInsertedRows)) {
            // A row whose object is alive here must go through that object, or its holders would
            // keep seeing old values. An expired entry counts as no object.
            const auto it = m_registry.constFind(s.id);
            if (it == m_registry.constEnd() || it->expired()) {
                if (m_pushedIndexed) m_pushedAt.insert(s.id, m_pushed.size());
                m_pushed.push_back(std::move(s));
                ++m_pushedLeft;
                continue;
            }
        }
        ManagedObjectPtr o = registered(s.id);
        // Left in both places, the object would be visited twice by forEachLive and counted twice
        // by liveCount.
        if (o) m_registry.remove(s.id);  // the inserted set holds it now
        else o = makeObject(s.id, s.entity);
        takeInInserted(std::move(s), o);
        m.merger.notice(o.get(), ChangeMerger::NoticedInserted);
    }
    for (const Snapshot& s : changes.updated) {
        ManagedObjectPtr o = objectFor(s.id);
        // A deletion pending here wins over the child's update.
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        // A fault stays one: its other values are read (under these) only when used,
        // and the store writes only the changed ones.
        markChanged(o.get(), !o->m_fault);
        for (size_t at = 0; at < s.changed.size(); ++at) {
            // `at` walks `changed` and `values` side by side: for changed {4, 1}, step 1 writes
            // s.values[1] to property 1. For a to-many the list is used and its slot in `values`
            // is ignored.
            const int index = s.changed[at];
            if (s.lists.contains(index)) o->m_lists.insert(index, s.lists.value(index));
            else if (size_t(index) < o->m_values.size() && at < s.values.size()) {
                // Must precede the write. On a fault this keeps a value that was never read, which
                // fillFault later replaces with the parent's.
                o->keepOriginal(size_t(index));
                o->m_values[size_t(index)] = s.values[at];
            }
            o->noteChange(index);
        }
    }
    for (const ObjectId& id : changes.deleted) {
        ManagedObjectPtr o = objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        markDeleted(o);
    }
    // Freed with the next save's written rows, off this queue.
    if (m.writer) std::move(changes.updated.begin(), changes.updated.end(), std::back_inserter(m_spent));
    // Lists read before may have changed with the members' to-ones: read them again.
    forEachLive([](const ManagedObjectPtr& o) {
        // Pending objects keep their lists, which may hold changes not yet saved.
        if (o->m_state == ManagedObject::State::Unchanged) o->m_lists.clear();
    });
}

void PendingChanges::clearPending() {
    for (auto* set : {&m_inserted, &m_updated}) {
        for (const ManagedObjectPtr& o : *set) {
            o->m_state = ManagedObject::State::Unchanged;
            o->m_changed.clear();
            o->m_originalValues.clear();
            o->m_originalLists.clear();
        }
    }
    // Saved objects someone still holds join the registry; the rest go now.
    for (const ManagedObjectPtr& o : std::as_const(m_inserted))
        if (o.use_count() > 1) registerObject(o);
    for (const ManagedObjectPtr& o : std::as_const(m_deleted)) forgetObject(o.get());
    clearPushed();
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

// Undoes changes from the originals kept here, without reading the parent. Inserted objects lose
// their context, while updated and deleted ones become unchanged and are announced as refreshed.
void PendingChanges::rollback() {
    clearPushed();
    m_spent.clear();
    for (const ManagedObjectPtr& o : std::as_const(m_inserted)) forgetObject(o.get());
    for (const auto* set : {&m_updated, &m_deleted}) {
        for (const ManagedObjectPtr& o : *set) {
            o->m_changed.clear();
            o->m_state = ManagedObject::State::Unchanged;
            // Such a fault holds nothing but the changes being undone, so its values are blanked
            // and it stays a fault.
            if (o->m_fault) std::fill(o->m_values.begin(), o->m_values.end(), QVariant());  // changed as a fault
            else if (!o->m_originalValues.empty()) m.merger.assignValues(o.get(), o->originalValues());
            o->m_lists = std::move(o->m_originalLists);
            o->m_originalValues.clear();
            o->m_originalLists.clear();
            o->awakeFromRefresh();
            m.merger.notice(o.get(), ChangeMerger::NoticedRefreshed);
        }
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    // Lists built from members' to-ones may reflect changes just undone. With the sets empty, no
    // list holds a change any more, so all of them can go.
    forEachLive([](const ManagedObjectPtr& o) { o->m_lists.clear(); });
}

// Objects held outside survive without a context. The loop must come before the clearing, since
// forEachLive walks the registry and the inserted set, and the pending sets may be what keeps an
// object alive.
void PendingChanges::reset() {
    forEachLive([](const ManagedObjectPtr& o) {
        o->willTurnIntoFault();
        o->m_context = nullptr;
        o->m_state = ManagedObject::State::Unchanged;
        o->m_changed.clear();
    });
    m_registry.clear();
    m_registrySizeAtPurge = 0;
    clearPushed();
    m_spent.clear();
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

// --- Reading through the chain ---

std::optional<Snapshot> PendingChanges::snapshotInChain(const ObjectId& id, Error* error) {
    if (ManagedObjectPtr o = registered(id)) {
        if (o->m_state == ManagedObject::State::Deleted) {
            setError(error, notFound(id));
            return std::nullopt;
        }
        if (o->m_state != ManagedObject::State::Unchanged) return snapshotOf(o.get(), false);
    }
    return parentSnapshot(id, error);
}

// Skips this context's own object. A context with a writer is the root and reads the row from the
// store; any other asks its parent, which may in turn go further up.
std::optional<Snapshot> PendingChanges::parentSnapshot(const ObjectId& id, Error* error) {
    if (m.writer) {
        SqliteStore* const store = m.writer->store(error);
        auto row = store ? store->readRow(id, error) : std::nullopt;
        if (!row) return std::nullopt;
        return Snapshot{row->id, row->entity, std::move(row->values), {}, {}};
    }
    std::optional<Snapshot> out;
    ContextParts* parent = m.parent;
    // Runs on the parent's queue and blocks until done, which is why the lambda may capture locals
    // by reference.
    parent->front.performAndWait([&] { out = parent->pending.snapshotInChain(id, error); });
    return out;
}

}  // namespace platform::store::internal
