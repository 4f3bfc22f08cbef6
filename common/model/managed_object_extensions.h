#pragma once
// The access helpers every entity class and store user goes through.
//
// - The entity of a class is the entity named like the class. Entity-class
//   operations take that name first (tvk_findInContext("TVKProduct", ctx, ...)); the
//   templates at the end take it from T::tvk_entityName() and answer T objects.
// - Fetches take a predicate or a predicate format with its arguments, optional
//   relationship key paths to prefetch and optional sort descriptors.
// - Failures of fetches and saves come back as an Error (the caller logs and goes
//   on) or are logged here and answered with nothing, operation by operation.
// - Saving with the parent saves the parent afterwards, asynchronously on its queue.
// - Child contexts come in two kinds: main-queue and private-queue.
//
// Every operation runs on the queue of the context it is given, except the ones that
// say they queue work. A missing context or object is answered with nothing / false;
// a count that cannot be had is no value.

#include "platform/foundation/error.h"
#include "platform/store/managed_object_context.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

using ManagedObjectContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;
using ManagedObjectList = QList<platform::store::ManagedObjectPtr>;

// The result key of a single aggregate.
inline const QString kTVKAggregateResultKey = QStringLiteral("aggregateResult");

// --- Entity-class operations (the entity named first) ---

const platform::store::EntityDescription* tvk_entityDescriptionWithContext(const QString& entityName,
                                                                           const ManagedObjectContextPtr& context);
// A new object of the entity, inserted into the context.
platform::store::ManagedObjectPtr tvk_insertIntoContext(const QString& entityName, const ManagedObjectContextPtr& context);
// A plain object of the entity in no context; the context only supplies the model.
platform::store::ManagedObjectPtr tvk_newContextlessEntityFromContext(const QString& entityName,
                                                                      const ManagedObjectContextPtr& context);

std::optional<ManagedObjectList> tvk_executeFetchRequest(const QString& entityName, platform::store::FetchRequest request,
                                                         const ManagedObjectContextPtr& context,
                                                         platform::Error* error = nullptr);
// All objects matching the predicate (all for a null predicate), in no set order.
std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const platform::store::Predicate& predicate, platform::Error* error = nullptr);
// A null format matches all. A format that does not parse is an error.
std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const QString& predicateFormat, const QVariantList& arguments,
                                                   platform::Error* error = nullptr);
std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const platform::store::Predicate& predicate,
                                                   const QStringList& prefetchKeyPaths,
                                                   const QList<platform::store::SortDescriptor>& sortDescriptors,
                                                   platform::Error* error = nullptr);
std::optional<ManagedObjectList> tvk_findInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                   const QStringList& prefetchKeyPaths,
                                                   const QList<platform::store::SortDescriptor>& sortDescriptors,
                                                   const QString& predicateFormat, const QVariantList& arguments,
                                                   platform::Error* error = nullptr);
// The first match of a fetch limited to one object; null when none (or on an error,
// which is then set).
platform::store::ManagedObjectPtr tvk_findFirstInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                         const platform::store::Predicate& predicate,
                                                         platform::Error* error = nullptr);
platform::store::ManagedObjectPtr tvk_findFirstInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                                         const QString& predicateFormat, const QVariantList& arguments,
                                                         platform::Error* error = nullptr);
// Every object; logs "Error in NSManagedObject.findAll for <entity>: <error>" and
// answers nothing on failure.
std::optional<ManagedObjectList> tvk_findAllInContext(const QString& entityName, const ManagedObjectContextPtr& context);
// The objects of the ids in their order; an id whose object is gone is logged and
// skipped.
ManagedObjectList tvk_objectsForIds(const QList<platform::store::ObjectId>& ids, const ManagedObjectContextPtr& context);
// The object of the URI; null when no object has it, or (logged, with an error) when
// it is no object of the entity.
platform::store::ManagedObjectPtr tvk_objectForUri(const QString& entityName, const QString& uri,
                                                   const ManagedObjectContextPtr& context, platform::Error* error = nullptr);

// One aggregate ("sum:", "min:", "max:", "count:", "average:") of the key path over
// the matching objects, computed by the store over saved data; an invalid value
// when there is none.
std::optional<QVariant> tvk_aggregate(const QString& entityName, const QString& function, const ManagedObjectContextPtr& context,
                                      const QString& keyPath, platform::store::AttributeType returnType,
                                      const platform::store::Predicate& predicate, platform::Error* error = nullptr);
// The aggregate per group: one dictionary per group with the group-by values under
// their names and the aggregate under resultName.
std::optional<QList<QVariantMap>> tvk_aggregate(const QString& entityName, const QString& function,
                                                const ManagedObjectContextPtr& context, const QString& keyPath,
                                                platform::store::AttributeType returnType,
                                                const platform::store::Predicate& predicate, const QStringList& groupBy,
                                                const QString& resultName, platform::Error* error = nullptr);
// Counts without loading values. A count that cannot be had (no context, a failed
// fetch) is no value, never 0: the failure is logged ("Error with fetch request for
// count: <error>") and set in the error when one is given.
std::optional<quint64> tvk_countInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                          platform::Error* error = nullptr);
std::optional<quint64> tvk_countInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                                          const platform::store::Predicate& predicate, platform::Error* error = nullptr);
// Whether one object of the entity exists (one id fetched, no values).
bool tvk_hasEntitiesInContext(const QString& entityName, const ManagedObjectContextPtr& context,
                              platform::Error* error = nullptr);
// Deletes the matching objects (fetched without values); logs "Error with fetch
// request for deletion: <error>" and deletes nothing when the fetch fails.
void tvk_deleteFromContext(const QString& entityName, const ManagedObjectContextPtr& context,
                           const platform::store::Predicate& predicate);
void tvk_deleteAllFromContext(const QString& entityName, const ManagedObjectContextPtr& context);

// --- Object operations ---

// Deletes the object from its own context (false when a deny rule refuses).
bool tvk_delete(const platform::store::ManagedObjectPtr& object, platform::Error* error = nullptr);
// True while the object's id is temporary: never saved, no permanent id obtained.
bool tvk_isNew(const platform::store::ManagedObjectPtr& object);

// --- Context operations ---

std::optional<ManagedObjectList> tvk_executeFetchRequest(const ManagedObjectContextPtr& context,
                                                         const platform::store::FetchRequest& request,
                                                         platform::Error* error = nullptr);
std::optional<ManagedObjectList> tvk_executeFetchRequest(const ManagedObjectContextPtr& context,
                                                         platform::store::FetchRequest request, const QString& entityName,
                                                         platform::Error* error = nullptr);
std::optional<ManagedObjectList> tvk_findForEntityName(const ManagedObjectContextPtr& context, const QString& entityName,
                                                       const platform::store::Predicate& predicate,
                                                       const QStringList& prefetchKeyPaths,
                                                       const QList<platform::store::SortDescriptor>& sortDescriptors,
                                                       platform::Error* error = nullptr);
// True at once without changes; otherwise the save's result.
bool tvk_save(const ManagedObjectContextPtr& context, platform::Error* error = nullptr);
// tvk_save, then the parent's save queued on the parent's queue; a failure of that
// one is logged ("Save operation failed. (<error>)"). Answers tvk_save's result.
bool tvk_saveWithParent(const ManagedObjectContextPtr& context, platform::Error* error = nullptr);
// tvk_saveWithParent for a caller with no one to answer: a failure is logged as the
// parent's is ("Save operation failed. (<error>)"). Answers tvk_save's result.
bool tvk_saveWithParentOrLog(const ManagedObjectContextPtr& context);
// tvk_saveWithParent, then this context reset and the parent reset after its save.
bool tvk_saveAndResetWithParent(const ManagedObjectContextPtr& context, platform::Error* error = nullptr);
void tvk_deleteObjectsInArray(const ManagedObjectContextPtr& context, const ManagedObjectList& objects);
void tvk_deleteObjectsInOrderedSet(const ManagedObjectContextPtr& context, const ManagedObjectList& objects);
// Logs "Error retrieving object for id: <id> (<error>)" and answers null when the
// object cannot be had.
platform::store::ManagedObjectPtr tvk_existingObjectWithId(const ManagedObjectContextPtr& context,
                                                           const platform::store::ObjectId& id);
// No id when the URI names no object of this store.
platform::store::ObjectId tvk_managedObjectIDForURIRepresentation(const ManagedObjectContextPtr& context, const QString& uri);
// Logs "Could not obtain permanent ids for objects. (<error>)" and answers false on
// failure.
bool tvk_obtainPermanentIdsForObjects(const ManagedObjectContextPtr& context, const ManagedObjectList& objects);
ManagedObjectContextPtr tvk_mainThreadChildContext(const ManagedObjectContextPtr& context);
ManagedObjectContextPtr tvk_backgroundThreadChildContext(const ManagedObjectContextPtr& context);
// Runs the block later on the context's queue with the context, held weakly: the
// block gets null when the context is gone by then.
void tvk_performBlock(const ManagedObjectContextPtr& context, std::function<void(const ManagedObjectContextPtr&)> block);

// --- Typed forms for entity classes: T::tvk_entityName() names the entity ---

template <class T>
std::shared_ptr<T> tvk_insertIntoContext(const ManagedObjectContextPtr& context) {
    return std::dynamic_pointer_cast<T>(tvk_insertIntoContext(T::tvk_entityName(), context));
}

template <class T>
QList<std::shared_ptr<T>> tvk_typed(const ManagedObjectList& objects) {
    QList<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out << t;
    return out;
}

template <class T>
std::optional<QList<std::shared_ptr<T>>> tvk_findInContext(const ManagedObjectContextPtr& context, const QString& predicateFormat,
                                                           const QVariantList& arguments, platform::Error* error = nullptr) {
    auto found = tvk_findInContext(T::tvk_entityName(), context, predicateFormat, arguments, error);
    if (!found) return std::nullopt;
    return tvk_typed<T>(*found);
}

template <class T>
std::shared_ptr<T> tvk_findFirstInContext(const ManagedObjectContextPtr& context, const QString& predicateFormat,
                                          const QVariantList& arguments, platform::Error* error = nullptr) {
    return std::dynamic_pointer_cast<T>(tvk_findFirstInContext(T::tvk_entityName(), context, predicateFormat, arguments, error));
}

template <class T>
std::shared_ptr<T> tvk_objectForUri(const QString& uri, const ManagedObjectContextPtr& context,
                                    platform::Error* error = nullptr) {
    return std::dynamic_pointer_cast<T>(tvk_objectForUri(T::tvk_entityName(), uri, context, error));
}
