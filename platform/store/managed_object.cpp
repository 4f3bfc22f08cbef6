/*
 * Reads and changes one object's values by key, and chooses the class a new object is made of.
 * Attributes and to-one ids sit in a vector indexed by property and are loaded through the context
 * on first use; to-many ids are cached apart, by property index. A set checks key, queue, state
 * and kind before it touches anything, then runs the will-change hook, the change and the
 * did-change hook. Attribute slots are written here, while relationship changes are handed to the
 * context. The did-change hook is what reaches the observers of a key.
 */
#include "platform/store/managed_object.h"

#include <atomic>

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/variant_in_place.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate_evaluator.h"
#include "platform/store/store_error.h"
#include "platform/store/value_codec.h"

#include <QMutex>
#include <QReadWriteLock>

namespace platform::store {

namespace {

// The factories all threads share. The lock guards the hash; the generation is atomic so that a
// thread can tell without the lock whether its own cache is out of date.
struct ClassRegistry {
    QReadWriteLock lock;
    QHash<QString, std::function<ManagedObject*()>> factories;
    std::atomic<quint64> generation{0};  // moves with every registration
};

ClassRegistry& classRegistry() {
    // Built on first use, so a registration made during static initialization of another source
    // file finds it ready.
    static ClassRegistry registry;
    return registry;
}

Error keyError(StoreErrorCode code, const QString& text) { return storeError(code, text); }

// Whether setting `value` over `slot` changes nothing: texts and integers (what
// an import sets again and again) compared at once, the rest as predicates compare.
bool sameValue(const QVariant& slot, const QVariant& value) {
    // Comparing the type pointers is the quick test. One type may have more than one such pointer,
    // so a mismatch is checked again through QMetaType before the values count as different.
    const QtPrivate::QMetaTypeInterface* type = variantType(slot);
    if (type != variantType(value)) return slot.metaType() == value.metaType() && valuesEqual(slot, value);
    if (variantHolds<QString>(slot))
        return *static_cast<const QString*>(slot.constData()) == *static_cast<const QString*>(value.constData());
    if (variantHolds<qint64>(slot))
        return *static_cast<const qint64*>(slot.constData()) == *static_cast<const qint64*>(value.constData());
    return valuesEqual(slot, value);
}

}  // namespace

void registerManagedObjectClass(const QString& entityName, std::function<ManagedObject*()> factory) {
    ClassRegistry& r = classRegistry();
    QWriteLocker locker(&r.lock);
    if (factory) r.factories.insert(entityName, std::move(factory));
    else r.factories.remove(entityName);
    // Raised after the hash has changed: a thread that reads the new number with acquire clears
    // its cache and then looks up the new factories.
    r.generation.fetch_add(1, std::memory_order_release);
}

namespace {
// ManagedObject's constructor is protected, so an empty subclass stands in for entities without a
// class of their own.
ManagedObject* newPlainManagedObject() {
    struct Plain : ManagedObject {};
    return new Plain;
}
}  // namespace

ManagedObject* newManagedObjectOfEntity(const EntityDescription* entity);
ManagedObject* newManagedObjectOfEntity(const EntityDescription* entity) {
    // Each thread keeps the factories it looked up: imports make thousands of
    // objects, and every look-up in the shared registry would take its lock.
    struct Cached {
        QString name;  // an entity's address may come back for another model
        std::function<ManagedObject*()> factory;
    };
    thread_local QHash<const EntityDescription*, Cached> cache;
    thread_local quint64 cachedGeneration = ~quint64(0);
    ClassRegistry& r = classRegistry();
    const quint64 generation = r.generation.load(std::memory_order_acquire);
    // The number is read before any look-up. A registration that slips in between leaves the older
    // number here, so the next call clears the cache once more.
    if (generation != cachedGeneration) {
        cache.clear();
        cachedGeneration = generation;
    }
    auto it = cache.find(entity);
    // The same text (shared, so at the same address) is the common case.
    if (it == cache.end() || (it->name.constData() != entity->name().constData() && it->name != entity->name())) {
        QReadLocker locker(&r.lock);
        // An entity without a factory is cached too, with an empty function, so it also takes the
        // lock only once per generation.
        it = cache.insert(entity, Cached{entity->name(), r.factories.value(entity->name())});
    }
    // An empty factory, or one that returns null, falls through to a plain object.
    if (it->factory)
        if (ManagedObject* object = it->factory()) return object;
    return newPlainManagedObject();
}

ManagedObjectPtr managedObjectFromVariant(const QVariant& value) {
    // The cast gives null when the pointer holds some other key-value coding object.
    if (value.metaType() == QMetaType::fromType<KeyValueCodingPtr>())
        return std::dynamic_pointer_cast<ManagedObject>(value.value<KeyValueCodingPtr>());
    if (value.metaType() == QMetaType::fromType<ObjectRef>()) {
        const ObjectRef ref = value.value<ObjectRef>();
        auto* object = dynamic_cast<const ManagedObject*>(ref.get());
        // shared_from_this() joins the existing ownership; a new shared_ptr made from the raw
        // pointer would delete the object a second time.
        return object ? std::const_pointer_cast<ManagedObject>(object->shared_from_this()) : nullptr;
    }
    return nullptr;
}

ManagedObject::~ManagedObject() = default;

ManagedObjectPtr ManagedObject::makeContextless(const EntityDescription* entity) {
    if (!entity) return nullptr;
    ManagedObjectPtr object(newPlainManagedObject());  // none of the entity class's own operations
    object->m_entity = entity;
    // One slot per property, so that property indexes fit. Attributes get their defaults below,
    // and relationship slots stay invalid.
    object->m_values.resize(entity->properties().size());
    for (const AttributeDescription* a : entity->attributes())
        object->m_values[size_t(entity->propertyIndex(a->name()))] = a->defaultValue();
    return object;
}

void ManagedObject::ensureLoaded() const {
    if (!m_fault) return;
    // Cleared before the load, so that reads of this object from fillFault or awakeFromFetch do
    // not start the load again. The hook runs last because it may read the loaded values.
    m_fault = false;
    if (m_context) {
        auto* self = const_cast<ManagedObject*>(this);
        m_context->fillFault(self);
        self->awakeFromFetch();
    }
}

const QList<ObjectId>& ManagedObject::listAt(int index) const {
    auto it = m_lists.find(index);
    // An empty list that is present counts as read, so the context is not asked again while the
    // entry stays.
    if (it != m_lists.end()) return *it;
    QList<ObjectId> ids;
    if (m_context) {
        // The cast is unchecked: the index must be that of a relationship.
        const auto* rel = static_cast<const RelationshipDescription*>(m_entity->properties()[size_t(index)]);
        Error error;
        auto found = m_context->relatedIdsInChain(m_id, rel, &error);
        if (found) ids = std::move(*found);
        else
            qWarning("Related objects of %s.%s could not be read: %s", qPrintable(m_entity->name()), qPrintable(rel->name()),
                     qPrintable(error.debugString()));
    }
    return *m_lists.insert(index, ids);
}

// An unknown key returns false and leaves the output untouched, while a known key without a value
// returns true with an invalid variant.
bool ManagedObject::valueForKey(const QString& key, QVariant* value) const {
    const int index = m_entity ? m_entity->propertyIndex(key) : -1;
    if (index < 0) {
        // A reserved name in the model, so it never hides a property.
        if (key != QLatin1String("objectID")) return false;
        *value = m_id.isNull() ? QVariant() : QVariant::fromValue(m_id);
        return true;
    }
    // Even a read has to be on the context's queue, because it may fill the fault or add a to-many
    // list.
    if (m_context) m_context->checkQueue("valueForKey");
    const PropertyDescription* p = m_entity->properties()[size_t(index)];
    if (!p->isRelationship()) {
        ensureLoaded();
        *value = m_values[size_t(index)];
        return true;
    }
    const auto* rel = static_cast<const RelationshipDescription*>(p);
    // Without a context there is nothing to turn ids into objects, so a to-many reads as an empty
    // list and a to-one as absent.
    if (!m_context) {
        *value = rel->isToMany() ? QVariant(QVariantList()) : QVariant();
        return true;
    }
    if (!rel->isToMany()) {
        ensureLoaded();
        // An empty slot gives a null id here, which then reads as absent.
        const ObjectId id = m_values[size_t(index)].value<ObjectId>();
        *value = id.isNull() ? QVariant() : objectVariant(m_context->objectFor(id));
        return true;
    }
    QVariantList items;
    for (const ObjectId& id : listAt(index)) items << objectVariant(m_context->objectFor(id));
    *value = items;
    return true;
}

QVariant ManagedObject::valueForKey(const QString& key) const {
    QVariant value;
    valueForKey(key, &value);
    return value;
}

QString ManagedObject::description() const {
    return QStringLiteral("<%1 %2>").arg(m_entity ? m_entity->name() : QStringLiteral("?"), m_id.debugString());
}

ManagedObjectPtr ManagedObject::objectForKey(const QString& key) const { return managedObjectFromVariant(valueForKey(key)); }

QList<ManagedObjectPtr> ManagedObject::objectsForKey(const QString& key) const {
    QList<ManagedObjectPtr> out;
    // An unknown key or absent value gives an empty list, and items that hold no managed object
    // are left out.
    for (const QVariant& v : valueForKey(key).toList())
        if (auto o = managedObjectFromVariant(v)) out << o;
    return out;
}

bool ManagedObject::setValueForKey(const QString& key, const QVariant& value, Error* error) {
    const int index = m_entity ? m_entity->propertyIndex(key) : -1;
    if (index < 0) {
        setError(error,
                 keyError(UnknownKey,
                          QStringLiteral("The entity %1 has no key \"%2\".").arg(m_entity ? m_entity->name() : QString(), key)));
        return false;
    }
    if (m_context) m_context->checkQueue("setValueForKey");
    if (m_state == State::Deleted) {
        setError(error, keyError(InvalidValue, QStringLiteral("A deleted object cannot be changed.")));
        return false;
    }
    const PropertyDescription* p = m_entity->properties()[size_t(index)];
    if (!p->isRelationship()) {
        const auto v = attributeValue(static_cast<const AttributeDescription*>(p)->type(), value);
        if (!v) {
            setError(error, keyError(InvalidValue,
                                     QStringLiteral("The value for %1.%2 is of the wrong kind.").arg(m_entity->name(), key)));
            return false;
        }
        // The comparison below and the original kept for rollback both need the stored value,
        // which a fault does not hold yet.
        ensureLoaded();
        QVariant& slot = m_values[size_t(index)];
        // Setting an equal value succeeds without running hooks, calling observers or marking the
        // object changed.
        if (sameValue(slot, *v)) return true;
        willChangeValueForKey(key);
        // The order matters. keepOriginal does nothing unless the state is Updated, so the context
        // marks the object first; and it copies the slot, so the slot is written after it. Setting
        // 3 to 5 and then to 7 keeps 3, because the second call finds the entry already there.
        if (m_context) m_context->markChanged(this);
        keepOriginal(size_t(index));
        slot = *v;
        noteChange(index);
        didChangeValueForKey(key);
        return true;
    }
    if (!m_context) {
        setError(error, keyError(InvalidValue, QStringLiteral("Relationships need an object in a context.")));
        return false;
    }
    const auto* rel = static_cast<const RelationshipDescription*>(p);
    // Objects and ids to ids of this context.
    auto idOf = [&](const QVariant& item, ObjectId* out) -> bool {
        // An invalid or null item succeeds and leaves the output id null: that clears a to-one and
        // is skipped in a to-many.
        if (!item.isValid() || item.typeId() == QMetaType::Nullptr) return true;
        ObjectId id;
        if (item.metaType() == QMetaType::fromType<ObjectId>()) {
            id = item.value<ObjectId>();
        } else if (auto o = managedObjectFromVariant(item)) {
            if (o->m_context != m_context) {
                setError(error,
                         keyError(InvalidValue,
                                  QStringLiteral("The object for %1.%2 belongs to another context.").arg(m_entity->name(), key)));
                return false;
            }
            id = o->m_id;
        } else {
            setError(error,
                     keyError(InvalidValue, QStringLiteral("The value for %1.%2 is no object.").arg(m_entity->name(), key)));
            return false;
        }
        // Entities are compared by their root, so an object of any entity in the destination's
        // inheritance tree passes.
        if (!id.isNull() && id.entity()->root() != rel->destination()->root()) {
            setError(error, keyError(InvalidValue, QStringLiteral("The object for %1.%2 is no %3.")
                                                       .arg(m_entity->name(), key, rel->destination()->name())));
            return false;
        }
        *out = id;
        return true;
    };
    if (!rel->isToMany()) {
        ObjectId target;
        // idOf has already filled in the error when it fails.
        if (!idOf(value, &target)) return false;
        ensureLoaded();
        if (m_values[size_t(index)].value<ObjectId>() == target) return true;
        // The hooks stay paired: the did-change call follows even when the context refuses the
        // change.
        willChangeValueForKey(key);
        const bool ok = m_context->setToOne(this, rel, target, error);
        didChangeValueForKey(key);
        return ok;
    }
    QList<ObjectId> targets;
    const QVariantList items = value.isValid() ? value.toList() : QVariantList();
    // Every item is resolved before the context is called, so one bad item leaves the relationship
    // as it was. Repeats are dropped and the first position counts: a, b, a becomes a, b.
    for (const QVariant& item : items) {
        ObjectId id;
        if (!idOf(item, &id)) return false;
        if (!id.isNull() && !targets.contains(id)) targets << id;
    }
    willChangeValueForKey(key);
    const bool ok = m_context->setToMany(this, rel, targets, error);
    didChangeValueForKey(key);
    return ok;
}

bool ManagedObject::addObject(const QString& key, const ManagedObjectPtr& object, Error* error) {
    if (!object) return true;
    // Reads the whole list and sets it again with one more entry, so the checks and hooks of
    // setValueForKey apply. An unknown key reads as an empty list here and is reported there.
    QVariantList items = valueForKey(key).toList();
    for (const QVariant& v : items)
        if (managedObjectFromVariant(v) == object) return true;
    items << objectVariant(object);
    return setValueForKey(key, items, error);
}

bool ManagedObject::removeObject(const QString& key, const ManagedObjectPtr& object, Error* error) {
    QVariantList items = valueForKey(key).toList();
    const qsizetype before = items.size();
    items.removeIf([&](const QVariant& v) { return managedObjectFromVariant(v) == object; });
    // Nothing was taken out, so the list is not set again and no hooks run.
    if (items.size() == before) return true;
    return setValueForKey(key, items, error);
}

QStringList ManagedObject::keyPathsForValuesAffectingKey(const QString&) const { return {}; }

KeyObservation ManagedObject::observeKey(const QString& key, std::function<void(const QString& key)> observer) {
    KeyObservation observation;
    // Without an observer the returned observation is inactive.
    if (!observer) return observation;
    if (!m_keyObservers) m_keyObservers = std::make_unique<NotificationCenter>();
    // The observer is shared because the same call is registered under several keys. It reports
    // the observed key, not the source: for a displayName that depends on name, a change of name
    // calls it with displayName.
    auto shared = std::make_shared<std::function<void(const QString&)>>(std::move(observer));
    auto call = [shared, key](const Notification&) { (*shared)(key); };
    observation.m_tokens.push_back(m_keyObservers->addObserver(key, call));
    // Only the direct dependencies are registered; theirs are not followed. The key itself is
    // skipped, or one change would run the observer twice.
    for (const QString& source : keyPathsForValuesAffectingKey(key))
        if (source != key) observation.m_tokens.push_back(m_keyObservers->addObserver(source, call));
    return observation;
}

void ManagedObject::didChangeValueForKey(const QString& key) {
    // The key serves as the notification name, so a post reaches just the observers registered
    // under it. Without an earlier observeKey there is no center and nothing happens.
    if (m_keyObservers) m_keyObservers->post(key, this);
}

void ManagedObject::noteChange(int index) {
    if (m_state == State::Inserted) return;  // every value is written anyway
    // Each index is listed once, in the order of first change.
    if (std::find(m_changed.begin(), m_changed.end(), index) == m_changed.end()) m_changed.push_back(index);
}

}  // namespace platform::store
