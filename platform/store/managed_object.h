#pragma once
// One stored object as a context sees it: its id, entity and values, read and set by
// key. Objects belong to one context and are used on that context's queue only;
// other queues get the object's id.
//
// Values are the store's kinds (QString, qint64, bool, double, platform::Decimal,
// platform::Date, QByteArray; invalid for absent). Through key-value coding a to-one
// relationship reads as the related object (a KeyValueCodingPtr in a QVariant) and a
// to-many one as a QVariantList of them, in a stable order. Related objects are
// kept by id inside, so holding one object does not keep its neighbours alive.
//
// Entity classes subclass ManagedObject and register a factory under their entity
// name (registerManagedObjectClass); the context then makes objects of that class.
//
// Per-key observation (observeKey) is for the few keys screens watch: the observer
// runs after the key's value changed, through a setter of this object or through a
// merge, refresh or rollback that brought a different value. A key also reports the
// changes of the keys it depends on (keyPathsForValuesAffectingKey, plain keys of
// the same object). Changes that reach an object only as the inverse side of
// another object's relationship are not reported. Entity classes that override
// didChangeValueForKey must call this class's version.

#include "platform/foundation/error.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/fetch_request.h"
#include "platform/store/key_value_object.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace platform::store {

class ManagedObjectContext;
class ManagedObject;
namespace internal {
class PendingChanges;
class Relationships;
class FetchOverlay;
class ChangeMerger;
class RootWriter;
}  // namespace internal
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// Keeps an observation of a key registered; destroying or resetting it ends it.
class KeyObservation {
public:
    KeyObservation() = default;
    KeyObservation(KeyObservation&&) noexcept = default;
    KeyObservation& operator=(KeyObservation&&) noexcept = default;
    void reset() { m_tokens.clear(); }
    bool isActive() const { return !m_tokens.empty(); }

private:
    friend class ManagedObject;
    std::vector<NotificationCenter::Token> m_tokens;
};

class ManagedObject : public KeyValueObject,
                      public platform::KeyValueCoding,
                      public platform::KeyValueObservable,
                      public std::enable_shared_from_this<ManagedObject> {
public:
    ~ManagedObject() override;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    // A plain object of the entity in no context (it offers the entity's attributes;
    // relationships need a context).
    static ManagedObjectPtr makeContextless(const EntityDescription* entity);

    ObjectId objectId() const override { return m_id; }
    const EntityDescription* entity() const override { return m_entity; }
    // Null once the object was deleted and saved, rolled back out or reset away, or
    // when it never had a context.
    ManagedObjectContext* context() const { return m_context; }

    // Key-value coding. Unknown keys read as absent (the evaluator form below tells);
    // "objectID" reads the object's ObjectId.
    QVariant valueForKey(const QString& key) const override;
    using platform::KeyValueCoding::valueForKeyPath;
    QString description() const override;
    // The evaluator's form: false for a key the entity does not have.
    bool valueForKey(const QString& key, QVariant* value) const override;

    // Sets an attribute (a value of its kind; integers, doubles and texts are taken
    // for decimals), a to-one (an object of this context as KeyValueCodingPtr, its
    // ObjectId, or invalid for none) or a to-many (a QVariantList of those). The
    // inverse relationship follows. False with an error for an unknown key, a wrong
    // kind, an object of another context, or a deleted object.
    bool setValueForKey(const QString& key, const QVariant& value, Error* error = nullptr);

    // Typed relationship access.
    ManagedObjectPtr objectForKey(const QString& key) const;
    QList<ManagedObjectPtr> objectsForKey(const QString& key) const;
    bool addObject(const QString& key, const ManagedObjectPtr& object, Error* error = nullptr);
    bool removeObject(const QString& key, const ManagedObjectPtr& object, Error* error = nullptr);

    bool isInserted() const { return m_state == State::Inserted; }
    bool isUpdated() const { return m_state == State::Updated; }
    bool isDeleted() const { return m_state == State::Deleted; }
    bool hasChanges() const { return m_state != State::Unchanged; }
    // True until its values are first read (fetched without property values), and
    // again after a refresh turned it back into a fault.
    bool isFault() const { return m_fault; }

    // Calls `observer` with `key` after the value of the key (or of a key it depends
    // on) changed. Use on the context's queue; the observation ends with the token.
    [[nodiscard]] KeyObservation observeKey(const QString& key, std::function<void(const QString& key)> observer);
    bool hasKeyObservers() const { return m_keyObservers != nullptr; }

    void didChangeValueForKey(const QString& key) override;

protected:
    ManagedObject() = default;

    // The plain keys of this object whose changes change the value of `key`
    // (displayName depends on name and customName). None by default.
    virtual QStringList keyPathsForValuesAffectingKey(const QString& key) const;

    // Lifecycle hooks of entity classes. awakeFromInsert runs once, right after the
    // object is inserted into a context (set initial values here); awakeFromFetch
    // runs when the object's stored values have been loaded into a context.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    // After the context took in values from elsewhere: a merge of another context's
    // save, refreshObject with merged changes, or a rollback. Drop cached values here.
    virtual void awakeFromRefresh() {}
    // Before the object drops its values (refreshObject without merging,
    // refreshAllObjects) or leaves its context (reset, rollback of an insert, its
    // deletion saved or merged in). Stop observing and drop caches here.
    virtual void willTurnIntoFault() {}

private:
    friend class ManagedObjectContext;
    friend class internal::PendingChanges;
    friend class internal::Relationships;
    friend class internal::FetchOverlay;
    friend class internal::ChangeMerger;
    friend class internal::RootWriter;
    enum class State : quint8 { Unchanged, Inserted, Updated, Deleted };

    void ensureLoaded() const;
    const QList<ObjectId>& listAt(int index) const;
    void noteChange(int index);
    // Before a slot of an updated object is written: its saved value, kept once.
    void keepOriginal(size_t index) {
        if (m_state != State::Updated) return;
        for (const auto& kept : m_originalValues)
            if (kept.first == int(index)) return;
        m_originalValues.emplace_back(int(index), m_values[index]);
    }
    // The values as they were at the last save.
    RowValues originalValues() const {
        RowValues values = m_values;
        for (const auto& [index, value] : m_originalValues) values[size_t(index)] = value;
        return values;
    }

    ManagedObjectContext* m_context = nullptr;
    ObjectId m_id;
    const EntityDescription* m_entity = nullptr;
    mutable RowValues m_values;  // aligned with m_entity->properties(); to-one as ObjectId
    mutable QHash<int, QList<ObjectId>> m_lists;  // to-many lists read or set so far
    mutable bool m_fault = false;
    State m_state = State::Unchanged;
    quint8 m_noticed = 0;  // the context's not yet announced change sets holding the object
    std::vector<int> m_changed;  // property indexes changed since the last save
    // For rollback: the value each slot changed since the last save had then (only
    // those slots: copying every value at an object's first change cost imports dearly).
    std::vector<std::pair<int, QVariant>> m_originalValues;
    QHash<int, QList<ObjectId>> m_originalLists;
    std::unique_ptr<NotificationCenter> m_keyObservers;  // made by the first observeKey
};

// The class of the entity's objects: `factory` makes a new, empty instance (an empty
// factory puts plain ManagedObjects back).
void registerManagedObjectClass(const QString& entityName, std::function<ManagedObject*()> factory);

// The object a value holds (KeyValueCodingPtr or ObjectRef of a managed object).
ManagedObjectPtr managedObjectFromVariant(const QVariant& value);

}  // namespace platform::store
