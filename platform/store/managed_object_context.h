#pragma once
// Contexts: scratch pads of objects over one store (docs/object-store.md, section 7).
//
// The root context is a private-queue context that owns the SqliteStore; it alone
// touches SQLite. Child contexts (main-queue or private-queue) hang below any context.
// A context and its objects are used only on its queue: call it from perform() /
// performAndWait() blocks (a main-queue context from the main thread). A child asks
// its parent for data with a synchronous hop, so a parent must never wait for its
// child (the main thread must not wait in performAndWait of a private child whose
// chain passes through a main-queue context).
//
// Objects that are unchanged are held weakly, so an import that drops its objects
// does not keep them; inserted, updated and deleted objects are held until saved,
// rolled back or reset. Saving a child pushes its changes into its parent (inserted
// objects get permanent ids first); saving the root writes one SQLite transaction.
// Every failure is an Error; nothing is thrown.
//
// Notifications (context_notifications.h): objectsDidChange and didSave, posted on
// the context's queue. A context takes in another's save with
// mergeChangesFromContextDidSaveNotification (or mergeSavesOf, which does it on every
// save of the other context).
//
// Confinement: every entry point compares the current thread with the context's
// queue (a cheap check). A call from elsewhere is counted and logged; once
// setConfinementViolationsFatal(true) was called (every test executable does), it
// stops the process with qFatal instead. Builds with TARVEK_STORE_CONFINEMENT_CHECKS
// defined start with it on.

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/context_notifications.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object.h"
#include "platform/store/sqlite_store.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform::store {

namespace internal {
struct ContextParts;
}

enum class ConcurrencyType { PrivateQueue, MainQueue };

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    // The root context over the store.
    static std::shared_ptr<ManagedObjectContext> makeRoot(std::unique_ptr<SqliteStore> store);
    // A new child of `parent`.
    static std::shared_ptr<ManagedObjectContext> makeChild(const std::shared_ptr<ManagedObjectContext>& parent,
                                                           ConcurrencyType type);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return m_type; }
    DispatchQueue& queue() const { return m_queue ? *m_queue : DispatchQueue::main(); }
    const std::shared_ptr<ManagedObjectContext>& parent() const { return m_parent; }
    bool isRoot() const { return !m_parent; }
    const ManagedObjectModel& model() const { return *m_model; }
    const std::shared_ptr<const ManagedObjectModel>& modelPointer() const { return m_model; }
    const QString& storeUuid() const { return m_storeUuid; }

    // The block later on the context's queue.
    void perform(std::function<void()> block);
    // The block on the context's queue, inline when already there; returns when done.
    void performAndWait(const std::function<void()>& block);

    // A new object of a concrete entity, with the entity's default values and a
    // temporary id. Null with an error for an unknown or abstract entity.
    ManagedObjectPtr insertNewObject(const QString& entityName, Error* error = nullptr);
    // For bulk imports of rows nobody reads back before the save: a new object's
    // values taken in as a row, with no object made (one is made when the id or the
    // pending objects are asked for, or at once when someone hears objectsDidChange).
    // `values` are aligned with the entity's properties (start from
    // defaultRowValues), attributes in their own kinds or convertible to them, to-one
    // relationships as ObjectId; no to-many values, no one-to-one relationships. The
    // inverse lists already read take the row in; the entity class's awakeFromInsert
    // does not run. Its permanent id (the row's key is taken at once; a row rolled
    // back leaves its key unused), or a null id with an error (nothing inserted).
    ObjectId insertRow(const EntityDescription* entity, RowValues values, Error* error = nullptr);
    // The values of a new object of the entity: its attributes' defaults.
    static RowValues defaultRowValues(const EntityDescription* entity);
    // An empty vector to fill with a new row's values for insertRow, with the room of
    // a row the store wrote already when it has one to spare: a bulk import then
    // makes no vector per row, and none is freed on another thread.
    RowValues rowValuesToFill();
    // Deletes the object, applying the delete rules of its relationships: cascade
    // deletes the related objects, nullify removes the object from their inverse,
    // deny refuses (with an error, changing nothing) while related objects exist,
    // noAction leaves them as they are.
    bool deleteObject(const ManagedObjectPtr& object, Error* error = nullptr);

    // Fetches see the pending inserts, changes and deletes of this context and of
    // every ancestor. A predicate's key path through to-one relationships is tested
    // against pending values for the objects that changed themselves and for every
    // object whose related object on that path has pending changes.
    std::optional<QList<ManagedObjectPtr>> fetchObjects(const FetchRequest& request, Error* error = nullptr);
    std::optional<QList<ObjectId>> fetchObjectIds(const FetchRequest& request, Error* error = nullptr);
    std::optional<qint64> count(const FetchRequest& request, Error* error = nullptr);
    // Dictionary and aggregate fetches are computed by the store over saved data.
    std::optional<QList<QVariantMap>> fetchDictionaries(const FetchRequest& request, Error* error = nullptr);

    bool hasChanges() const;
    QList<ManagedObjectPtr> insertedObjects() const;
    QList<ManagedObjectPtr> updatedObjects() const;
    QList<ManagedObjectPtr> deletedObjects() const;
    // Pushes the changes into the parent, or for the root writes them to the store.
    // True at once when there are no changes.
    bool save(Error* error = nullptr);
    // A child that pushes without waiting queues its changes on the parent's queue
    // and returns: whatever reaches the parent after that (a fetch, another push, a
    // block the caller queues) finds them applied. For bulk imports, whose child
    // would otherwise wait for the parent to finish writing before every push.
    void setPushesWithoutWaiting(bool value) { m_pushesWithoutWaiting = value; }
    bool pushesWithoutWaiting() const { return m_pushesWithoutWaiting; }
    // The root's end of the store's life, on the root's queue: the store's log is
    // copied into its file and its connections closed (SqliteStore::close), so the
    // file alone holds what was saved; unsaved changes stay unsaved. Fetches and
    // saves that reach the store afterwards fail with StoreClosed. YES at once for a
    // child or a store closed before.
    bool closeStore(Error* error = nullptr);
    // Undoes every change since the last save; inserted objects leave the context.
    void rollback();
    // Forgets every object and change; objects handed out leave the context.
    void reset();

    // Announces the changes gathered since the last announcement (objectsDidChange),
    // if any. Runs by itself once per turn of the queue after a change.
    void processPendingChanges();
    // Takes in the saved changes another context's didSave announced: updated objects
    // registered here get the saved values (their own unsaved changes win) and are
    // refreshed, deleted ones leave this context, inserted ones are registered here.
    // Announces what it changed (objectsDidChange). Ignores this context's own saves
    // and other stores' saves.
    void mergeChangesFromContextDidSaveNotification(const Notification& notification);
    // Merges every save of `other` into this context on this context's queue, for as
    // long as the token lives.
    [[nodiscard]] NotificationCenter::Token mergeSavesOf(const std::shared_ptr<ManagedObjectContext>& other);
    // Reads the object's values again from the parent (the store for the root).
    // mergeChanges keeps the object's unsaved changes over them; without it they are
    // dropped. An unchanged object nobody observes simply turns into a fault and
    // reads its values again when next used. Inserted objects stay as they are.
    void refreshObject(const ManagedObjectPtr& object, bool mergeChanges);
    // refreshObject(object, true) for every registered object.
    void refreshAllObjects();

    // Replaces the temporary ids of the objects by permanent ones (kept by the store
    // without a write).
    bool obtainPermanentIds(const QList<ManagedObjectPtr>& objects, Error* error = nullptr);
    // The object of the id in this context, read up the chain when not registered;
    // null with an error when it does not exist (or was deleted).
    ManagedObjectPtr existingObjectWithId(const ObjectId& id, Error* error = nullptr);
    // The id of a URI made by ObjectId::uriRepresentation for this store; no id
    // when it names another store or no entity of the model.
    ObjectId objectIdForUri(const QString& uri) const;
    ManagedObjectPtr objectForUri(const QString& uri, Error* error = nullptr);

    // Live objects registered in the context (unchanged objects nobody holds are gone).
    int registeredObjectCount();

    // Calls made off the context's queue so far (process-wide).
    static qint64 confinementViolations();
    // Whether such a call stops the process (process-wide; off in the application).
    static void setConfinementViolationsFatal(bool fatal);
    static bool confinementViolationsFatal();

private:
    friend class ManagedObject;
    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<ManagedObjectContext> parent,
                         std::shared_ptr<const ManagedObjectModel> model, QString storeUuid);
    void checkQueue(const char* what) const;

    // What objects ask of their context.
    void fillFault(ManagedObject* object);
    std::optional<QList<ObjectId>> relatedIdsInChain(const ObjectId& source, const RelationshipDescription* rel, Error* error);
    ManagedObjectPtr objectFor(const ObjectId& id);  // registered or a new fault
    void markChanged(ManagedObject* object);
    bool setToOne(ManagedObject* source, const RelationshipDescription* rel, const ObjectId& target, Error* error);
    bool setToMany(ManagedObject* source, const RelationshipDescription* rel, const QList<ObjectId>& targets, Error* error);

    const ConcurrencyType m_type;
    std::shared_ptr<ManagedObjectContext> m_parent;
    bool m_pushesWithoutWaiting = false;
    std::unique_ptr<DispatchQueue> m_queue;  // null for a main-queue context
    mutable std::atomic<const void*> m_queueThreadMark{nullptr};  // the queue's thread, once seen (checkQueue)
    std::shared_ptr<const ManagedObjectModel> m_model;
    QString m_storeUuid;
    // The jobs: pending changes, relationships, fetches, merging and, for the root,
    // the store's writer (platform/store/context/).
    std::unique_ptr<internal::ContextParts> d;
};

}  // namespace platform::store
