#pragma once
// What the in-memory evaluator reads: an object that answers values by key. The
// contexts' ManagedObjects implement it; plain QVariantMap rows are read directly by
// the evaluator.
//
// Values follow the store's kinds: QString, qint64, bool, double, Decimal,
// platform::Date, QByteArray, invalid QVariant for absent; a to-one relationship is a
// QVariant holding an ObjectRef (or an ObjectId, or a KeyValueCodingPtr of such an
// object, which normalizedValue turns into its ObjectRef), a to-many one a
// QVariantList of them.

#include "platform/store/object_id.h"

#include <QMetaType>
#include <QVariant>

#include <memory>

namespace platform::store {

class EntityDescription;

class KeyValueObject {
public:
    virtual ~KeyValueObject() = default;
    // False when the object has no such key (an error for the caller); true with an
    // invalid value when the key exists and the value is absent.
    virtual bool valueForKey(const QString& key, QVariant* value) const = 0;
    virtual ObjectId objectId() const { return {}; }
    virtual const EntityDescription* entity() const { return nullptr; }
};

using ObjectRef = std::shared_ptr<const KeyValueObject>;

}  // namespace platform::store

Q_DECLARE_METATYPE(platform::store::ObjectRef)
