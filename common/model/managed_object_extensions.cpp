/*
 * Wraps the object store's contexts in free functions that fetch, count, aggregate, insert, delete
 * and save by entity name. The find functions build a request and run it through
 * tvk_executeFetchRequest, which turns a null context into an error. Several functions that take
 * no error parameter log the failure with qWarning instead. Nothing is kept here between calls:
 * inserts and deletions wait in the context they were made in until a save. The functions that
 * save with the parent save the given context first and then queue the parent's save on the
 * parent's own queue.
 */
#include "common/model/managed_object_extensions.h"

#include "platform/store/store_error.h"

using platform::Error;
using platform::store::AttributeType;
using platform::store::EntityDescription;
using platform::store::ExpressionDescription;
using platform::store::FetchProperty;
using platform::store::FetchRequest;
using platform::store::FetchResultType;
using platform::store::ManagedObject;
using platform::store::ManagedObjectContext;
using platform::store::ManagedObjectPtr;
using platform::store::ObjectId;
using platform::store::Predicate;
using platform::store::SortDescriptor;

namespace {

// Used by the fetch and the grouped aggregate for a null context. Other functions here, such as
// tvk_countInContext and tvk_objectForUri, answer a null context with an empty result and leave
// the error untouched.
Error noContextError() {
    return platform::store::storeError(platform::store::InvalidFetchRequest, QStringLiteral("No context was given."));
}

FetchRequest requestFor(const QString& entityName, const Predicate& predicate) {
    FetchRequest request;
    request.entityName = entityName;
    request.predicate = predicate;
    return request;
}

// A null format matches every object.
std::optional<Predicate> predicateFrom(const QString& format, const QVariantList& arguments, Error* error) {
    // Only a null format takes this way; an empty but non-null one still goes to the parser.
    if (format.isNull()) return Predicate();
    return Predicate::parse(format, arguments, error);
}

// Reads the related objects of each key path, so later reads need no trip up the chain.
void prefetch(const ManagedObjectContextPtr& context, const ManagedObjectList& objects, const QStringList& keyPaths) {
    // Walks each path one key at a time, separately for each object. For the path "a.b", level
    // starts as the object alone, becomes what its "a" holds, and then what the "b" of those
    // holds.
    for (const QString& path : keyPaths) {
        for (const ManagedObjectPtr& object : objects) {
            QList<ManagedObjectPtr> level{object};
            for (const QString& key : path.split(u'.')) {
                QList<ManagedObjectPtr> next;
                for (const ManagedObjectPtr& o : level) {
                    if (!o) continue;
                    // A to-many value arrives as a QVariantList and a to-one value as a single
                    // variant; wrapping the single one in a list lets one loop serve both.
                    for (const QVariant& v : [&] {
                             const QVariant value = o->valueForKey(key);
                             return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
                         }()) {
                        if (auto related = platform::store::managedObjectFromVariant(v)) {
                            // The call is made for its loading effect, so its result is dropped.
                            // The related object joins the next level either way, and a failed
                            // load does not end the prefetch.
                            if (related->isFault()) context->existingObjectWithId(related->objectId());
                            next << related;
                        }
                    }
                }
                // Duplicates stay in: an object related to two members of the level is walked
                // twice, though the isFault test spares the second load once the first has filled
                // it.
                level = next;
            }
        }
    }
}

}  // namespace

// --- Entity-class operations ---

const EntityDescription* tvk_entityDescriptionWithContext(const QString& entityName, const ManagedObjectContextPtr& context) {
    return context ? context->model().entity(entityName) : nullptr;
}

ManagedObjectPtr tvk_insertIntoContext(const QString& entityName, const ManagedObjectContextPtr& context) {
    if (!context) return nullptr;
    Error error;
    // A refused insert is logged and gives null, as a null context does without a log, so callers
    // need to check the result.
    ManagedObjectPtr object = context->insertNewObject(entityName, &error);
    if (!object) qWarning("tvk_insertIntoContext: %s", qPrintable(error.localizedDescription()));
    return object;
}

ManagedObjectPtr tvk_newContextlessEntityFromContext(const QString& entityName, const ManagedObjectContextPtr& context) {
    // The context only lends its model for the entity description; the new object is not inserted
    // into it.
    return ManagedObject::makeContextless(tvk_entityDescriptionWithContext(entityName, context));
}

std::optional<ManagedObjectList> tvk_executeFetchRequest(const QString& entityName, FetchRequest request,
                                                         const ManagedObjectContextPtr& context, Error* error) {
    return tvk_executeFetchRequest(context, std::move(request), entityName, error);
}

std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const Predicate& predicate, Error* error) {
    return tvk_findForEntityName(context, entityName, predicate, {}, {}, error);
}

std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const QString& predicateFormat, const QVariantList& arguments, Error* error) {
    // The two empty lists mean no prefetching and no sorting. With seven arguments the call can
    // only reach the overload that parses the format.
    return tvk_findInContext(entityName, context, {}, {}, predicateFormat, arguments, error);
}

std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const Predicate& predicate, const QStringList& prefetchKeyPaths,
                                                   const QList<SortDescriptor>& sortDescriptors, Error* error) {
    return tvk_findForEntityName(context, entityName, predicate, prefetchKeyPaths, sortDescriptors, error);
}

std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const QStringList& prefetchKeyPaths,
                                                   const QList<SortDescriptor>& sortDescriptors, const QString& predicateFormat,
                                                   const QVariantList& arguments, Error* error) {
    const auto predicate = predicateFrom(predicateFormat, arguments, error);
    // A format that does not parse ends here with the parser's error, before the context is used.
    if (!predicate) return std::nullopt;
    return tvk_findForEntityName(context, entityName, *predicate, prefetchKeyPaths, sortDescriptors, error);
}

ManagedObjectPtr tvk_findFirstInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                        const Predicate& predicate, Error* error) {
    FetchRequest request = requestFor(entityName, predicate);
    // No sort order is set, so when several objects match, which one comes back is not defined
    // here.
    request.fetchLimit = 1;
    const auto found = tvk_executeFetchRequest(context, request, error);
    // Null stands both for no match and for a failed fetch; only the error tells them apart.
    return found && !found->isEmpty() ? found->first() : nullptr;
}

ManagedObjectPtr tvk_findFirstInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                        const QString& predicateFormat, const QVariantList& arguments, Error* error) {
    const auto predicate = predicateFrom(predicateFormat, arguments, error);
    if (!predicate) return nullptr;
    return tvk_findFirstInContext(entityName, context, *predicate, error);
}

std::optional<ManagedObjectList> tvk_findAllInContext(const QString& entityName, const ManagedObjectContextPtr& context) {
    Error error;
    auto found = tvk_findInContext(entityName, context, Predicate(), &error);
    // A failure is logged and still returned as no value, which differs from the empty list of an
    // entity without objects.
    if (!found)
        qWarning("Error in NSManagedObject.findAll for %s: %s", qPrintable(entityName), qPrintable(error.localizedDescription()));
    return found;
}

ManagedObjectList tvk_objectsForIds(const QList<ObjectId>& ids, const ManagedObjectContextPtr& context) {
    ManagedObjectList out;
    if (!context) return out;
    out.reserve(ids.size());
    // An id without an object is logged by tvk_existingObjectWithId and left out, so positions
    // need not match those in ids: three ids with the middle one gone give two objects.
    for (const ObjectId& id : ids)
        if (ManagedObjectPtr object = tvk_existingObjectWithId(context, id)) out << object;
    return out;
}

ManagedObjectPtr tvk_objectForUri(const QString& entityName, const QString& uri, const ManagedObjectContextPtr& context,
                                  Error* error) {
    if (!context) return nullptr;
    const ObjectId id = context->objectIdForUri(uri);
    // A uri that yields no id returns null without filling the error, so a null result with an
    // untouched error is possible.
    if (id.isNull()) return nullptr;
    ManagedObjectPtr object = context->existingObjectWithId(id, error);
    if (!object) return nullptr;
    const EntityDescription* expected = context->model().entity(entityName);
    // isKindOf also accepts objects of entities derived from the expected one. A name the model
    // does not know is refused in the same way as a wrong entity.
    if (!expected || !object->entity()->isKindOf(expected)) {
        const QString text =
            QStringLiteral("tvk_objectForUri: expected class %1, got class %2").arg(entityName, object->entity()->name());
        qWarning("%s", qPrintable(text));
        setError(error, platform::store::storeError(platform::store::InvalidValue, text));
        return nullptr;
    }
    return object;
}

std::optional<QVariant> tvk_aggregate(const QString& entityName, const QString& function, const ManagedObjectContextPtr& context,
                                      const QString& keyPath, AttributeType returnType, const Predicate& predicate,
                                      Error* error) {
    // Runs the grouped form with no grouping and takes the value from the first row.
    auto rows = tvk_aggregate(entityName, function, context, keyPath, returnType, predicate, {}, kTVKAggregateResultKey, error);
    if (!rows) return std::nullopt;
    // An empty result is a success holding an invalid QVariant, while nullopt is kept for a failed
    // fetch.
    return rows->isEmpty() ? QVariant() : rows->first().value(kTVKAggregateResultKey);
}

std::optional<QList<QVariantMap>> tvk_aggregate(const QString& entityName, const QString& function,
                                                const ManagedObjectContextPtr& context, const QString& keyPath,
                                                AttributeType returnType, const Predicate& predicate, const QStringList& groupBy,
                                                const QString& resultName, Error* error) {
    if (!context) {
        setError(error, noContextError());
        return std::nullopt;
    }
    FetchRequest request = requestFor(entityName, predicate);
    request.resultType = FetchResultType::Dictionaries;
    // The grouping keys are fetched along with the aggregate so that each row says which group it
    // belongs to: grouping by "a" with the result name "total" gives rows holding "a" and "total".
    for (const QString& g : groupBy) request.propertiesToFetch << FetchProperty::key(g);
    request.propertiesToFetch << FetchProperty::aggregate(ExpressionDescription{resultName, function, keyPath, returnType});
    request.propertiesToGroupBy = groupBy;
    return context->fetchDictionaries(request, error);
}

std::optional<quint64> tvk_countInContext(const QString& entityName, const ManagedObjectContextPtr& context, Error* error) {
    return tvk_countInContext(entityName, context, Predicate(), error);
}

std::optional<quint64> tvk_countInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                          const Predicate& predicate, Error* error) {
    if (!context) return std::nullopt;
    // A local error is used so that the reason can be logged even when the caller passed no error
    // pointer; it is copied to the caller afterwards.
    Error failure;
    FetchRequest request = requestFor(entityName, predicate);
    request.resultType = FetchResultType::Count;
    request.includesPropertyValues = false;
    const auto n = context->count(request, &failure);
    if (!n) {
        qWarning("Error with fetch request for count: %s", qPrintable(failure.localizedDescription()));
        platform::setError(error, failure);
        return std::nullopt;
    }
    return quint64(*n);
}

bool tvk_hasEntitiesInContext(const QString& entityName, const ManagedObjectContextPtr& context, Error* error) {
    if (!context) return false;
    // Asks for one object id at most and no property values, since a single row already answers
    // the question. A failed fetch also returns false, and then only the error shows the
    // difference.
    FetchRequest request = requestFor(entityName, Predicate());
    request.fetchLimit = 1;
    request.includesPropertyValues = false;
    const auto ids = context->fetchObjectIds(request, error);
    return ids && !ids->isEmpty();
}

void tvk_deleteFromContext(const QString& entityName, const ManagedObjectContextPtr& context, const Predicate& predicate) {
    if (!context) return;
    FetchRequest request = requestFor(entityName, predicate);
    // The objects are fetched just to be handed to deleteObject, so their values are not asked
    // for.
    request.includesPropertyValues = false;
    Error error;
    const auto found = context->fetchObjects(request, &error);
    if (!found) {
        qWarning("Error with fetch request for deletion: %s", qPrintable(error.localizedDescription()));
        return;
    }
    // Deletes object by object through the context and does not save; the caller has to save for
    // the deletions to reach the store.
    tvk_deleteObjectsInArray(context, *found);
}

void tvk_deleteAllFromContext(const QString& entityName, const ManagedObjectContextPtr& context) {
    tvk_deleteFromContext(entityName, context, Predicate());
}

// --- Object operations ---

bool tvk_delete(const ManagedObjectPtr& object, Error* error) {
    // A null object, or one without a context, returns false with the error left as it was.
    if (!object || !object->context()) return false;
    return object->context()->deleteObject(object, error);
}

// Goes by the id alone: an object that tvk_obtainPermanentIdsForObjects has given a permanent id
// no longer counts as new, even if it was not saved yet.
bool tvk_isNew(const ManagedObjectPtr& object) { return object && object->objectId().isTemporary(); }

// --- Context operations ---

std::optional<ManagedObjectList> tvk_executeFetchRequest(const ManagedObjectContextPtr& context, const FetchRequest& request,
                                                         Error* error) {
    if (!context) {
        setError(error, noContextError());
        return std::nullopt;
    }
    return context->fetchObjects(request, error);
}

std::optional<ManagedObjectList> tvk_executeFetchRequest(const ManagedObjectContextPtr& context, FetchRequest request,
                                                         const QString& entityName, Error* error) {
    // The request is this function's own copy, so replacing whatever entity name it carried does
    // not show in the caller's request.
    request.entityName = entityName;
    return tvk_executeFetchRequest(context, request, error);
}

std::optional<ManagedObjectList> tvk_findForEntityName(const ManagedObjectContextPtr& context, const QString& entityName,
                                                       const Predicate& predicate, const QStringList& prefetchKeyPaths,
                                                       const QList<SortDescriptor>& sortDescriptors, Error* error) {
    FetchRequest request = requestFor(entityName, predicate);
    request.sortDescriptors = sortDescriptors;
    auto found = tvk_executeFetchRequest(context, request, error);
    // Prefetching comes after the fetch because it starts from the objects found. It reports no
    // errors, so the result is the same whether or not the related objects could be loaded.
    if (found && !prefetchKeyPaths.isEmpty()) prefetch(context, *found, prefetchKeyPaths);
    return found;
}

bool tvk_save(const ManagedObjectContextPtr& context, Error* error) {
    if (!context) return false;
    // Having nothing to save counts as success. tvk_saveWithParent therefore still goes on to the
    // parent, which may hold changes from earlier saves of its children.
    if (!context->hasChanges()) return true;
    return context->save(error);
}

namespace {

// Queues the save on the parent's queue, so the caller gets its result without learning how the
// parent's save went; a failure there is only logged. Only the direct parent is saved, not any
// context above it.
void saveParentLater(const ManagedObjectContextPtr& context, bool reset) {
    const ManagedObjectContextPtr parent = context->parent();
    // A context without a parent has nothing further to pass on, its own save having been the last
    // step.
    if (!parent) return;
    // The block holds the parent by shared pointer, which keeps it alive until the save has run
    // even if the caller lets go of it.
    parent->perform([parent, reset] {
        Error error;
        if (parent->hasChanges() && !parent->save(&error))
            qWarning("Save operation failed. (%s)", qPrintable(error.localizedDescription()));
        // Has to follow the save, because a reset drops the changes the context still holds.
        if (reset) parent->reset();
    });
}

}  // namespace

// A failed save goes no further: nothing reaches the parent and nothing is reset.
bool tvk_saveWithParent(const ManagedObjectContextPtr& context, Error* error) {
    if (!tvk_save(context, error)) return false;
    saveParentLater(context, false);
    return true;
}

bool tvk_saveWithParentOrLog(const ManagedObjectContextPtr& context) {
    Error error;
    if (tvk_saveWithParent(context, &error)) return true;
    qWarning("Save operation failed. (%s)", qPrintable(error.localizedDescription()));
    return false;
}

bool tvk_saveAndResetWithParent(const ManagedObjectContextPtr& context, Error* error) {
    if (!tvk_save(context, error)) return false;
    // Resets only after the save succeeded, as a reset would discard the pending changes. Objects
    // the caller still holds from this context should not be used afterwards.
    context->reset();
    saveParentLater(context, true);
    return true;
}

void tvk_deleteObjectsInArray(const ManagedObjectContextPtr& context, const ManagedObjectList& objects) {
    if (!context) return;
    for (const ManagedObjectPtr& object : objects) {
        // Each object gets a fresh error, so one refused deletion is logged and the rest still go
        // ahead. Null entries are skipped.
        Error error;
        if (object && !context->deleteObject(object, &error))
            qWarning("tvk_deleteObjectsInArray: %s", qPrintable(error.localizedDescription()));
    }
}

void tvk_deleteObjectsInOrderedSet(const ManagedObjectContextPtr& context, const ManagedObjectList& objects) {
    // An ordered set is passed as the same list type, so the array form does all the work.
    tvk_deleteObjectsInArray(context, objects);
}

ManagedObjectPtr tvk_existingObjectWithId(const ManagedObjectContextPtr& context, const ObjectId& id) {
    // A null context returns null silently, whereas a failed lookup is logged with the id.
    if (!context) return nullptr;
    Error error;
    ManagedObjectPtr object = context->existingObjectWithId(id, &error);
    if (!object)
        qWarning("Error retrieving object for id: %s (%s)", qPrintable(id.debugString()),
                 qPrintable(error.localizedDescription()));
    return object;
}

ObjectId tvk_managedObjectIDForURIRepresentation(const ManagedObjectContextPtr& context, const QString& uri) {
    return context ? context->objectIdForUri(uri) : ObjectId();
}

bool tvk_obtainPermanentIdsForObjects(const ManagedObjectContextPtr& context, const ManagedObjectList& objects) {
    if (!context) return false;
    Error error;
    // One call covers the whole list, and the result is a single yes or no: on failure the log
    // gives the reason but not which objects were concerned.
    if (context->obtainPermanentIds(objects, &error)) return true;
    qWarning("Could not obtain permanent ids for objects. (%s)", qPrintable(error.localizedDescription()));
    return false;
}

ManagedObjectContextPtr tvk_mainThreadChildContext(const ManagedObjectContextPtr& context) {
    // Saving a child hands its changes to the given context, not to the store; tvk_saveWithParent
    // also queues the save of that context. The child's work belongs on the main queue.
    return ManagedObjectContext::makeChild(context, platform::store::ConcurrencyType::MainQueue);
}

ManagedObjectContextPtr tvk_backgroundThreadChildContext(const ManagedObjectContextPtr& context) {
    // The child has a private queue of its own, so work on it goes through perform or
    // tvk_performBlock.
    return ManagedObjectContext::makeChild(context, platform::store::ConcurrencyType::PrivateQueue);
}

void tvk_performBlock(const ManagedObjectContextPtr& context, std::function<void(const ManagedObjectContextPtr&)> block) {
    if (!context || !block) return;
    // Only a weak pointer goes into the queued block, so waiting work does not keep the context
    // alive. The block must therefore be ready for a null context.
    std::weak_ptr<ManagedObjectContext> weak = context;
    context->perform([weak, block = std::move(block)] {
        // A context released meanwhile gives null; the lock is let go before leaving.
        ManagedObjectContextPtr held = weak.lock();
        // The local shared pointer keeps the context alive while the block runs; a block that
        // needs it for longer has to copy the pointer.
        block(held);
    });
}
