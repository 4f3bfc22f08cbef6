/*
 * Turns the marks a copy leaves as TVKProperty rows into a state, and undoes a copy that did not
 * finish. Both state and removeUnfinishedCopy start from the same fetch and look for the copied
 * mark, which overrules the others. The removal then maps each table to its first copied key,
 * deletes rows from that key up in the order of copiedEntities, and pushes each batch through
 * saveThrough. The marks stay until the final save, so a removal cut short can start over by the
 * same path.
 */
#include "common/migration/previous_copy_marks.h"

#include "platform/store/managed_object_context.h"
#include "platform/store/model.h"

#include <QHash>

using platform::store::FetchRequest;
using platform::store::FetchResultType;
using platform::store::ManagedObjectPtr;
using platform::store::ObjectId;

namespace {

std::optional<ManagedObjectList> marks(const ManagedObjectContextPtr& context, platform::Error* error) {
    QVariantList names{TVKPreviousCopyMarks::kStartedName, TVKPreviousCopyMarks::kCopiedName};
    // Entities missing from the context's model are skipped. Two entities under one root give the
    // same name twice, which IN does not mind.
    for (const QString& entityName : TVKPreviousCopyMarks::copiedEntities())
        if (const auto* entity = context->model().entity(entityName))
            names << TVKPreviousCopyMarks::kFirstKeyPrefix + entity->root()->name();
    return tvk_findInContext(QStringLiteral("TVKProperty"), context, QStringLiteral("name IN %@"), {QVariant(names)}, error);
}

}  // namespace

const QStringList& TVKPreviousCopyMarks::copiedEntities() {
    static const QStringList entities{"TVKVendor",           "TVKAppRankingHour", "TVKAppRankingDay", "TVKIAdDayData",
                                      "TVKRatingsBreakdown", "TVKReview",         "TVKEvent",         "TVKCollection",
                                      "TVKProductTotals",    "TVKProduct",        "TVKConnectAccount"};
    return entities;
}

TVKPreviousCopyMarks::State TVKPreviousCopyMarks::state(const ManagedObjectContextPtr& context) {
    if (!context) return State::None;
    bool started = false;
    // A failed fetch counts as an empty list here and reads as None; removeUnfinishedCopy tells
    // the two apart.
    for (const ManagedObjectPtr& mark : marks(context, nullptr).value_or(ManagedObjectList())) {
        const QString name = mark->valueForKey(QStringLiteral("name")).toString();
        // The copied mark wins wherever it stands in the list, so the loop cannot stop at another
        // mark.
        if (name == kCopiedName) return State::Copied;
        started = true;
    }
    return started ? State::Started : State::None;
}

bool TVKPreviousCopyMarks::saveThrough(const ManagedObjectContextPtr& context, platform::Error* error) {
    if (!context->save(error)) return false;
    const ManagedObjectContextPtr parent = context->parent();
    bool saved = true;
    // A child's save only hands its changes to the parent; this second save carries them on.
    // Waiting keeps the captured locals alive for the lambda.
    if (parent) parent->performAndWait([&] { saved = parent->save(error); });
    return saved;
}

bool TVKPreviousCopyMarks::removeUnfinishedCopy(const ManagedObjectContextPtr& context, int batchRows, platform::Error* error) {
    const auto found = marks(context, error);
    if (!found) return false;
    QHash<QString, qint64> firstKeys;  // table (root entity) -> the copy's first key there
    bool started = false;
    for (const ManagedObjectPtr& mark : *found) {
        const QString name = mark->valueForKey(QStringLiteral("name")).toString();
        if (name == kCopiedName) return true;  // a finished copy is the user's data
        started = true;
        if (name.startsWith(kFirstKeyPrefix))
            firstKeys.insert(name.mid(kFirstKeyPrefix.size()), mark->valueForKey(QStringLiteral("value")).toLongLong());
    }
    if (!started) return true;

    int pending = 0;
    for (const QString& entityName : copiedEntities()) {
        const platform::store::EntityDescription* entity = context->model().entity(entityName);
        if (!entity) continue;
        const auto first = firstKeys.constFind(entity->root()->name());
        if (first == firstKeys.constEnd()) continue;  // the copy never reached this table
        FetchRequest request;
        request.entityName = entityName;
        // Each pass takes rows of exactly this entity, so a parent entity does not pull in its
        // subentities ahead of their own turn.
        request.includesSubentities = false;
        request.resultType = FetchResultType::ObjectIds;
        const auto ids = context->fetchObjectIds(request, error);
        if (!ids) return false;
        for (const ObjectId& id : *ids) {
            if (id.primaryKey() < *first) continue;  // the user's own
            // A cascade may have taken the object already.
            const ManagedObjectPtr object = context->existingObjectWithId(id);
            if (!object) continue;
            if (!context->deleteObject(object, error)) return false;
            // With batchRows 500 and 1200 deletions, saves follow the 500th and the 1000th; the
            // last 200 go out with the marks.
            if (++pending >= batchRows) {
                if (!saveThrough(context, error)) return false;
                pending = 0;
            }
        }
    }
    // The marks go last, with the last of the copy: a removal that stops is taken up again.
    const auto left = marks(context, error);
    if (!left) return false;
    for (const ManagedObjectPtr& mark : *left)
        if (!context->deleteObject(mark, error)) return false;
    return saveThrough(context, error);
}
