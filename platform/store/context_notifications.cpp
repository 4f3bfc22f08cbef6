/*
 * Copies the ids out of a save's inserted and updated records, in record order, and unwraps a
 * notification's typed payload.
 */
#include "platform/store/context_notifications.h"

namespace platform::store {

QList<ObjectId> ContextDidSave::insertedIds() const {
    QList<ObjectId> ids;
    ids.reserve(qsizetype(inserted.size()));
    for (const SavedObject& s : inserted) ids << s.id;
    return ids;
}

QList<ObjectId> ContextDidSave::updatedIds() const {
    QList<ObjectId> ids;
    ids.reserve(qsizetype(updated.size()));
    for (const SavedObject& s : updated) ids << s.id;
    return ids;
}

std::shared_ptr<const ObjectsDidChange> objectsDidChangeOf(const Notification& notification) {
    // The name is checked before the payload is read. A matching notification whose object holds
    // another type still gives null, since value() then returns an empty pointer.
    if (notification.name != ObjectsDidChangeNotification) return nullptr;
    return notification.object.value<std::shared_ptr<const ObjectsDidChange>>();
}

std::shared_ptr<const ContextDidSave> didSaveOf(const Notification& notification) {
    if (notification.name != DidSaveNotification) return nullptr;
    return notification.object.value<std::shared_ptr<const ContextDidSave>>();
}

}  // namespace platform::store
