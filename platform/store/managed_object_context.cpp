#include "platform/store/managed_object_context.h"

#include "platform/store/predicate_evaluator.h"
#include "platform/store/schema.h"
#include "platform/store/store_error.h"

#include <algorithm>

namespace platform::store {

ManagedObject* newManagedObjectOfEntity(const EntityDescription* entity);

std::atomic<qint64> ManagedObjectContext::s_violations{0};

namespace {

ObjectId idAt(const RowValues& values, int index) {
    return size_t(index) < values.size() ? values[size_t(index)].value<ObjectId>() : ObjectId();
}

bool entityMatches(const EntityDescription* e, const EntityDescription* wanted, bool withSubentities) {
    return withSubentities ? e->isKindOf(wanted) : e == wanted;
}

Error notFound(const ObjectId& id) {
    return storeError(RowNotFound, QStringLiteral("The object %1 does not exist.").arg(id.debugString()));
}

}  // namespace

// --- Making, queues, confinement ---

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, std::shared_ptr<ManagedObjectContext> parent)
    : m_type(type), m_parent(std::move(parent)) {
    if (type == ConcurrencyType::PrivateQueue)
        m_queue = std::make_unique<DispatchQueue>(m_parent ? QStringLiteral("store.context") : QStringLiteral("store.root"));
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeRoot(std::unique_ptr<SqliteStore> store) {
    if (!store) return nullptr;
    std::shared_ptr<ManagedObjectContext> root(new ManagedObjectContext(ConcurrencyType::PrivateQueue, nullptr));
    root->m_model = store->modelPointer();
    root->m_storeUuid = store->storeUuid();
    root->m_store = std::move(store);
    return root;
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeChild(const std::shared_ptr<ManagedObjectContext>& parent,
                                                                      ConcurrencyType type) {
    if (!parent) return nullptr;
    std::shared_ptr<ManagedObjectContext> child(new ManagedObjectContext(type, parent));
    child->m_model = parent->m_model;
    child->m_storeUuid = parent->m_storeUuid;
    return child;
}

ManagedObjectContext::~ManagedObjectContext() {
    // Objects still held elsewhere outlive the context without it.
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
        if (auto object = it->lock()) object->m_context = nullptr;
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    auto store = std::move(m_store);
    if (m_queue && m_queue->isCurrent()) {
        // The last owner let go inside one of our own blocks: the queue (and the store,
        // used on it) are stopped from elsewhere once that block has returned.
        std::shared_ptr<DispatchQueue> queue(std::move(m_queue));
        std::shared_ptr<SqliteStore> closing(std::move(store));
        DispatchQueue::global().async([queue, closing]() mutable { queue.reset(); closing.reset(); });
    }
}

void ManagedObjectContext::checkQueue(const char* what) const {
    if (queue().isCurrent()) return;
    ++s_violations;
#ifdef TARVEK_STORE_CONFINEMENT_CHECKS
    qFatal("ManagedObjectContext: %s called off the context's queue", what);
#else
    qWarning("ManagedObjectContext: %s called off the context's queue", what);
#endif
}

qint64 ManagedObjectContext::confinementViolations() { return s_violations.load(); }

void ManagedObjectContext::perform(std::function<void()> block) { queue().async(std::move(block)); }

void ManagedObjectContext::performAndWait(const std::function<void()>& block) { queue().sync(block); }

// --- The registry ---

ManagedObjectPtr ManagedObjectContext::registered(const ObjectId& id) const {
    const auto it = m_registry.constFind(id);
    return it == m_registry.constEnd() ? nullptr : it->lock();
}

ManagedObjectPtr ManagedObjectContext::makeObject(const ObjectId& id, const EntityDescription* entity) {
    ManagedObjectPtr object(newManagedObjectOfEntity(entity));
    object->m_context = this;
    object->m_id = id;
    object->m_entity = entity;
    object->m_values.resize(entity->properties().size());
    return object;
}

void ManagedObjectContext::registerObject(const ManagedObjectPtr& object) {
    m_registry.insert(object->m_id, object);
    if (m_registry.size() > 2 * std::max<qsizetype>(m_registrySizeAtPurge, 4096)) purgeRegistry();
}

void ManagedObjectContext::purgeRegistry() {
    m_registry.removeIf([](const auto& it) { return it.value().expired(); });
    m_registrySizeAtPurge = m_registry.size();
}

int ManagedObjectContext::registeredObjectCount() {
    checkQueue("registeredObjectCount");
    purgeRegistry();
    return int(m_registry.size());
}

ManagedObjectPtr ManagedObjectContext::objectFor(const ObjectId& id) {
    if (id.isNull()) return nullptr;
    if (auto object = registered(id)) return object;
    const EntityDescription* entity = id.entity();
    if (!entity->subentities().empty()) {
        // The id may name a sub-entity's object: learn which before choosing its class.
        Error ignored;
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

ManagedObjectPtr ManagedObjectContext::objectFromRow(Row& row) {
    if (auto object = registered(row.id)) return object;
    ManagedObjectPtr object = makeObject(row.id, row.entity);
    if (row.hasValues) object->m_values = std::move(row.values);
    else object->m_fault = true;
    registerObject(object);
    if (!object->m_fault) object->awakeFromFetch();
    return object;
}

void ManagedObjectContext::fillFault(ManagedObject* object) {
    Error error;
    auto snapshot = snapshotInChain(object->m_id, &error);
    if (!snapshot) {
        qWarning("The values of %s could not be read: %s", qPrintable(object->m_id.debugString()),
                 qPrintable(error.localizedDescription()));
        return;
    }
    if (snapshot->entity != object->m_entity && snapshot->entity->isKindOf(object->m_entity)) {
        object->m_entity = snapshot->entity;
        object->m_id = snapshot->id;
    }
    if (snapshot->values.size() == object->m_values.size()) object->m_values = std::move(snapshot->values);
}

void ManagedObjectContext::forgetObject(ManagedObject* object) {
    object->willTurnIntoFault();
    m_registry.remove(object->m_id);
    object->m_context = nullptr;
    object->m_state = ManagedObject::State::Unchanged;
    object->m_changed.clear();
    object->m_originalValues.reset();
    object->m_originalLists.clear();
}

void ManagedObjectContext::markChanged(ManagedObject* object) {
    if (object->m_state == ManagedObject::State::Updated) notice(object, NoticedUpdated);
    if (object->m_state != ManagedObject::State::Unchanged) return;
    object->ensureLoaded();
    object->m_originalValues = object->m_values;
    object->m_originalLists = object->m_lists;
    object->m_state = ManagedObject::State::Updated;
    m_updated.insert(object->m_id, object->shared_from_this());
    notice(object, NoticedUpdated);
}

ManagedObjectContext::Snapshot ManagedObjectContext::snapshotOf(const ManagedObject* object, bool changedOnly) const {
    object->ensureLoaded();
    Snapshot s{object->m_id, object->m_entity, object->m_values, {}, {}};
    if (!changedOnly) {
        s.lists = object->m_lists;
        return s;
    }
    s.changed = object->m_changed;
    for (int index : object->m_changed)
        if (object->m_lists.contains(index)) s.lists.insert(index, object->m_lists.value(index));
    return s;
}

bool ManagedObjectContext::hasPendingIn(const EntityDescription* root) const {
    for (const auto* set : {&m_inserted, &m_updated, &m_deleted})
        for (auto it = set->keyBegin(); it != set->keyEnd(); ++it)
            if (it->entity()->root() == root) return true;
    return false;
}

// --- Inserting, deleting, relationships ---

ManagedObjectPtr ManagedObjectContext::insertNewObject(const QString& entityName, Error* error) {
    checkQueue("insertNewObject");
    const EntityDescription* entity = m_model->entity(entityName);
    if (!entity || entity->isAbstract()) {
        setError(error, storeError(InvalidValue, QStringLiteral("Objects of the entity \"%1\" cannot be made.").arg(entityName)));
        return nullptr;
    }
    ManagedObjectPtr object = makeObject(ObjectId::temporary(entity, m_storeUuid), entity);
    const auto& properties = entity->properties();
    for (size_t i = 0; i < properties.size(); ++i)
        if (!properties[i]->isRelationship())
            object->m_values[i] = static_cast<const AttributeDescription*>(properties[i])->defaultValue();
    object->m_state = ManagedObject::State::Inserted;
    m_inserted.insert(object->m_id, object);
    registerObject(object);
    notice(object.get(), NoticedInserted);
    object->awakeFromInsert();
    return object;
}

const RelationshipDescription* ManagedObjectContext::inverseFor(const RelationshipDescription* rel,
                                                                const EntityDescription* sourceEntity) const {
    if (rel->inverse()) return rel->inverse();
    if (rel->isToMany()) return nullptr;
    // A to-one without a declared inverse may still be the inverse of to-many
    // relationships of its destination, one per sub-entity of the source.
    for (const EntityDescription* e : rel->destination()->selfAndDescendants())
        for (const RelationshipDescription* r : e->relationships())
            if (r->inverse() == rel && sourceEntity->isKindOf(r->destination())) return r;
    return nullptr;
}

void ManagedObjectContext::addToList(const ObjectId& owner, const RelationshipDescription* rel, const ObjectId& member, bool add) {
    const bool derived = rel->inverse() && !rel->inverse()->isToMany();
    ManagedObjectPtr object = derived ? registered(owner) : objectFor(owner);
    if (!object || object->m_state == ManagedObject::State::Deleted) return;
    const int index = object->m_entity->propertyIndex(rel->name());
    if (index < 0) return;
    if (derived) {
        // Read from the members' to-one; only a list already read needs mending.
        auto it = object->m_lists.find(index);
        if (it == object->m_lists.end()) return;
        if (add && !it->contains(member)) it->append(member);
        if (!add) it->removeAll(member);
        return;
    }
    QList<ObjectId> list = object->listAt(index);
    if (add == list.contains(member)) return;
    markChanged(object.get());
    if (add) list.append(member);
    else list.removeAll(member);
    object->m_lists.insert(index, list);
    object->noteChange(index);
}

bool ManagedObjectContext::setToOne(ManagedObject* source, const RelationshipDescription* rel, const ObjectId& target,
                                    Error*) {
    source->ensureLoaded();
    const int index = source->m_entity->propertyIndex(rel->name());
    const ObjectId old = idAt(source->m_values, index);
    if (old == target) return true;
    markChanged(source);
    source->m_values[size_t(index)] = target.isNull() ? QVariant() : QVariant::fromValue(target);
    source->noteChange(index);
    const RelationshipDescription* inverse = inverseFor(rel, source->m_entity);
    if (!inverse) return true;
    if (inverse->isToMany()) {
        if (!old.isNull()) addToList(old, inverse, source->m_id, false);
        if (!target.isNull()) addToList(target, inverse, source->m_id, true);
        return true;
    }
    // One-to-one: the old partner lets go, the new one leaves its previous partner.
    auto clear = [&](const ObjectId& id, const RelationshipDescription* r, const ObjectId& expected) {
        ManagedObjectPtr o = objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) return;
        o->ensureLoaded();
        const int i = o->m_entity->propertyIndex(r->name());
        if (i < 0 || idAt(o->m_values, i) != expected) return;
        markChanged(o.get());
        o->m_values[size_t(i)] = QVariant();
        o->noteChange(i);
    };
    if (!old.isNull()) clear(old, inverse, source->m_id);
    if (!target.isNull()) {
        ManagedObjectPtr n = objectFor(target);
        n->ensureLoaded();
        const int i = n->m_entity->propertyIndex(inverse->name());
        const ObjectId previous = idAt(n->m_values, i);
        if (!previous.isNull() && previous != source->m_id) clear(previous, rel, target);
        if (i >= 0 && previous != source->m_id) {
            markChanged(n.get());
            n->m_values[size_t(i)] = QVariant::fromValue(source->m_id);
            n->noteChange(i);
        }
    }
    return true;
}

bool ManagedObjectContext::setToMany(ManagedObject* source, const RelationshipDescription* rel,
                                     const QList<ObjectId>& targets, Error*) {
    const int index = source->m_entity->propertyIndex(rel->name());
    const QList<ObjectId> current = source->listAt(index);
    if (current == targets) return true;
    QList<ObjectId> removed, added;
    for (const ObjectId& id : current)
        if (!targets.contains(id)) removed << id;
    for (const ObjectId& id : targets)
        if (!current.contains(id)) added << id;
    markChanged(source);
    source->m_lists.insert(index, targets);
    source->noteChange(index);
    const RelationshipDescription* inverse = rel->inverse();
    if (!inverse) return true;
    if (inverse->isToMany()) {
        for (const ObjectId& id : removed) addToList(id, inverse, source->m_id, false);
        for (const ObjectId& id : added) addToList(id, inverse, source->m_id, true);
        return true;
    }
    for (const ObjectId& id : removed) {
        ManagedObjectPtr o = objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        o->ensureLoaded();
        const int i = o->m_entity->propertyIndex(inverse->name());
        if (i < 0 || idAt(o->m_values, i) != source->m_id) continue;
        markChanged(o.get());
        o->m_values[size_t(i)] = QVariant();
        o->noteChange(i);
    }
    for (const ObjectId& id : added) {
        ManagedObjectPtr o = objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        o->ensureLoaded();
        const int i = o->m_entity->propertyIndex(inverse->name());
        if (i < 0) continue;
        const ObjectId previous = idAt(o->m_values, i);
        if (previous == source->m_id) continue;
        if (!previous.isNull())
            if (const RelationshipDescription* back = inverseFor(inverse, o->m_entity))
                addToList(previous, back, o->m_id, false);
        markChanged(o.get());
        o->m_values[size_t(i)] = QVariant::fromValue(source->m_id);
        o->noteChange(i);
    }
    return true;
}

bool ManagedObjectContext::deleteObject(const ManagedObjectPtr& object, Error* error) {
    checkQueue("deleteObject");
    if (!object || object->m_context != this) {
        setError(error, storeError(InvalidValue, QStringLiteral("The object is not in this context.")));
        return false;
    }
    if (object->m_state == ManagedObject::State::Deleted) return true;

    // The object and everything its cascade rules take along.
    std::vector<ManagedObjectPtr> doomed;
    QSet<ObjectId> seen;
    auto targetsOf = [](ManagedObject* o, const RelationshipDescription* r) {
        const int i = o->m_entity->propertyIndex(r->name());
        if (r->isToMany()) return o->listAt(i);
        const ObjectId id = idAt(o->m_values, i);
        return id.isNull() ? QList<ObjectId>() : QList<ObjectId>{id};
    };
    std::vector<ManagedObjectPtr> stack{object};
    while (!stack.empty()) {
        ManagedObjectPtr o = stack.back();
        stack.pop_back();
        if (!o || seen.contains(o->m_id) || o->m_state == ManagedObject::State::Deleted) continue;
        seen.insert(o->m_id);
        o->ensureLoaded();
        doomed.push_back(o);
        for (const RelationshipDescription* r : o->m_entity->relationships())
            if (r->deleteRule() == DeleteRule::Cascade)
                for (const ObjectId& id : targetsOf(o.get(), r)) stack.push_back(objectFor(id));
    }
    for (const ManagedObjectPtr& o : doomed) {
        for (const RelationshipDescription* r : o->m_entity->relationships()) {
            if (r->deleteRule() != DeleteRule::Deny) continue;
            for (const ObjectId& id : targetsOf(o.get(), r)) {
                if (seen.contains(id)) continue;
                setError(error, storeError(InvalidValue, QStringLiteral("The %1 cannot be deleted while its %2 has objects.")
                                                             .arg(o->m_entity->name(), r->name())));
                return false;
            }
        }
    }
    for (const ManagedObjectPtr& o : doomed) {
        for (const RelationshipDescription* r : o->m_entity->relationships()) {
            if (r->deleteRule() != DeleteRule::Nullify) continue;
            const RelationshipDescription* inverse = inverseFor(r, o->m_entity);
            if (!inverse) continue;
            for (const ObjectId& id : targetsOf(o.get(), r)) {
                if (seen.contains(id)) continue;
                if (inverse->isToMany()) {
                    addToList(id, inverse, o->m_id, false);
                    continue;
                }
                ManagedObjectPtr t = objectFor(id);
                if (!t) continue;
                t->ensureLoaded();
                const int i = t->m_entity->propertyIndex(inverse->name());
                if (i < 0 || idAt(t->m_values, i) != o->m_id) continue;
                markChanged(t.get());
                t->m_values[size_t(i)] = QVariant();
                t->noteChange(i);
            }
        }
    }
    for (const ManagedObjectPtr& o : doomed) {
        if (o->m_state == ManagedObject::State::Inserted) {
            m_inserted.remove(o->m_id);
            forgetObject(o.get());
            continue;
        }
        markChanged(o.get());
        m_updated.remove(o->m_id);
        o->m_state = ManagedObject::State::Deleted;
        m_deleted.insert(o->m_id, o);
        notice(o.get(), NoticedDeleted);
    }
    return true;
}

// --- Reading through the chain ---

std::optional<ManagedObjectContext::Snapshot> ManagedObjectContext::snapshotInChain(const ObjectId& id, Error* error) {
    if (ManagedObjectPtr o = registered(id)) {
        if (o->m_state == ManagedObject::State::Deleted) {
            setError(error, notFound(id));
            return std::nullopt;
        }
        if (o->m_state != ManagedObject::State::Unchanged) return snapshotOf(o.get(), false);
    }
    if (m_store) {
        auto row = m_store->readRow(id, error);
        if (!row) return std::nullopt;
        return Snapshot{row->id, row->entity, std::move(row->values), {}, {}};
    }
    std::optional<Snapshot> out;
    m_parent->performAndWait([&] { out = m_parent->snapshotInChain(id, error); });
    return out;
}

std::optional<QList<ObjectId>> ManagedObjectContext::relatedIdsInChain(const ObjectId& source, const RelationshipDescription* rel,
                                                                        Error* error) {
    const ManagedObjectPtr pending = [&] {
        ManagedObjectPtr o = registered(source);
        return o && o->m_state != ManagedObject::State::Unchanged ? o : nullptr;
    }();
    const bool insertedHere = pending && pending->m_state == ManagedObject::State::Inserted;
    const RelationshipDescription* inverse = rel->inverse();
    const bool derived = inverse && !inverse->isToMany();
    if (!derived && pending) {
        const int index = pending->m_entity->propertyIndex(rel->name());
        if (pending->m_lists.contains(index) || insertedHere) return pending->m_lists.value(index);
    }
    std::optional<QList<ObjectId>> base;
    if (insertedHere) base = QList<ObjectId>();
    else if (m_store) base = source.isTemporary() ? QList<ObjectId>() : m_store->relatedIds(source, rel, error);
    else m_parent->performAndWait([&] { base = m_parent->relatedIdsInChain(source, rel, error); });
    if (!base) return std::nullopt;
    QList<ObjectId> ids = std::move(*base);
    ids.removeIf([&](const ObjectId& id) { return m_deleted.contains(id); });
    if (!derived) return ids;
    // Membership follows the members' to-one as this context has it.
    for (const auto* set : {&m_inserted, &m_updated}) {
        for (const ManagedObjectPtr& o : *set) {
            if (!o->m_entity->isKindOf(rel->destination())) continue;
            const int i = o->m_entity->propertyIndex(inverse->name());
            if (i < 0) continue;
            if (idAt(o->m_values, i) == source) {
                if (!ids.contains(o->m_id)) ids << o->m_id;
            } else {
                ids.removeAll(o->m_id);
            }
        }
    }
    return ids;
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithId(const ObjectId& id, Error* error) {
    checkQueue("existingObjectWithId");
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
    }
    auto snapshot = snapshotInChain(id, error);
    if (!snapshot) return nullptr;
    if (ManagedObjectPtr o = registered(id)) {  // a fault: fill it
        o->m_fault = false;
        if (snapshot->values.size() == o->m_values.size()) o->m_values = std::move(snapshot->values);
        o->awakeFromFetch();
        return o;
    }
    ManagedObjectPtr o = makeObject(snapshot->id, snapshot->entity);
    o->m_values = std::move(snapshot->values);
    registerObject(o);
    o->awakeFromFetch();
    return o;
}

ObjectId ManagedObjectContext::objectIdForUri(const QString& uri) const {
    const ObjectId id = ObjectId::fromUri(uri, *m_model);
    if (id.isNull() || id.storeUuid().compare(m_storeUuid, Qt::CaseInsensitive) != 0) return {};
    return id;
}

ManagedObjectPtr ManagedObjectContext::objectForUri(const QString& uri, Error* error) {
    const ObjectId id = objectIdForUri(uri);
    if (id.isNull()) {
        setError(error, storeError(RowNotFound, QStringLiteral("No object of this store has the URI %1.").arg(uri)));
        return nullptr;
    }
    return existingObjectWithId(id, error);
}

// --- Fetching ---

std::optional<ManagedObjectContext::LayerResult> ManagedObjectContext::fetchLayer(const FetchRequest& request, bool pendingBelow,
                                                                                  bool needValues, RelatedPending* related,
                                                                                  Error* error) {
    const EntityDescription* entity = m_model->entity(request.entityName);
    if (!entity) {
        setError(error, storeError(InvalidFetchRequest, QStringLiteral("The fetch names the unknown entity \"%1\".")
                                                            .arg(request.entityName)));
        return std::nullopt;
    }
    const bool mine = hasPendingIn(entity->root());
    if (related) {
        // Changed and deleted objects on a predicate's path; an inserted one can only
        // be reached from objects that changed to point at it.
        for (const auto* set : {&m_updated, &m_deleted})
            for (auto it = set->keyBegin(); it != set->keyEnd(); ++it)
                for (const auto& prefix : related->prefixes)
                    if (it->entity()->root() == prefix.second) related->ids[prefix.second].insert(*it);
    }
    std::optional<LayerResult> result;
    if (m_store) {
        FetchRequest sent = request;
        LayerResult r;
        r.overlaid = pendingBelow || mine || (related && !related->ids.isEmpty());
        if (r.overlaid) {
            // Pending changes decide order and limits later; the store gives every match.
            sent.fetchLimit = 0;
            sent.fetchOffset = 0;
            sent.sortDescriptors.clear();
            sent.resultType = needValues ? FetchResultType::Objects : FetchResultType::ObjectIds;
            sent.includesPropertyValues = true;
        } else if (sent.resultType == FetchResultType::Objects && !needValues) {
            sent.resultType = FetchResultType::ObjectIds;
        }
        auto fetched = m_store->execute(sent, error);
        if (!fetched) return std::nullopt;
        if (fetched->type == FetchResultType::Count) {
            r.count = fetched->count;
            r.counted = true;
        } else if (fetched->type == FetchResultType::ObjectIds) {
            r.rows.reserve(size_t(fetched->objectIds.size()));
            for (const ObjectId& id : std::as_const(fetched->objectIds)) r.rows.push_back(Row{id, id.entity(), {}, false, false});
        } else {
            r.rows.reserve(fetched->objects.size());
            for (StoredRow& s : fetched->objects) r.rows.push_back(Row{s.id, s.entity, std::move(s.values), true, false});
        }
        if (related && !related->ids.isEmpty() && !addRelatedRows(sent, *related, &r, error)) return std::nullopt;
        result = std::move(r);
    } else {
        m_parent->performAndWait([&] { result = m_parent->fetchLayer(request, pendingBelow || mine, needValues, related, error); });
        if (!result) return std::nullopt;
    }
    if (!result->overlaid || !mine) return result;

    // This context's pending changes over what the ancestors gave.
    std::vector<Row>& rows = result->rows;
    QHash<ObjectId, size_t> at;
    at.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) at.insert(rows[i].id, i);
    std::vector<bool> dropped(rows.size(), false);
    for (auto it = m_deleted.keyBegin(); it != m_deleted.keyEnd(); ++it)
        if (auto f = at.constFind(*it); f != at.constEnd()) dropped[*f] = true;
    for (const auto* set : {&m_inserted, &m_updated}) {
        for (const ManagedObjectPtr& o : *set) {
            if (!entityMatches(o->m_entity, entity, request.includesSubentities)) continue;
            Row row{o->m_id, o->m_entity, o->m_values, true, true};
            if (auto f = at.constFind(o->m_id); f != at.constEnd()) {
                rows[*f] = std::move(row);
            } else {
                rows.push_back(std::move(row));
                dropped.push_back(false);
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (dropped[i]) continue;
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
    return result;
}

// The rows whose path to a pending related object passes a predicate's to-one prefix
// (one indexed query per prefix), marked for testing again in memory.
bool ManagedObjectContext::addRelatedRows(const FetchRequest& sent, const RelatedPending& related, LayerResult* result,
                                          Error* error) {
    QHash<ObjectId, size_t> at;
    at.reserve(qsizetype(result->rows.size()));
    for (size_t i = 0; i < result->rows.size(); ++i) at.insert(result->rows[i].id, i);
    for (const auto& [prefix, root] : related.prefixes) {
        const auto ids = related.ids.constFind(root);
        if (ids == related.ids.constEnd() || ids->isEmpty()) continue;
        QVariantList list;
        list.reserve(ids->size());
        for (const ObjectId& id : *ids) list << QVariant::fromValue(id);
        auto predicate = Predicate::parse(QStringLiteral("%K IN %@"), {prefix, list}, error);
        if (!predicate) return false;
        FetchRequest candidates = sent;
        candidates.predicate = *predicate;
        auto fetched = m_store->execute(candidates, error);
        if (!fetched) return false;
        auto take = [&](Row row) {
            if (auto f = at.constFind(row.id); f != at.constEnd()) {
                result->rows[*f].pending = true;
                return;
            }
            at.insert(row.id, result->rows.size());
            result->rows.push_back(std::move(row));
        };
        if (fetched->type == FetchResultType::ObjectIds) {
            for (const ObjectId& id : std::as_const(fetched->objectIds)) take(Row{id, id.entity(), {}, false, true});
        } else {
            for (StoredRow& s : fetched->objects) take(Row{s.id, s.entity, std::move(s.values), true, true});
        }
    }
    return true;
}

std::optional<std::vector<ManagedObjectContext::Match>> ManagedObjectContext::fetchMerged(const FetchRequest& request,
                                                                                         bool wantObjects, Error* error,
                                                                                         qint64* countOnly) {
    const bool sorted = !request.sortDescriptors.isEmpty();
    const bool needValues = (wantObjects && request.includesPropertyValues) || sorted;
    FetchRequest sent = request;
    if (countOnly) sent.resultType = FetchResultType::Count;
    else sent.resultType = wantObjects ? FetchResultType::Objects : FetchResultType::ObjectIds;
    // Objects whose related objects on a predicate's key path have pending changes are
    // tested again here too, as the pending objects are.
    RelatedPending related;
    if (!request.predicate.isNull()) {
        if (const EntityDescription* entity = m_model->entity(request.entityName)) {
            QSet<QString> seen;
            std::function<void(const ExpressionNode*)> expression = [&](const ExpressionNode* e) {
                if (!e) return;
                for (const ExpressionPtr& operand : e->operands) expression(operand.get());
                if (e->kind != ExpressionNode::Kind::KeyPath) return;
                const EntityDescription* at = entity;
                for (qsizetype i = 0; i + 1 < e->keyPath.size(); ++i) {
                    const RelationshipDescription* rel = at->relationship(e->keyPath[i]);
                    if (!rel || rel->isToMany()) break;
                    const QString prefix = e->keyPath.mid(0, i + 1).join(u'.');
                    if (!seen.contains(prefix)) {
                        seen.insert(prefix);
                        related.prefixes.emplace_back(prefix, rel->destination()->root());
                    }
                    at = rel->destination();
                }
            };
            std::function<void(const PredicateNode*)> predicate = [&](const PredicateNode* p) {
                if (!p) return;
                for (const PredicatePtr& child : p->children) predicate(child.get());
                expression(p->left.get());
                expression(p->right.get());
            };
            predicate(request.predicate.node());
        }
    }
    auto layer = fetchLayer(sent, false, needValues, related.prefixes.empty() ? nullptr : &related, error);
    if (!layer) return std::nullopt;
    std::vector<Match> matches;
    if (!layer->overlaid) {
        if (layer->counted) {
            *countOnly = layer->count;
            return matches;
        }
        matches.reserve(layer->rows.size());
        for (Row& row : layer->rows) matches.push_back(Match{row.id, wantObjects ? objectFromRow(row) : nullptr});
        return matches;
    }
    // Merged: test the pending objects again here, then order and limit in memory.
    matches.reserve(layer->rows.size());
    for (Row& row : layer->rows) {
        if (!row.pending && !wantObjects && !sorted) {
            matches.push_back(Match{row.id, nullptr});
            continue;
        }
        ManagedObjectPtr o = objectFromRow(row);
        if (row.pending && !request.predicate.isNull()) {
            auto matched = evaluatePredicate(request.predicate, QVariant::fromValue(ObjectRef(o)), error);
            if (!matched) return std::nullopt;
            if (!*matched) continue;
        }
        matches.push_back(Match{o->m_id, std::move(o)});
    }
    if (sorted) {
        std::vector<std::pair<QVariantList, Match>> keyed;
        keyed.reserve(matches.size());
        for (Match& m : matches) {
            QVariantList keys;
            const QVariant self = QVariant::fromValue(ObjectRef(m.object));
            for (const SortDescriptor& d : request.sortDescriptors) {
                auto v = valueForKeyPath(self, d.keyPath.split(u'.'), error);
                if (!v) return std::nullopt;
                keys << *v;
            }
            keyed.emplace_back(std::move(keys), std::move(m));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            for (int i = 0; i < request.sortDescriptors.size(); ++i) {
                const SortDescriptor& d = request.sortDescriptors[i];
                const int c = compareForSort(a.first[i], b.first[i], d.caseInsensitive);
                if (c) return d.ascending ? c < 0 : c > 0;
            }
            return false;
        });
        matches.clear();
        for (auto& k : keyed) matches.push_back(std::move(k.second));
    }
    const size_t offset = std::min(matches.size(), size_t(request.fetchOffset));
    matches.erase(matches.begin(), matches.begin() + qptrdiff(offset));
    if (request.fetchLimit > 0 && matches.size() > size_t(request.fetchLimit)) matches.resize(size_t(request.fetchLimit));
    if (countOnly) *countOnly = qint64(matches.size());
    return matches;
}

std::optional<QList<ManagedObjectPtr>> ManagedObjectContext::fetchObjects(const FetchRequest& request, Error* error) {
    checkQueue("fetchObjects");
    auto merged = fetchMerged(request, true, error, nullptr);
    if (!merged) return std::nullopt;
    QList<ManagedObjectPtr> objects;
    objects.reserve(qsizetype(merged->size()));
    for (Match& m : *merged) objects << std::move(m.object);
    return objects;
}

std::optional<QList<ObjectId>> ManagedObjectContext::fetchObjectIds(const FetchRequest& request, Error* error) {
    checkQueue("fetchObjectIds");
    auto merged = fetchMerged(request, false, error, nullptr);
    if (!merged) return std::nullopt;
    QList<ObjectId> ids;
    ids.reserve(qsizetype(merged->size()));
    for (const Match& m : *merged) ids << m.id;
    return ids;
}

std::optional<qint64> ManagedObjectContext::count(const FetchRequest& request, Error* error) {
    checkQueue("count");
    qint64 n = 0;
    if (!fetchMerged(request, false, error, &n)) return std::nullopt;
    return n;
}

std::optional<QList<QVariantMap>> ManagedObjectContext::fetchDictionaries(const FetchRequest& request, Error* error) {
    checkQueue("fetchDictionaries");
    FetchRequest sent = request;
    sent.resultType = FetchResultType::Dictionaries;
    std::optional<QList<QVariantMap>> out;
    std::function<void(ManagedObjectContext*)> ask = [&](ManagedObjectContext* c) {
        if (c->m_store) {
            if (auto r = c->m_store->execute(sent, error)) out = r->dictionaries;
            return;
        }
        ManagedObjectContext* parent = c->m_parent.get();
        parent->performAndWait([&] { ask(parent); });
    };
    ask(this);
    return out;
}

// --- Changes ---

bool ManagedObjectContext::hasChanges() const {
    checkQueue("hasChanges");
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

QList<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const { return m_inserted.values(); }
QList<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const { return m_updated.values(); }
QList<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const { return m_deleted.values(); }

std::optional<QList<ObjectId>> ManagedObjectContext::permanentIdsInChain(const QList<ObjectId>& ids, Error* error) {
    ManagedObjectContext* root = this;
    while (root->m_parent) root = root->m_parent.get();
    return root->reserveKeys(ids, error);
}

// Keys are handed out under a lock from any queue, so a child's save does not wait
// for the root to finish writing; only a table's first key asks SQLite, on the
// root's queue (the lock is never held across that hop).
std::optional<QList<ObjectId>> ManagedObjectContext::reserveKeys(const QList<ObjectId>& ids, Error* error) {
    QSet<const EntityDescription*> missing;
    {
        QMutexLocker locker(&m_keyLock);
        for (const ObjectId& id : ids)
            if (!m_nextKey.contains(id.entity()->root())) missing.insert(id.entity()->root());
    }
    if (!missing.isEmpty()) {
        bool ok = true;
        performAndWait([&] {
            for (const EntityDescription* root : std::as_const(missing)) {
                auto max = m_store->maxPrimaryKey(root, error);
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
    QMutexLocker locker(&m_keyLock);
    for (const ObjectId& id : ids) out << ObjectId::permanent(id.entity(), m_nextKey[id.entity()->root()]++, m_storeUuid);
    return out;
}

void ManagedObjectContext::remapIds(const QHash<ObjectId, ObjectId>& map) {
    if (map.isEmpty()) return;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        ManagedObjectPtr o = registered(it.key());
        if (!o) continue;
        m_registry.remove(it.key());
        o->m_id = it.value();
        m_registry.insert(it.value(), o);
        for (auto* set : {&m_inserted, &m_updated, &m_deleted})
            if (set->remove(it.key())) set->insert(it.value(), o);
    }
    // References to the new objects: a to-one naming one is a change, so only pending
    // objects hold them in values; any live object may list them.
    const QMetaType idType = QMetaType::fromType<ObjectId>();
    for (const auto* set : {&m_inserted, &m_updated, &m_deleted}) {
        for (const ManagedObjectPtr& o : *set) {
            // Relationships follow the attributes: only they can hold ids.
            for (size_t i = o->m_entity->attributes().size(); i < o->m_values.size(); ++i) {
                QVariant& v = o->m_values[i];
                if (v.metaType() != idType) continue;
                const auto f = map.constFind(*static_cast<const ObjectId*>(v.constData()));
                if (f != map.constEnd()) v = QVariant::fromValue(*f);
            }
        }
    }
    purgeRegistry();
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        ManagedObjectPtr o = it->lock();
        if (!o || o->m_lists.isEmpty()) continue;
        for (QList<ObjectId>& list : o->m_lists)
            for (ObjectId& id : list)
                if (const auto f = map.constFind(id); f != map.constEnd()) id = *f;
    }
}

bool ManagedObjectContext::obtainPermanentIds(const QList<ManagedObjectPtr>& objects, Error* error) {
    checkQueue("obtainPermanentIds");
    QList<ObjectId> temporary;
    for (const ManagedObjectPtr& o : objects)
        if (o && o->m_context == this && o->m_id.isTemporary()) temporary << o->m_id;
    if (temporary.isEmpty()) return true;
    auto permanent = permanentIdsInChain(temporary, error);
    if (!permanent) return false;
    QHash<ObjectId, ObjectId> map;
    for (int i = 0; i < temporary.size(); ++i) map.insert(temporary[i], (*permanent)[i]);
    remapIds(map);
    return true;
}

void ManagedObjectContext::clearPending() {
    for (auto* set : {&m_inserted, &m_updated}) {
        for (const ManagedObjectPtr& o : *set) {
            o->m_state = ManagedObject::State::Unchanged;
            o->m_changed.clear();
            o->m_originalValues.reset();
            o->m_originalLists.clear();
        }
    }
    for (const ManagedObjectPtr& o : std::as_const(m_deleted)) forgetObject(o.get());
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

bool ManagedObjectContext::applyChanges(ChangeSet&& changes, Error*) {
    for (Snapshot& s : changes.inserted) {
        ManagedObjectPtr o = registered(s.id);
        if (!o) {
            o = makeObject(s.id, s.entity);
            registerObject(o);
        }
        o->m_fault = false;
        o->m_values = std::move(s.values);
        o->m_lists = std::move(s.lists);
        o->m_state = ManagedObject::State::Inserted;
        m_inserted.insert(s.id, o);
        notice(o.get(), NoticedInserted);
    }
    for (const Snapshot& s : changes.updated) {
        ManagedObjectPtr o = objectFor(s.id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        markChanged(o.get());
        for (int index : s.changed) {
            if (s.lists.contains(index)) o->m_lists.insert(index, s.lists.value(index));
            else if (size_t(index) < s.values.size()) o->m_values[size_t(index)] = s.values[size_t(index)];
            o->noteChange(index);
        }
    }
    for (const ObjectId& id : changes.deleted) {
        ManagedObjectPtr o = objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        if (o->m_state == ManagedObject::State::Inserted) {
            m_inserted.remove(id);
            forgetObject(o.get());
            continue;
        }
        markChanged(o.get());
        m_updated.remove(id);
        o->m_state = ManagedObject::State::Deleted;
        m_deleted.insert(id, o);
        notice(o.get(), NoticedDeleted);
    }
    // Lists read before may have changed with the members' to-ones: read them again.
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
        if (ManagedObjectPtr o = it->lock(); o && o->m_state == ManagedObject::State::Unchanged) o->m_lists.clear();
    // Whoever watches this context (the document watches the root) hears of the
    // child's changes now, before the child's save returns.
    processPendingChanges();
    return true;
}

bool ManagedObjectContext::writeToStore(Error* error) {
    const Schema& schema = m_store->schema();
    std::vector<ManagedObjectPtr> inserted(m_inserted.begin(), m_inserted.end());
    // In key order, so the table grows at its end.
    std::sort(inserted.begin(), inserted.end(),
              [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) { return a->m_id.primaryKey() < b->m_id.primaryKey(); });
    auto writeLists = [&](ManagedObject* o, bool changedOnly) -> bool {
        for (auto it = o->m_lists.constBegin(); it != o->m_lists.constEnd(); ++it) {
            if (changedOnly && std::find(o->m_changed.begin(), o->m_changed.end(), it.key()) == o->m_changed.end()) continue;
            const auto* rel = static_cast<const RelationshipDescription*>(o->m_entity->properties()[size_t(it.key())]);
            const RelationshipMapping& m = schema.mapping(rel);
            if (m.storage != RelationshipStorage::JoinTable || !m.owning) continue;
            if (!changedOnly && it->isEmpty()) continue;
            if (!m_store->setRelatedIds(o->m_id, rel, *it, error)) return false;
        }
        return true;
    };
    if (!m_store->beginTransaction(error)) return false;
    auto written = [&]() -> bool {
        for (const ManagedObjectPtr& o : inserted) {
            if (m_store->insertRow(o->m_entity, o->m_values, error, o->m_id.primaryKey()).isNull()) return false;
            if (!writeLists(o.get(), false)) return false;
        }
        for (const ManagedObjectPtr& o : std::as_const(m_updated)) {
            std::vector<int> columns;
            for (int index : o->m_changed) {
                const PropertyDescription* p = o->m_entity->properties()[size_t(index)];
                if (!p->isRelationship() || !static_cast<const RelationshipDescription*>(p)->isToMany()) columns.push_back(index);
            }
            if (!columns.empty() && !m_store->updateRow(o->m_id, o->m_values, columns, error, o->m_entity)) return false;
            if (!writeLists(o.get(), true)) return false;
        }
        for (const ManagedObjectPtr& o : std::as_const(m_deleted))
            if (!m_store->deleteRow(o->m_id, error)) return false;
        return m_store->commitTransaction(error);
    };
    if (!written()) {
        m_store->rollbackTransaction();
        return false;
    }
    constexpr qsizetype kKeptAfterSave = 10000;
    std::vector<ManagedObjectPtr> updated;
    if (m_updated.size() <= kKeptAfterSave) updated.assign(m_updated.cbegin(), m_updated.cend());
    clearPending();
    m_lastSaveUpdated = std::move(updated);
    return true;
}

bool ManagedObjectContext::save(Error* error) {
    checkQueue("save");
    processPendingChanges();
    if (m_inserted.isEmpty() && m_updated.isEmpty() && m_deleted.isEmpty()) return true;
    // Inserted objects take permanent ids before they leave this context, so every
    // context names them alike from now on.
    QList<ManagedObjectPtr> fresh;
    for (const ManagedObjectPtr& o : std::as_const(m_inserted))
        if (o->m_id.isTemporary()) fresh << o;
    // Keys in the order the objects were made, so rows lie as they were inserted.
    std::sort(fresh.begin(), fresh.end(), [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return a->m_id.temporaryNumber() < b->m_id.temporaryNumber();
    });
    if (!obtainPermanentIds(fresh, error)) return false;

    auto saved = std::make_shared<ContextDidSave>();
    saved->storeUuid = m_storeUuid;
    saved->inserted.reserve(size_t(m_inserted.size()));
    saved->updated.reserve(size_t(m_updated.size()));
    for (auto it = m_deleted.keyBegin(); it != m_deleted.keyEnd(); ++it) saved->deleted << *it;
    auto announce = [&] {
        NotificationCenter::defaultCenter().post(DidSaveNotification, this,
                                                 QVariant::fromValue(std::shared_ptr<const ContextDidSave>(std::move(saved))));
    };
    if (m_store) {
        // The saved values travel only when someone listens (a bulk import's root
        // saves usually have no listener).
        if (NotificationCenter::defaultCenter().hasObservers(DidSaveNotification, this)) {
            for (const ManagedObjectPtr& o : std::as_const(m_inserted))
                saved->inserted.push_back(SavedObject{o->m_id, o->m_entity, o->m_values, {}});
            for (const ManagedObjectPtr& o : std::as_const(m_updated))
                saved->updated.push_back(SavedObject{o->m_id, o->m_entity, o->m_values, o->m_changed});
        }
        if (!writeToStore(error)) return false;
        announce();
        return true;
    }

    ChangeSet changes;
    changes.inserted.reserve(size_t(m_inserted.size()));
    const bool heard = NotificationCenter::defaultCenter().hasObservers(DidSaveNotification, this);
    for (const ManagedObjectPtr& o : std::as_const(m_inserted)) {
        changes.inserted.push_back(snapshotOf(o.get(), false));
        if (heard) saved->inserted.push_back(SavedObject{o->m_id, o->m_entity, changes.inserted.back().values, {}});
    }
    for (const ManagedObjectPtr& o : std::as_const(m_updated)) {
        changes.updated.push_back(snapshotOf(o.get(), true));
        if (heard) saved->updated.push_back(SavedObject{o->m_id, o->m_entity, changes.updated.back().values, o->m_changed});
    }
    changes.deleted = saved->deleted;
    if (m_pushesWithoutWaiting) {
        // Applying cannot fail; the queue's order keeps every later access behind it.
        auto queued = std::make_shared<ChangeSet>(std::move(changes));
        m_parent->perform([parent = m_parent, queued] { parent->applyChanges(std::move(*queued), nullptr); });
        clearPending();
        announce();
        return true;
    }
    bool ok = false;
    m_parent->performAndWait([&] { ok = m_parent->applyChanges(std::move(changes), error); });
    if (!ok) return false;
    clearPending();
    announce();
    return true;
}

void ManagedObjectContext::rollback() {
    checkQueue("rollback");
    for (const ManagedObjectPtr& o : std::as_const(m_inserted)) forgetObject(o.get());
    for (const auto* set : {&m_updated, &m_deleted}) {
        for (const ManagedObjectPtr& o : *set) {
            o->m_changed.clear();
            o->m_state = ManagedObject::State::Unchanged;
            if (o->m_originalValues) assignValues(o.get(), *o->m_originalValues);
            o->m_lists = std::move(o->m_originalLists);
            o->m_originalValues.reset();
            o->m_originalLists.clear();
            o->awakeFromRefresh();
            notice(o.get(), NoticedRefreshed);
        }
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
        if (ManagedObjectPtr o = it->lock()) o->m_lists.clear();
}

void ManagedObjectContext::reset() {
    checkQueue("reset");
    // Changes not yet announced go with the objects.
    for (const ManagedObjectPtr& o : m_noticed) o->m_noticed = 0;
    m_noticed.clear();
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        if (ManagedObjectPtr o = it->lock()) {
            o->willTurnIntoFault();
            o->m_context = nullptr;
            o->m_state = ManagedObject::State::Unchanged;
            o->m_changed.clear();
        }
    }
    m_registry.clear();
    m_registrySizeAtPurge = 0;
    m_lastSaveUpdated.clear();
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

// --- Announcements, merging, refreshing ---

void ManagedObjectContext::notice(ManagedObject* object, quint8 kind) {
    if (!object->m_noticed) m_noticed.push_back(object->shared_from_this());
    object->m_noticed |= kind;
    if (m_noticeScheduled) return;
    m_noticeScheduled = true;
    // Once per turn of the queue, so a burst of changes is announced together.
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    queue().async([weak] {
        if (auto context = weak.lock()) context->processPendingChanges();
    });
}

void ManagedObjectContext::processPendingChanges() {
    checkQueue("processPendingChanges");
    m_noticeScheduled = false;
    if (m_noticed.empty()) return;
    if (!NotificationCenter::defaultCenter().hasObservers(ObjectsDidChangeNotification, this)) {
        for (const ManagedObjectPtr& o : m_noticed) o->m_noticed = 0;
        m_noticed.clear();
        return;
    }
    auto changes = std::make_shared<ObjectsDidChange>();
    const std::vector<ManagedObjectPtr> noticed = std::move(m_noticed);
    m_noticed.clear();
    for (const ManagedObjectPtr& o : noticed) {
        const quint8 bits = std::exchange(o->m_noticed, quint8(0));
        const bool here = o->m_context == this;
        if (bits & NoticedInserted) {
            // Inserted and then deleted or rolled back before anyone heard: nothing.
            if (here && o->m_state != ManagedObject::State::Deleted) changes->inserted << o;
            continue;
        }
        if (bits & NoticedDeleted) {
            // Deleted here, or taken out by a merged deletion.
            if (!here || o->m_state == ManagedObject::State::Deleted) {
                changes->deleted << o;
                continue;
            }
        }
        if (!here) continue;
        if ((bits & NoticedUpdated) && o->m_state == ManagedObject::State::Updated) changes->updated << o;
        if (bits & NoticedRefreshed) changes->refreshed << o;
    }
    if (changes->isEmpty()) return;
    NotificationCenter::defaultCenter().post(ObjectsDidChangeNotification, this,
                                             QVariant::fromValue(std::shared_ptr<const ObjectsDidChange>(std::move(changes))));
}

void ManagedObjectContext::assignValues(ManagedObject* object, const RowValues& values) {
    if (values.size() != object->m_values.size()) return;
    const auto& properties = object->m_entity->properties();
    const QMetaType idType = QMetaType::fromType<ObjectId>();
    std::vector<int> changed;
    for (size_t i = 0; i < properties.size(); ++i) {
        const PropertyDescription* p = properties[i];
        if (p->isRelationship() && static_cast<const RelationshipDescription*>(p)->isToMany()) continue;
        if (std::find(object->m_changed.begin(), object->m_changed.end(), int(i)) != object->m_changed.end()) continue;
        const QVariant& a = object->m_values[i];
        const QVariant& b = values[i];
        bool same = a.isValid() == b.isValid();
        if (same && a.isValid()) {
            same = a.metaType() == b.metaType() &&
                   (a.metaType() == idType ? a.value<ObjectId>() == b.value<ObjectId>() : valuesEqual(a, b));
        }
        if (!same) changed.push_back(int(i));
    }
    if (changed.empty()) return;
    for (int i : changed) object->willChangeValueForKey(properties[size_t(i)]->name());
    for (int i : changed) object->m_values[size_t(i)] = values[size_t(i)];
    for (int i : changed) object->didChangeValueForKey(properties[size_t(i)]->name());
}

std::optional<ManagedObjectContext::Snapshot> ManagedObjectContext::parentSnapshot(const ObjectId& id, Error* error) {
    if (m_store) {
        auto row = m_store->readRow(id, error);
        if (!row) return std::nullopt;
        return Snapshot{row->id, row->entity, std::move(row->values), {}, {}};
    }
    std::optional<Snapshot> out;
    m_parent->performAndWait([&] { out = m_parent->snapshotInChain(id, error); });
    return out;
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification& notification) {
    checkQueue("mergeChangesFromContextDidSaveNotification");
    const auto saved = didSaveOf(notification);
    if (!saved || notification.sender == this || saved->storeUuid.compare(m_storeUuid, Qt::CaseInsensitive) != 0) return;
    for (const SavedObject& s : saved->updated) {
        ManagedObjectPtr o = registered(s.id);
        // A fault reads the saved values when it is first used.
        if (!o || o->m_fault || o->m_state == ManagedObject::State::Inserted) continue;
        if (s.values.size() != o->m_values.size()) continue;
        RowValues values = o->m_values;
        for (int i : s.changed) {
            values[size_t(i)] = s.values[size_t(i)];
            // Unsaved changes here stay; the values they would roll back to are the saved ones.
            if (o->m_originalValues) (*o->m_originalValues)[size_t(i)] = s.values[size_t(i)];
        }
        assignValues(o.get(), values);
        o->awakeFromRefresh();
        notice(o.get(), NoticedRefreshed);
    }
    QSet<ObjectId> gone;
    for (const ObjectId& id : saved->deleted) {
        gone.insert(id);
        ManagedObjectPtr o = registered(id);
        if (!o) continue;
        m_inserted.remove(id);
        m_updated.remove(id);
        m_deleted.remove(id);
        notice(o.get(), NoticedDeleted);
        forgetObject(o.get());
    }
    for (const SavedObject& s : saved->inserted) {
        if (registered(s.id)) continue;
        ManagedObjectPtr o = makeObject(s.id, s.entity);
        if (s.values.size() == o->m_values.size()) o->m_values = s.values;
        else o->m_fault = true;
        registerObject(o);
        if (!o->m_fault) o->awakeFromFetch();
        notice(o.get(), NoticedInserted);
    }
    // To-many lists follow their members' to-ones: read them again; pending lists lose
    // the deleted members.
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        ManagedObjectPtr o = it->lock();
        if (!o || o->m_lists.isEmpty()) continue;
        if (o->m_state == ManagedObject::State::Unchanged) {
            o->m_lists.clear();
            continue;
        }
        if (!gone.isEmpty())
            for (QList<ObjectId>& list : o->m_lists) list.removeIf([&](const ObjectId& id) { return gone.contains(id); });
    }
    processPendingChanges();
}

NotificationCenter::Token ManagedObjectContext::mergeSavesOf(const std::shared_ptr<ManagedObjectContext>& other) {
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    return NotificationCenter::defaultCenter().addObserver(DidSaveNotification, other.get(), [weak](const Notification& n) {
        // Runs on the saving context's queue: only the weak pointer goes across.
        if (auto self = weak.lock()) {
            self->perform([weak, n] {
                if (auto context = weak.lock()) context->mergeChangesFromContextDidSaveNotification(n);
            });
        }
    });
}

void ManagedObjectContext::refreshObject(const ManagedObjectPtr& object, bool mergeChanges) {
    checkQueue("refreshObject");
    if (!object || object->m_context != this || object->m_state == ManagedObject::State::Inserted) return;
    ManagedObject* o = object.get();
    if (!mergeChanges && o->m_state != ManagedObject::State::Unchanged) {
        m_updated.remove(o->m_id);
        m_deleted.remove(o->m_id);
        o->m_state = ManagedObject::State::Unchanged;
        o->m_changed.clear();
        o->m_originalValues.reset();
        o->m_originalLists.clear();
    }
    if (o->m_state == ManagedObject::State::Unchanged && !o->hasKeyObservers()) {
        // Nobody needs the values now: the object reads them again when used.
        if (!o->m_fault) {
            o->willTurnIntoFault();
            o->m_fault = true;
            std::fill(o->m_values.begin(), o->m_values.end(), QVariant());
        }
        o->m_lists.clear();
        notice(o, NoticedRefreshed);
        return;
    }
    if (!mergeChanges) o->willTurnIntoFault();
    Error error;
    auto snapshot = parentSnapshot(o->m_id, &error);
    if (!snapshot) {
        qWarning("The object %s could not be refreshed: %s", qPrintable(o->m_id.debugString()),
                 qPrintable(error.localizedDescription()));
        return;
    }
    if (o->m_fault) {
        o->m_fault = false;
        if (snapshot->values.size() == o->m_values.size()) o->m_values = snapshot->values;
    } else {
        assignValues(o, snapshot->values);
    }
    if (o->m_originalValues) o->m_originalValues = std::move(snapshot->values);
    o->m_lists.removeIf([&](const auto& it) {
        return std::find(o->m_changed.begin(), o->m_changed.end(), it.key()) == o->m_changed.end();
    });
    o->awakeFromRefresh();
    notice(o, NoticedRefreshed);
}

void ManagedObjectContext::refreshAllObjects() {
    checkQueue("refreshAllObjects");
    std::vector<ManagedObjectPtr> live;
    live.reserve(size_t(m_registry.size()));
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
        if (ManagedObjectPtr o = it->lock()) live.push_back(std::move(o));
    for (const ManagedObjectPtr& o : live) refreshObject(o, true);
}

}  // namespace platform::store
