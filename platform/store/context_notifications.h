#pragma once
// What contexts announce, on NotificationCenter::defaultCenter() with the context as
// sender (filter by it: `addObserver(name, context.get(), ...)`). Both are posted on
// the posting context's queue and run their observers there.
//
// objectsDidChange: the objects inserted, updated, deleted and refreshed since the
// last announcement. Changes are gathered and announced once per turn of the
// context's queue (a block queued on the first change), before a save, after a
// child's save pushed changes into the context, and at the end of a merge (a merge
// of thousands of inserted objects announces them a part at a time as it makes
// them). The payload holds objects of the posting context: read it on that queue only.
//
// didSave: after a save succeeded, the ids of the objects it inserted, updated and
// deleted, with the values saved (rows inserted without an object carry none). It holds ids and values only, so another context
// may merge it on its own queue (ManagedObjectContext::mergeChangesFromContextDidSave).

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace platform::store {

inline const QString ObjectsDidChangeNotification = QStringLiteral("ManagedObjectContextObjectsDidChange");
inline const QString DidSaveNotification = QStringLiteral("ManagedObjectContextDidSave");

struct ObjectsDidChange {
    QList<ManagedObjectPtr> inserted, updated, deleted, refreshed;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty() && refreshed.isEmpty(); }
};

struct SavedObject {
    ObjectId id;
    const EntityDescription* entity = nullptr;
    // Inserts: every attribute and to-one as saved, none for a row. Updates: the
    // changed values only, in the order of `changed`.
    RowValues values;
    std::vector<int> changed;  // updates: the property indexes the save changed
    // Inserted as a row (ManagedObjectContext::insertRow) that no context made an
    // object of: a merge leaves it to fetches and makes no object of it.
    bool row = false;
};

struct ContextDidSave {
    QString storeUuid;
    std::vector<SavedObject> inserted, updated;
    QList<ObjectId> deleted;

    QList<ObjectId> insertedIds() const;
    QList<ObjectId> updatedIds() const;
};

// The payloads of the notifications; null for any other notification.
std::shared_ptr<const ObjectsDidChange> objectsDidChangeOf(const Notification& notification);
std::shared_ptr<const ContextDidSave> didSaveOf(const Notification& notification);

}  // namespace platform::store

Q_DECLARE_METATYPE(std::shared_ptr<const platform::store::ObjectsDidChange>)
Q_DECLARE_METATYPE(std::shared_ptr<const platform::store::ContextDidSave>)
