/*
 * Public calls on a context land here, and where the work is bigger than a few lines it goes on to
 * one of the parts behind `d`: pending changes, relationships, fetches, merging and, on the root
 * alone, the writer that owns the store. Contexts form a tree in which a child holds its parent
 * strongly and works through the parent's parts. A save moves pending changes one level up, or
 * from the root into the store, and then posts didSave. Shared across contexts are only the
 * confinement counter and its fatal switch; the rest is bound to the context's own queue.
 */
#include "platform/store/managed_object_context.h"

#include "platform/store/context/context_parts.h"
#include "platform/store/store_error.h"
#include "platform/store/value_codec.h"

#include <algorithm>

namespace platform::store {

namespace {

// Atomic because a violation is by nature raised from some other thread, and contexts on different
// queues share this one count.
std::atomic<qint64> s_violations{0};
#ifdef TARVEK_STORE_CONFINEMENT_CHECKS
std::atomic<bool> s_violationsFatal{true};
#else
std::atomic<bool> s_violationsFatal{false};
#endif

}  // namespace

// --- Making, queues, confinement ---

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, std::shared_ptr<ManagedObjectContext> parent,
                                           std::shared_ptr<const ManagedObjectModel> model, QString storeUuid)
    : m_type(type), m_parent(std::move(parent)), m_model(std::move(model)), m_storeUuid(std::move(storeUuid)) {
    // A main-queue context leaves m_queue null, and queue() then falls back to the main queue. The
    // label only tells a root's queue from a child's.
    if (type == ConcurrencyType::PrivateQueue)
        m_queue = std::make_unique<DispatchQueue>(m_parent ? QStringLiteral("store.context") : QStringLiteral("store.root"));
    // Built last, since the parts are handed *this and find the model, uuid and queue already set.
    // The parent's parts are passed as a bare pointer; m_parent keeps them alive for as long as
    // this context exists.
    d = std::make_unique<internal::ContextParts>(*this, m_parent ? m_parent->d.get() : nullptr);
}

// The store's model and uuid are read while the context is constructed, before the store itself
// moves into the writer; the other way round they would be read through an empty pointer. Only
// this function sets a writer, so having one marks the root everywhere below. Null for a null
// store.
std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeRoot(std::unique_ptr<SqliteStore> store) {
    if (!store) return nullptr;
    std::shared_ptr<ManagedObjectContext> root(
        new ManagedObjectContext(ConcurrencyType::PrivateQueue, nullptr, store->modelPointer(), store->storeUuid()));
    root->d->writer = std::make_unique<internal::RootWriter>(*root->d, std::move(store));
    return root;
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeChild(const std::shared_ptr<ManagedObjectContext>& parent,
                                                                      ConcurrencyType type) {
    if (!parent) return nullptr;
    // The child shares the parent's model and store uuid, so entity pointers and ids mean the same
    // in the whole tree. Plain new is used because std::make_shared cannot reach the private
    // constructor.
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, parent, parent->m_model, parent->m_storeUuid));
}

ManagedObjectContext::~ManagedObjectContext() {
    // Objects still held elsewhere outlive the context without it.
    d->pending.forEachLive([](const ManagedObjectPtr& object) { object->m_context = nullptr; });
    // The store is taken out before the parts go, so that it can outlive them. When the last owner
    // lets go off the queue, this local closes the store at the end of the body, and m_queue is
    // destroyed after it with the other members.
    std::unique_ptr<SqliteStore> store = d->writer ? d->writer->takeStore() : nullptr;
    d.reset();
    if (m_queue && m_queue->isCurrent()) {
        // The last owner let go inside one of our own blocks: the queue (and the store,
        // used on it) are stopped from elsewhere once that block has returned.
        std::shared_ptr<DispatchQueue> queue(std::move(m_queue));
        std::shared_ptr<SqliteStore> closing(std::move(store));
        DispatchQueue::global().async([queue, closing]() mutable {
            // The queue is let go before the store that its blocks work on.
            queue.reset();
            closing.reset();
        });
    }
}

namespace {
// One per thread: its address tells the thread cheaply.
thread_local const char t_threadMark = 0;
}  // namespace

// The quick path compares one address; only a thread not yet seen pays for isCurrent(). Off the
// queue the call is counted first, then either ends the process or is logged. After a logged
// warning this returns normally, so the caller goes on with its work.
void ManagedObjectContext::checkQueue(const char* what) const {
    // The queue's thread stays the same for the context's life: once seen, this
    // thread's mark tells it (objects ask for every value they read or set).
    if (m_queueThreadMark.load(std::memory_order_relaxed) == &t_threadMark) return;
    if (queue().isCurrent()) {
        // Relaxed order is enough: the mark is only compared as an address, and no other data is
        // read on the strength of it.
        m_queueThreadMark.store(&t_threadMark, std::memory_order_relaxed);
        return;
    }
    ++s_violations;
    if (s_violationsFatal.load(std::memory_order_relaxed))
        qFatal("ManagedObjectContext: %s called off the context's queue", what);
    qWarning("ManagedObjectContext: %s called off the context's queue", what);
}

qint64 ManagedObjectContext::confinementViolations() { return s_violations.load(); }

void ManagedObjectContext::setConfinementViolationsFatal(bool fatal) { s_violationsFatal.store(fatal); }

bool ManagedObjectContext::confinementViolationsFatal() { return s_violationsFatal.load(); }

// The block is given no reference to the context. One that needs the context must capture a shared
// or weak pointer itself, as mergeSavesOf does.
void ManagedObjectContext::perform(std::function<void()> block) { queue().async(std::move(block)); }

void ManagedObjectContext::performAndWait(const std::function<void()>& block) { queue().sync(block); }

int ManagedObjectContext::registeredObjectCount() {
    checkQueue("registeredObjectCount");
    return d->pending.liveCount();
}

// --- What objects ask ---

void ManagedObjectContext::fillFault(ManagedObject* object) { d->pending.fillFault(object); }

std::optional<QList<ObjectId>> ManagedObjectContext::relatedIdsInChain(const ObjectId& source, const RelationshipDescription* rel,
                                                                       Error* error) {
    return d->relationships.relatedIdsInChain(source, rel, error);
}

ManagedObjectPtr ManagedObjectContext::objectFor(const ObjectId& id) { return d->pending.objectFor(id); }

void ManagedObjectContext::markChanged(ManagedObject* object) { d->pending.markChanged(object); }

bool ManagedObjectContext::setToOne(ManagedObject* source, const RelationshipDescription* rel, const ObjectId& target,
                                    Error* error) {
    return d->relationships.setToOne(source, rel, target, error);
}

bool ManagedObjectContext::setToMany(ManagedObject* source, const RelationshipDescription* rel, const QList<ObjectId>& targets,
                                     Error* error) {
    return d->relationships.setToMany(source, rel, targets, error);
}

// --- Inserting, deleting ---

ManagedObjectPtr ManagedObjectContext::insertNewObject(const QString& entityName, Error* error) {
    checkQueue("insertNewObject");
    const EntityDescription* entity = m_model->entity(entityName);
    if (!entity || entity->isAbstract()) {
        setError(error, storeError(InvalidValue, QStringLiteral("Objects of the entity \"%1\" cannot be made.").arg(entityName)));
        return nullptr;
    }
    // A temporary id costs no trip to the store; the permanent one comes with save() or
    // obtainPermanentIds().
    ManagedObjectPtr object = d->pending.makeObject(ObjectId::temporary(entity, m_storeUuid), entity);
    // Defaults go in first, then the object becomes a pending insert, and awakeFromInsert runs
    // last. The entity class's hook therefore sees filled values and an object the context already
    // tracks.
    object->m_values = defaultRowValues(entity);
    d->pending.insert(object);
    object->awakeFromInsert();
    return object;
}

// Relies on properties() listing the attributes before the relationships, so that index i means
// the same in both lists. With 3 attributes and 2 relationships the result has 5 slots: 0 to 2
// hold defaults, 3 and 4 stay empty. A null entity gives an empty vector.
RowValues ManagedObjectContext::defaultRowValues(const EntityDescription* entity) {
    RowValues values;
    if (!entity) return values;
    const auto& properties = entity->properties();
    values.resize(properties.size());
    for (size_t i = 0; i < entity->attributes().size(); ++i)
        values[i] = static_cast<const AttributeDescription*>(properties[i])->defaultValue();
    return values;
}

RowValues ManagedObjectContext::rowValuesToFill() {
    checkQueue("rowValuesToFill");
    return d->pending.spareRowVector();
}

// Every step that can refuse the row (entity, count, attribute kinds, relationships, key) comes
// before the first one that changes this context, so a null id means no list and no pending row
// was touched. Keep new checks above rowInserted.
ObjectId ManagedObjectContext::insertRow(const EntityDescription* entity, RowValues values, Error* error) {
    checkQueue("insertRow");
    // The entity is compared by address, not just by name: a description of the same name from
    // another model instance is refused.
    if (!entity || entity->isAbstract() || m_model->entity(entity->name()) != entity) {
        setError(
            error,
            storeError(InvalidValue,
                       QStringLiteral("Objects of the entity \"%1\" cannot be made.").arg(entity ? entity->name() : QString())));
        return ObjectId();
    }
    const auto& properties = entity->properties();
    // The loop below indexes values by property position, so the sizes must match exactly: an
    // entity of 5 properties refuses 4 values as well as 6.
    if (values.size() != properties.size()) {
        setError(error, storeError(InvalidValue, QStringLiteral("The values do not fit the entity %1.").arg(entity->name())));
        return ObjectId();
    }
    // Covers the attribute slots only; the relationship slots after them are left to
    // checkRowRelationships. A value already of the right kind stays untouched, another is
    // replaced by its converted form, and one that cannot be converted refuses the whole row.
    for (size_t i = 0; i < entity->attributes().size(); ++i) {
        const auto* attribute = static_cast<const AttributeDescription*>(properties[i]);
        if (isAttributeValue(attribute->type(), values[i])) continue;
        auto value = attributeValue(attribute->type(), values[i]);
        if (!value) {
            setError(
                error,
                storeError(InvalidValue,
                           QStringLiteral("The value for %1.%2 is of the wrong kind.").arg(entity->name(), attribute->name())));
            return ObjectId();
        }
        values[i] = std::move(*value);
    }
    if (!d->relationships.checkRowRelationships(entity, values, error)) return ObjectId();
    // Its key now: a save then has no ids to swap in the thousands of rows and the
    // lists that name them.
    const ObjectId id = d->root().writer->reserveKey(entity, error);
    if (id.isNull()) return ObjectId();
    // Must come before the next line, which moves the values away.
    d->relationships.rowInserted(id, values);
    d->pending.insertRow(internal::Snapshot{id, entity, std::move(values), {}, {}, true});
    // Looking the row up as an object would give up the saving this path exists for, so it is done
    // only when someone listens for changes.
    if (NotificationCenter::defaultCenter().hasObservers(ObjectsDidChangeNotification, this))
        if (const ManagedObjectPtr object = d->pending.registered(id))
            d->merger.notice(object.get(), internal::ChangeMerger::NoticedInserted);
    return id;
}

bool ManagedObjectContext::deleteObject(const ManagedObjectPtr& object, Error* error) {
    checkQueue("deleteObject");
    return d->relationships.deleteObject(object, error);
}

// --- Objects by id ---

ManagedObjectPtr ManagedObjectContext::existingObjectWithId(const ObjectId& id, Error* error) {
    checkQueue("existingObjectWithId");
    return d->pending.existingObjectWithId(id, error);
}

// Needs no queue check: it reads only the model and the uuid, which stay as they were set at
// construction. Uuids are compared without regard to case, so a URI written in the other case
// still matches. A valid id does not mean that the object exists.
ObjectId ManagedObjectContext::objectIdForUri(const QString& uri) const {
    const ObjectId id = ObjectId::fromUri(uri, *m_model);
    if (id.isNull() || id.storeUuid().compare(m_storeUuid, Qt::CaseInsensitive) != 0) return {};
    return id;
}

// Fails in two places: here when the URI gives no id for this store, and in existingObjectWithId
// when the id is good but has no object.
ManagedObjectPtr ManagedObjectContext::objectForUri(const QString& uri, Error* error) {
    const ObjectId id = objectIdForUri(uri);
    if (id.isNull()) {
        setError(error, storeError(RowNotFound, QStringLiteral("No object of this store has the URI %1.").arg(uri)));
        return nullptr;
    }
    return existingObjectWithId(id, error);
}

// --- Fetching ---

std::optional<QList<ManagedObjectPtr>> ManagedObjectContext::fetchObjects(const FetchRequest& request, Error* error) {
    checkQueue("fetchObjects");
    return d->fetch.fetchObjects(request, error);
}

std::optional<QList<ObjectId>> ManagedObjectContext::fetchObjectIds(const FetchRequest& request, Error* error) {
    checkQueue("fetchObjectIds");
    return d->fetch.fetchObjectIds(request, error);
}

std::optional<qint64> ManagedObjectContext::count(const FetchRequest& request, Error* error) {
    checkQueue("count");
    return d->fetch.count(request, error);
}

std::optional<QList<QVariantMap>> ManagedObjectContext::fetchDictionaries(const FetchRequest& request, Error* error) {
    checkQueue("fetchDictionaries");
    return d->fetch.fetchDictionaries(request, error);
}

// --- Changes ---

bool ManagedObjectContext::hasChanges() const {
    checkQueue("hasChanges");
    return d->pending.hasChanges();
}

// These three return new lists, so a caller may change or delete objects while walking one without
// disturbing the pending sets.
QList<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const { return d->pending.inserted().values(); }
QList<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const { return d->pending.updated().values(); }
QList<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const { return d->pending.deleted().values(); }

bool ManagedObjectContext::obtainPermanentIds(const QList<ManagedObjectPtr>& objects, Error* error) {
    checkQueue("obtainPermanentIds");
    return internal::RootWriter::obtainPermanentIds(*d, objects, error);
}

bool ManagedObjectContext::save(Error* error) {
    checkQueue("save");
    // Observers hear of the changes before they hear of the save. They may also change objects
    // while being told, which is why hasChanges() is asked only afterwards.
    processPendingChanges();
    internal::PendingChanges& pending = d->pending;
    if (!pending.hasChanges()) return true;
    // Inserted objects take permanent ids before they leave this context, so every
    // context names them alike from now on (rows have theirs from their insert).
    QList<ManagedObjectPtr> fresh;
    // Objects that already went through obtainPermanentIds keep the id they have.
    for (const ManagedObjectPtr& o : pending.insertedObjectsMade())
        if (o->m_id.isTemporary()) fresh << o;
    // Keys in the order the objects were made, so their rows lie in that order.
    std::sort(fresh.begin(), fresh.end(), [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        // Objects with temporary numbers 7, 3 and 5 are handed over as 3, 5, 7.
        return a->m_id.temporaryNumber() < b->m_id.temporaryNumber();
    });
    // Leaves before anything was written or pushed, so the changes are still pending and save()
    // can be called again.
    if (!internal::RootWriter::obtainPermanentIds(*d, fresh, error)) return false;
    fresh.clear();  // objects nobody else holds go once saved

    auto saved = std::make_shared<ContextDidSave>();
    saved->storeUuid = m_storeUuid;
    // Objects and rows are both inserts: 40 objects made and 1000 rows pushed reserve 1040 places.
    saved->inserted.reserve(size_t(pending.insertedObjectsMade().size()) + pending.pushedRows().size());
    saved->updated.reserve(size_t(pending.updated().size()));
    // The deleted ids are gathered here, while the pending set still holds them. Inserted and
    // updated values are filled in later, by writeToStore or changeSet, and only when `heard`
    // gives them somewhere to go.
    for (auto it = pending.deleted().keyBegin(); it != pending.deleted().keyEnd(); ++it) saved->deleted << *it;
    // Moves `saved` away, so it may run once per save and only after the last use of saved.get().
    auto announce = [&] {
        NotificationCenter::defaultCenter().post(DidSaveNotification, this,
                                                 QVariant::fromValue(std::shared_ptr<const ContextDidSave>(std::move(saved))));
    };
    // Asked before the work starts, because the values are collected while writing or building the
    // change set and not afterwards.
    const bool heard = NotificationCenter::defaultCenter().hasObservers(DidSaveNotification, this);
    if (d->writer) {
        // The saved values travel only when someone listens (a bulk import's root
        // saves usually have no listener).
        if (!d->writer->writeToStore(error, heard ? saved.get() : nullptr)) return false;
        // Reached only once writeToStore succeeded; a failed write announces nothing.
        announce();
        return true;
    }

    // Built on this context's queue. The parent's queue then works on the change set alone and
    // never reads this context's pending changes.
    internal::ChangeSet changes = pending.changeSet(heard ? saved.get() : nullptr);
    auto apply = [](internal::ContextParts* parent, internal::ChangeSet&& changes) {
        parent->pending.applyChanges(std::move(changes));
        // Whoever watches the parent (the document watches the root) hears of the
        // child's changes now, before the child's save returns.
        parent->merger.processPendingChanges();
    };
    internal::ContextParts* parent = d->parent;
    if (m_pushesWithoutWaiting) {
        // Applying cannot fail; the queue's order keeps every later access behind it.
        auto queued = std::make_shared<internal::ChangeSet>(std::move(changes));
        // `keep` holds the parent until the block has run, even if this child is gone by then; the
        // bare `parent` pointer is valid only because of it. In this mode didSave may go out
        // before the parent has applied the changes.
        m_parent->perform([keep = m_parent, parent, queued, apply] { apply(parent, std::move(*queued)); });
        pending.clearPending();
        announce();
        return true;
    }
    // Capturing locals by reference works because performAndWait returns only when the block is
    // done. The pending changes are cleared after that, once the parent has them.
    m_parent->performAndWait([&] { apply(parent, std::move(changes)); });
    pending.clearPending();
    announce();
    return true;
}

bool ManagedObjectContext::closeStore(Error* error) {
    if (!d->writer) return true;
    bool whole = true;
    // Hops to the queue instead of checking it, so closing may be asked for from another thread.
    // `error` and `whole` are written over there and read here after the wait.
    performAndWait([&] { whole = d->writer->closeStore(error); });
    return whole;
}

void ManagedObjectContext::rollback() {
    checkQueue("rollback");
    d->pending.rollback();
}

void ManagedObjectContext::reset() {
    checkQueue("reset");
    // Gathered notices go first, so that no later announcement names objects the reset is about to
    // forget.
    d->merger.forgetNoticed();
    d->pending.reset();
    if (d->writer) d->writer->forgetLastSave();
}

// --- Announcements, merging, refreshing ---

void ManagedObjectContext::processPendingChanges() {
    checkQueue("processPendingChanges");
    d->merger.processPendingChanges();
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification& notification) {
    checkQueue("mergeChangesFromContextDidSaveNotification");
    d->merger.mergeChangesFromContextDidSave(notification);
}

NotificationCenter::Token ManagedObjectContext::mergeSavesOf(const std::shared_ptr<ManagedObjectContext>& other) {
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    // Passing `other` as the sender limits this to its saves. The observer holds this context
    // weakly, so a token kept for long does not keep the context alive.
    return NotificationCenter::defaultCenter().addObserver(DidSaveNotification, other.get(), [weak](const Notification& n) {
        // Runs on the saving context's queue: only the weak pointer goes across.
        if (auto self = weak.lock()) {
            // The weak pointer is locked twice: here so that nothing is queued for a context
            // already gone, and again inside the block because the context may go while the block
            // waits its turn.
            self->perform([weak, n]() mutable {
                if (auto context = weak.lock()) context->mergeChangesFromContextDidSaveNotification(n);
                // A big save's values were made on the saving thread; freeing them here would
                // hold this queue (often the main thread) on that thread's heap.
                ConcurrentQueue::global().async([saved = std::move(n)] {});
            });
        }
    });
}

void ManagedObjectContext::refreshObject(const ManagedObjectPtr& object, bool mergeChanges) {
    checkQueue("refreshObject");
    d->merger.refreshObject(object, mergeChanges);
}

void ManagedObjectContext::refreshAllObjects() {
    checkQueue("refreshAllObjects");
    d->merger.refreshAllObjects();
}

}  // namespace platform::store
