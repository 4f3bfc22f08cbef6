#include "platform/store/context/root_writer.h"

#include "platform/store/context/context_parts.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/schema.h"
#include "platform/store/store_error.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform::store::internal {

RowDisposer::~RowDisposer() {
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    delete m_rows;
}

namespace {
// The widest row size common among new rows (a tenth of them or more): the room each
// kept vector gets. A vector too narrow for the row it is taken for would be made
// anew there and its old room freed on another thread; the rarer wider rows (new
// products among an import's summaries, the updates) go without rather than widen
// every vector.
size_t commonRowSize(const std::vector<Snapshot>& rows) {
    std::vector<std::pair<size_t, size_t>> sizes;  // row size, rows of it
    size_t counted = 0;
    for (const Snapshot& row : rows) {
        const size_t size = row.values.size();
        if (size == 0) continue;  // its values went with the save's announcement
        ++counted;
        auto it = std::find_if(sizes.begin(), sizes.end(), [&](const auto& p) { return p.first == size; });
        if (it == sizes.end()) sizes.emplace_back(size, 1);
        else ++it->second;
    }
    size_t widest = 0;
    for (const auto& [size, count] : sizes)
        if (count * 10 >= counted) widest = std::max(widest, size);
    return widest;
}
}  // namespace

void RowDisposer::dispose(std::vector<Snapshot>&& rows, size_t room) {
    if (rows.empty()) return;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (!m_rows) {
            m_rows = new std::vector<Snapshot>(std::move(rows));
            m_room = room;
            if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
            m_wake.notify_one();
            return;
        }
    }
    std::vector<Snapshot>().swap(rows);  // the thread is still busy: freed here
}

void RowDisposer::dropKept() {
    {
        std::lock_guard<std::mutex> locker(m_keptLock);
        if (m_kept.empty()) return;
    }
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_thread.joinable()) {
            m_drop = true;
            m_wake.notify_one();
            return;
        }
    }
    releaseKept();
}

std::vector<RowValues> RowDisposer::releaseKept() {
    std::lock_guard<std::mutex> locker(m_keptLock);
    return std::exchange(m_kept, {});
}

void RowDisposer::takeKept(std::vector<RowValues>& out, size_t count) {
    std::lock_guard<std::mutex> locker(m_keptLock);
    const size_t n = std::min(count, m_kept.size());
    std::move(m_kept.end() - qsizetype(n), m_kept.end(), std::back_inserter(out));
    m_kept.resize(m_kept.size() - n);
}

void RowDisposer::run() {
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        m_wake.wait(locker, [this] { return m_rows || m_drop || m_stopping; });
        if (!m_rows && !m_drop) return;
        std::vector<Snapshot>* rows = m_rows;
        const size_t rowRoom = m_room;
        const bool drop = m_drop;
        m_drop = false;
        locker.unlock();
        if (drop) releaseKept();
        if (rows) {
            size_t room;
            {
                std::lock_guard<std::mutex> keptLocker(m_keptLock);
                room = kKeptVectors > m_kept.size() ? kKeptVectors - m_kept.size() : 0;
            }
            std::vector<RowValues> emptied;
            emptied.reserve(std::min(room, rows->size()));
            for (Snapshot& row : *rows) {
                if (emptied.size() == room) break;
                if (row.values.capacity() == 0) continue;  // moved out: no room to keep
                if (!row.changed.empty()) continue;  // an update's few values: no room for a row
                row.values.clear();  // keeps the room
                row.values.reserve(rowRoom);
                emptied.push_back(std::move(row.values));
            }
            delete rows;
            std::lock_guard<std::mutex> keptLocker(m_keptLock);
            std::move(emptied.begin(), emptied.end(), std::back_inserter(m_kept));
        }
        locker.lock();
        if (rows) m_rows = nullptr;
    }
}

// Keys are handed out under a lock from any queue, so a child's save does not wait
// for the root to finish writing; only a table's first key asks SQLite, on the
// root's queue (the lock is never held across that hop).
ObjectId RootWriter::reserveKey(const EntityDescription* entity, Error* error) {
    {
        QMutexLocker locker(&m_keyLock);
        if (const auto it = m_nextKey.find(entity->root()); it != m_nextKey.end())
            return ObjectId::permanent(entity, (*it)++, m.front.storeUuid());
    }
    // The table's first key: asked of SQLite.
    const auto ids = reserveKeys({ObjectId::temporary(entity, m.front.storeUuid())}, error);
    return ids ? ids->first() : ObjectId();
}

SqliteStore* RootWriter::store(Error* error) {
    if (!m_store) setError(error, storeError(StoreClosed, QStringLiteral("The store is closed.")));
    return m_store.get();
}

bool RootWriter::closeStore(Error* error) {
    if (!m_store) return true;
    const bool whole = m_store->close(error);
    m_store.reset();
    return whole;
}

std::optional<QList<ObjectId>> RootWriter::reserveKeys(const QList<ObjectId>& ids, Error* error) {
    QSet<const EntityDescription*> missing;
    {
        QMutexLocker locker(&m_keyLock);
        for (const ObjectId& id : ids)
            if (!m_nextKey.contains(id.entity()->root())) missing.insert(id.entity()->root());
    }
    if (!missing.isEmpty()) {
        bool ok = true;
        m.front.performAndWait([&] {
            SqliteStore* const open = store(error);
            for (const EntityDescription* root : std::as_const(missing)) {
                auto max = open ? open->maxPrimaryKey(root, error) : std::nullopt;
                if (!max) {
                    ok = false;
                    return;
                }
                QMutexLocker locker(&m_keyLock);
                if (!m_nextKey.contains(root)) m_nextKey.insert(root, *max + 1);
            }
        });
        if (!ok) return std::nullopt;
    }
    QList<ObjectId> out;
    out.reserve(ids.size());
    const QString& uuid = m.front.storeUuid();
    QMutexLocker locker(&m_keyLock);
    for (const ObjectId& id : ids) out << ObjectId::permanent(id.entity(), m_nextKey[id.entity()->root()]++, uuid);
    return out;
}

bool RootWriter::obtainPermanentIds(ContextParts& parts, const QList<ManagedObjectPtr>& objects, Error* error) {
    std::vector<ManagedObject*> fresh;
    QList<ObjectId> temporary;
    for (const ManagedObjectPtr& o : objects)
        if (o && o->m_context == &parts.front && o->m_id.isTemporary()) {
            fresh.push_back(o.get());
            temporary << o->m_id;
        }
    if (fresh.empty()) return true;
    auto permanent = parts.root().writer->reserveKeys(temporary, error);
    if (!permanent) return false;
    QHash<ObjectId, ObjectId> map;
    map.reserve(temporary.size());
    for (int i = 0; i < temporary.size(); ++i) map.insert(temporary[i], (*permanent)[i]);
    // The objects are the context's own under those ids (a context holds one object per id).
    for (size_t i = 0; i < fresh.size(); ++i)
        parts.pending.rekey(fresh[i]->shared_from_this(), temporary[qsizetype(i)], (*permanent)[qsizetype(i)]);
    remapReferences(parts.pending, map);
    return true;
}

void RootWriter::remapReferences(PendingChanges& pending, const QHash<ObjectId, ObjectId>& map) {
    if (map.isEmpty()) return;
    // Only a relationship to an entity that got new ids can name one.
    QSet<const EntityDescription*> remappedRoots;
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) remappedRoots.insert(it->entity()->root());
    QHash<const EntityDescription*, std::vector<size_t>> slotsOf;
    auto slotsFor = [&](const EntityDescription* entity) -> const std::vector<size_t>& {
        auto it = slotsOf.find(entity);
        if (it != slotsOf.end()) return *it;
        std::vector<size_t> indexes;
        const auto& properties = entity->properties();
        // Relationships follow the attributes: only they can hold ids.
        for (size_t i = entity->attributes().size(); i < properties.size(); ++i) {
            const auto* rel = static_cast<const RelationshipDescription*>(properties[i]);
            if (remappedRoots.contains(rel->destination()->root())) indexes.push_back(i);
        }
        return *slotsOf.insert(entity, std::move(indexes));
    };
    // References to the new objects: a to-one naming one is a change, so only pending
    // objects and rows hold them in values; any live object may list them.
    const QMetaType idType = QMetaType::fromType<ObjectId>();
    auto remapValues = [&](const EntityDescription* entity, RowValues& values) {
        for (size_t i : slotsFor(entity)) {
            QVariant& v = values[i];
            if (v.metaType() != idType) continue;
            const auto* id = static_cast<const ObjectId*>(v.constData());
            if (!id->isTemporary()) continue;
            const auto f = map.constFind(*id);
            if (f != map.constEnd()) v = QVariant::fromValue(*f);
        }
    };
    for (const auto* set : {&pending.insertedObjectsMade(), &pending.updated(), &pending.deleted()})
        for (const ManagedObjectPtr& o : *set) remapValues(o->m_entity, o->m_values);
    for (Snapshot& s : pending.rowsWithoutObjects())
        if (s.entity) remapValues(s.entity, s.values);
    pending.purgeRegistry();
    pending.forEachLive([&](const ManagedObjectPtr& o) {
        if (o->m_lists.isEmpty()) return;
        for (QList<ObjectId>& list : o->m_lists)
            for (ObjectId& id : list)
                if (id.isTemporary())
                    if (const auto f = map.constFind(id); f != map.constEnd()) id = *f;
    });
}

bool RootWriter::writeToStore(Error* error, ContextDidSave* saved) {
    if (!store(error)) return false;
    PendingChanges& pending = m.pending;
    const Schema& schema = m_store->schema();
    // Inserted objects and pushed rows still without one, alike.
    struct Inserted {
        const ObjectId* id;
        const EntityDescription* entity;
        const RowValues* values;
        const QHash<int, QList<ObjectId>>* lists;
    };
    std::vector<Inserted> inserted;
    inserted.reserve(size_t(pending.insertedObjectsMade().size()) + pending.pushedRows().size());
    for (const ManagedObjectPtr& o : pending.insertedObjectsMade())
        inserted.push_back({&o->m_id, o->m_entity, &o->m_values, &o->m_lists});
    for (const Snapshot& s : pending.pushedRows())
        if (s.entity) inserted.push_back({&s.id, s.entity, &s.values, &s.lists});
    // In key order within each table, so each table grows at its end. Pushed rows
    // mostly come in that order (an import's reports and their rows interleave).
    const auto inKeyOrder = [&] {
        std::vector<std::pair<const EntityDescription*, qint64>> lastKeys;  // per table
        size_t at = 0;
        for (const Inserted& row : inserted) {
            const EntityDescription* table = row.entity->root();
            if (at >= lastKeys.size() || lastKeys[at].first != table) {
                at = 0;
                while (at < lastKeys.size() && lastKeys[at].first != table) ++at;
                if (at == lastKeys.size()) lastKeys.emplace_back(table, 0);
            }
            const qint64 key = row.id->primaryKey();
            if (key < lastKeys[at].second) return false;
            lastKeys[at].second = key;
        }
        return true;
    };
    const auto byKey = [](const Inserted& a, const Inserted& b) { return a.id->primaryKey() < b.id->primaryKey(); };
    if (!inKeyOrder()) std::sort(inserted.begin(), inserted.end(), byKey);
    auto writeLists = [&](const ObjectId& id, const EntityDescription* entity, const QHash<int, QList<ObjectId>>& lists,
                          const std::vector<int>* changedOnly) -> bool {
        for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
            if (changedOnly && std::find(changedOnly->begin(), changedOnly->end(), it.key()) == changedOnly->end()) continue;
            const auto* rel = static_cast<const RelationshipDescription*>(entity->properties()[size_t(it.key())]);
            const RelationshipMapping& mapping = schema.mapping(rel);
            if (mapping.storage != RelationshipStorage::JoinTable || !mapping.owning) continue;
            if (!changedOnly && it->isEmpty()) continue;
            if (!m_store->setRelatedIds(id, rel, *it, error)) return false;
        }
        return true;
    };
    if (!m_store->beginTransaction(error)) return false;
    auto written = [&]() -> bool {
        // Rows of one entity that follow each other go to the store together, each
        // run ending before a row with lists of its own to write after it.
        std::vector<NewRow> run;
        for (size_t i = 0; i < inserted.size();) {
            const EntityDescription* entity = inserted[i].entity;
            run.clear();
            size_t end = i;
            do {
                run.push_back({inserted[end].values, inserted[end].id->primaryKey()});
                ++end;
            } while (end < inserted.size() && inserted[end].entity == entity && inserted[end - 1].lists->isEmpty());
            if (!m_store->insertRows(entity, run.data(), run.size(), error)) return false;
            const Inserted& last = inserted[end - 1];
            if (!writeLists(*last.id, last.entity, *last.lists, nullptr)) return false;
            i = end;
        }
        for (const ManagedObjectPtr& o : pending.updated()) {
            std::vector<int> columns;
            for (int index : o->m_changed) {
                const PropertyDescription* p = o->m_entity->properties()[size_t(index)];
                if (!p->isRelationship() || !static_cast<const RelationshipDescription*>(p)->isToMany()) columns.push_back(index);
            }
            if (!columns.empty() && !m_store->updateRow(o->m_id, o->m_values, columns, error, o->m_entity)) return false;
            if (!writeLists(o->m_id, o->m_entity, o->m_lists, &o->m_changed)) return false;
        }
        for (const ManagedObjectPtr& o : pending.deleted())
            if (!m_store->deleteRow(o->m_id, error)) return false;
        return m_store->commitTransaction(error);
    };
    if (!written()) {
        m_store->rollbackTransaction();
        return false;
    }
    constexpr qsizetype kKeptAfterSave = 10000;
    std::vector<ManagedObjectPtr> updated;
    if (pending.updated().size() <= kKeptAfterSave) updated.assign(pending.updated().cbegin(), pending.updated().cend());
    inserted.clear();  // it points into the pushed rows
    if (saved) tellSaved(*saved);
    std::vector<Snapshot> spent = pending.takePushedRows();
    const size_t room = commonRowSize(spent);
    pending.takeSpentSnapshots(spent);
    // Nothing pushed came: no import is feeding the root, and the kept vectors go.
    if (spent.empty()) m_disposer.dropKept();
    else m_disposer.dispose(std::move(spent), room);
    pending.clearPending();
    m_lastSaveUpdated = std::move(updated);
    return true;
}

void RootWriter::tellSaved(ContextDidSave& saved) {
    PendingChanges& pending = m.pending;
    // Written and about to go: an import's thousands of new rows would otherwise be
    // held twice until the save's listeners are done.
    for (const ManagedObjectPtr& o : pending.insertedObjectsMade()) {
        if (o.use_count() == 1) saved.inserted.push_back(SavedObject{o->m_id, o->m_entity, std::move(o->m_values), {}});
        else saved.inserted.push_back(SavedObject{o->m_id, o->m_entity, o->m_values, {}});
    }
    for (Snapshot& s : pending.rowsWithoutObjects()) {
        if (!s.entity) continue;
        if (s.row) saved.inserted.push_back(savedRow(s));
        else saved.inserted.push_back(SavedObject{s.id, s.entity, std::move(s.values), {}});
    }
    for (const ManagedObjectPtr& o : pending.updated()) saved.updated.push_back(PendingChanges::savedUpdate(*o));
}

}  // namespace platform::store::internal
