#pragma once
// A context's announcements and the values it takes in from elsewhere (internal to
// the store): objectsDidChange gathered once per turn of the queue, merging another
// context's save, refreshing objects from the parent.

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object.h"

#include <vector>

namespace platform::store::internal {

struct ContextParts;

class ChangeMerger {
public:
    explicit ChangeMerger(ContextParts& parts) : m(parts) {}

    // A merged save's inserted objects announced in one objectsDidChange at most.
    static constexpr size_t kAnnouncedInsertsAtOnce = 1024;

    // Objects carry bits of the sets they are noted in.
    enum Noticed : quint8 { NoticedInserted = 1, NoticedUpdated = 2, NoticedDeleted = 4, NoticedRefreshed = 8 };
    void notice(ManagedObject* object, quint8 kind);
    void processPendingChanges();
    // Changes not yet announced go with the objects.
    void forgetNoticed();
    // Takes the attribute and to-one values the object has not changed itself,
    // announcing each key whose value differs.
    void assignValues(ManagedObject* object, const RowValues& values);

    void mergeChangesFromContextDidSave(const Notification& notification);
    void refreshObject(const ManagedObjectPtr& object, bool mergeChanges);
    void refreshAllObjects();

private:
    ContextParts& m;
    std::vector<ManagedObjectPtr> m_noticed;  // objects with notice bits, not yet announced
    bool m_noticeScheduled = false;
};

}  // namespace platform::store::internal
