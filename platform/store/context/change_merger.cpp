#include "platform/store/context/change_merger.h"

#include "platform/store/context/context_parts.h"
#include "platform/store/context_notifications.h"
#include "platform/store/managed_object_context.h"

#include <QSet>

#include <algorithm>

namespace platform::store::internal {

void ChangeMerger::forgetNoticed() {
    for (const ManagedObjectPtr& o : m_noticed) o->m_noticed = 0;
    m_noticed.clear();
}

void ChangeMerger::notice(ManagedObject* object, quint8 kind) {
    if (!object->m_noticed) m_noticed.push_back(object->shared_from_this());
    object->m_noticed |= kind;
    if (m_noticeScheduled) return;
    m_noticeScheduled = true;
    // Once per turn of the queue, so a burst of changes is announced together.
    std::weak_ptr<ManagedObjectContext> weak = m.front.weak_from_this();
    m.front.queue().async([weak] {
        if (auto context = weak.lock()) context->processPendingChanges();
    });
}

void ChangeMerger::processPendingChanges() {
    m_noticeScheduled = false;
    if (m_noticed.empty()) return;
    if (!NotificationCenter::defaultCenter().hasObservers(ObjectsDidChangeNotification, &m.front)) {
        for (const ManagedObjectPtr& o : m_noticed) o->m_noticed = 0;
        m_noticed.clear();
        return;
    }
    auto changes = std::make_shared<ObjectsDidChange>();
    const std::vector<ManagedObjectPtr> noticed = std::move(m_noticed);
    m_noticed.clear();
    for (const ManagedObjectPtr& o : noticed) {
        const quint8 bits = std::exchange(o->m_noticed, quint8(0));
        const bool here = o->m_context == &m.front;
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
    NotificationCenter::defaultCenter().post(ObjectsDidChangeNotification, &m.front,
                                             QVariant::fromValue(std::shared_ptr<const ObjectsDidChange>(std::move(changes))));
}

void ChangeMerger::assignValues(ManagedObject* object, const RowValues& values) {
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

void ChangeMerger::mergeChangesFromContextDidSave(const Notification& notification) {
    const auto saved = didSaveOf(notification);
    if (!saved || notification.sender == &m.front || saved->storeUuid.compare(m.front.storeUuid(), Qt::CaseInsensitive) != 0)
        return;
    for (const SavedObject& s : saved->updated) {
        ManagedObjectPtr o = m.pending.registered(s.id);
        // A fault reads the saved values when it is first used.
        if (!o || o->m_fault || o->m_state == ManagedObject::State::Inserted) continue;
        if (s.values.size() != s.changed.size()) continue;
        RowValues values = o->m_values;
        for (size_t at = 0; at < s.changed.size(); ++at) {
            const int i = s.changed[at];
            if (size_t(i) >= values.size()) continue;
            values[size_t(i)] = s.values[at];
            // Unsaved changes here stay; the values they would roll back to are the saved ones.
            for (auto& kept : o->m_originalValues)
                if (kept.first == i) kept.second = s.values[at];
        }
        assignValues(o.get(), values);
        o->awakeFromRefresh();
        notice(o.get(), NoticedRefreshed);
    }
    QSet<ObjectId> gone;
    for (const ObjectId& id : saved->deleted) {
        gone.insert(id);
        ManagedObjectPtr o = m.pending.registered(id);
        if (!o) continue;
        m.pending.dropPending(id);
        notice(o.get(), NoticedDeleted);
        m.pending.forgetObject(o.get());
    }
    // To-many lists follow their members' to-ones: read them again; pending lists lose
    // the deleted members. Before any announcement, so what is heard reads them anew.
    m.pending.forEachLive([&](const ManagedObjectPtr& o) {
        if (o->m_lists.isEmpty()) return;
        if (o->m_state == ManagedObject::State::Unchanged) {
            o->m_lists.clear();
            return;
        }
        if (!gone.isEmpty())
            for (QList<ObjectId>& list : o->m_lists) list.removeIf([&](const ObjectId& id) { return gone.contains(id); });
    });
    // Inserted objects are made only to be announced: unheard, they would go again at once,
    // and a big import would make thousands of them on this queue for nothing. Heard, they
    // are announced kAnnouncedInsertsAtOnce at a time, so an import's thousands of new
    // objects are not all alive beside the save's own copy of their values.
    const bool announced = NotificationCenter::defaultCenter().hasObservers(ObjectsDidChangeNotification, &m.front);
    static const std::vector<SavedObject> none;
    size_t madeSinceAnnounced = 0;
    for (const SavedObject& s : announced ? saved->inserted : none) {
        // An import's rows: fetches read them, and nobody here can hold one yet.
        if (s.row || m.pending.registered(s.id)) continue;
        ManagedObjectPtr o = m.pending.makeObject(s.id, s.entity);
        if (s.values.size() == o->m_values.size()) o->m_values = s.values;
        else o->m_fault = true;
        m.pending.registerObject(o);
        if (!o->m_fault) o->awakeFromFetch();
        notice(o.get(), NoticedInserted);
        if (++madeSinceAnnounced == kAnnouncedInsertsAtOnce) {
            madeSinceAnnounced = 0;
            processPendingChanges();
        }
    }
    processPendingChanges();
}

void ChangeMerger::refreshObject(const ManagedObjectPtr& object, bool mergeChanges) {
    if (!object || object->m_context != &m.front || object->m_state == ManagedObject::State::Inserted) return;
    ManagedObject* o = object.get();
    if (!mergeChanges && o->m_state != ManagedObject::State::Unchanged) {
        m.pending.dropPending(o->m_id);
        o->m_state = ManagedObject::State::Unchanged;
        o->m_changed.clear();
        o->m_originalValues.clear();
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
    if (o->m_fault && o->m_state != ManagedObject::State::Unchanged) o->ensureLoaded();  // its changes over the parent's
    Error error;
    auto snapshot = m.pending.parentSnapshot(o->m_id, &error);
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
    if (snapshot->values.size() == o->m_values.size())
        for (auto& kept : o->m_originalValues) kept.second = snapshot->values[size_t(kept.first)];
    o->m_lists.removeIf(
        [&](const auto& it) { return std::find(o->m_changed.begin(), o->m_changed.end(), it.key()) == o->m_changed.end(); });
    o->awakeFromRefresh();
    notice(o, NoticedRefreshed);
}

void ChangeMerger::refreshAllObjects() {
    std::vector<ManagedObjectPtr> live;
    m.pending.forEachLive([&](const ManagedObjectPtr& o) { live.push_back(o); });
    for (const ManagedObjectPtr& o : live) refreshObject(o, true);
}

}  // namespace platform::store::internal
