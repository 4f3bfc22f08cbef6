#pragma once
// Key-value coding: reading a named property of an object, and following a
// key path ("product.account.name") from object to object.
//
// How values travel
// -----------------
// Every value read through a key is a QVariant:
//   - a missing value (no such key, no value there) is an invalid QVariant;
//   - the null placeholder, which stands for "no value" *inside* a collection
//     (a list or map entry that must hold something), is a QVariant holding
//     std::nullptr_t: nullValue(), tested with isNullPlaceholder(). It is the form
//     QJsonValue::Null takes in toVariant(), so decoded server answers carry it
//     as they are. It is a value: a map entry holding it is present.
//   - an object is a QVariant holding std::shared_ptr<KeyValueCoding>
//     (objectVariant(), objectFromVariant()). A shared pointer, not a raw one,
//     because the object store keeps the objects of a context weakly: whoever
//     holds a value read through a relationship must keep the object alive.
//     Two object values are equal only when they are the very same object.
//   - everything else is the plain Qt value: QString, bool, integers, double,
//     platform::Date, QVariantMap, QVariantList, ...
//
// Who implements it
// -----------------
// The object store's managed objects implement KeyValueCoding (and
// KeyValueObservable, for the few keys screens watch); the entity classes
// (TVKProduct, ...) are thin typed views over them. A type that is not an
// object can still be followed: valueForKeyPath() reads QVariantMap and
// QVariantHash values by key.

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <concepts>
#include <memory>

namespace platform {

class KeyValueCoding {
public:
    virtual ~KeyValueCoding();

    // The value of the property named key; an invalid QVariant when the object
    // has no such property or no value for it.
    virtual QVariant valueForKey(const QString& key) const = 0;

    // Follows the key path: the value for its first key, then the rest of the
    // path read from that value (through objects, QVariantMap and QVariantHash).
    // Missing as soon as a step is missing, is the null placeholder, or is a
    // value that has no keys.
    QVariant valueForKeyPath(const QString& path) const;

    // Text for logs and for combined keys of object values; the store gives its
    // objects a better one.
    virtual QString description() const;
};

using KeyValueCodingPtr = std::shared_ptr<KeyValueCoding>;

// The hook of per-key change observation: announced before and after a key's
// value changes. The default does nothing; the object store routes these to the
// observers of the key.
class KeyValueObservable {
public:
    virtual ~KeyValueObservable();
    virtual void willChangeValueForKey(const QString& key);
    virtual void didChangeValueForKey(const QString& key);
};

// --- The null placeholder ---

QVariant nullValue();
bool isNullPlaceholder(const QVariant& value);
// Missing (invalid) or the null placeholder.
inline bool isMissingOrNull(const QVariant& value) { return !value.isValid() || isNullPlaceholder(value); }

// --- Objects in values ---

// A value holding the object; an invalid QVariant for no object.
QVariant objectVariant(const KeyValueCodingPtr& object);
template <class T>
requires std::derived_from<T, KeyValueCoding> QVariant objectVariant(const std::shared_ptr<T>& object) {
    return objectVariant(std::static_pointer_cast<KeyValueCoding>(object));
}
bool isObjectValue(const QVariant& value);
// The object a value holds; null when it holds none.
KeyValueCodingPtr objectFromVariant(const QVariant& value);
// The object a value holds when it is a T (or derived from it); null otherwise.
template <class T>
std::shared_ptr<T> objectFromVariant(const QVariant& value) {
    return std::dynamic_pointer_cast<T>(objectFromVariant(value));
}

// --- Reading values ---

// The value for one key of a value: an object's valueForKey, a QVariantMap's or
// QVariantHash's entry; missing for any other value (texts, numbers, the null
// placeholder, lists) and for a missing value.
QVariant valueForKey(const QVariant& value, const QString& key);
// The value at the key path, followed key by key as valueForKey() does.
QVariant valueForKeyPath(const QVariant& value, const QString& path);

// --- Describing, comparing ---

// The text description of a value: texts as they are; numbers in the shortest
// form that reads back (1 and 1.0 both "1", YES "1"); dates as
// "2013-01-01 00:00:00 +0000"; the null placeholder "<null>"; objects their
// description(); a missing value the empty text.
QString describeValue(const QVariant& value);

// Equality of values as collections use it (dictionary keys, set members,
// "key == value" filters): numbers by numeric value whatever their type (bool
// counts as 0 and 1), texts by their UTF-16 code units, dates by instant,
// objects by identity, the null placeholder equal to itself only, a missing value
// equal to a missing value only. Values of different kinds are never equal (the
// text "1" is not the number 1). Other types: same type and Qt's equality.
bool valuesEqual(const QVariant& a, const QVariant& b);

// A total order consistent with valuesEqual, for sorting: missing first, then
// the null placeholder, numbers, texts, dates, objects, other values; within a
// kind, ascending (numbers numerically, texts by code units, dates by time,
// objects by address). Negative, zero or positive.
int compareValues(const QVariant& a, const QVariant& b);

}  // namespace platform

Q_DECLARE_METATYPE(platform::KeyValueCodingPtr)
