#pragma once
// What the collection operations need of the objects they hold.
//
// Reading a key path of an element: the operations call
//     kxf_valueForKeyPath(element, keyPath)   -> QVariant (invalid when missing)
// unqualified, so an element type may bring its own overload (declared before
// use, or beside the type so argument-dependent lookup finds it). Given here:
//   - QVariant, QVariantMap, QVariantHash, platform::VariantKey: followed by
//     platform::valueForKeyPath (objects and maps inside them included);
//   - any type with a member `valueForKeyPath(const QString&) const` (objects
//     implementing platform::KeyValueCoding, and typed views over them);
//   - any pointer-like type to such a type (raw pointers, std::shared_ptr,
//     QSharedPointer); a null pointer has no values.
//
// Keys built from values are platform::VariantKey (numbers by value, texts by
// code units, objects by identity, the null placeholder as a key of its own).
// A set of mixed values is QSet<platform::VariantKey>.
//
// Programming errors (an odd component count, a value under two keys, an index
// out of range) throw KXCollectionException, a KXException that also carries the
// exception's name.

#include "common/framework/utilities/errors/kx_exception.h"
#include "platform/foundation/date.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/variant_key.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>
#include <QVariantMap>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

class KXCollectionException : public KXException {
public:
    KXCollectionException(const QString& name, const QString& operation, const QString& reason)
        : KXException(operation, reason), m_name(name) {}
    // "NSArray invalid index", "NSInvalidArgumentException" or "NSRangeException".
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

inline const QString kKXArrayInvalidIndexException = QStringLiteral("NSArray invalid index");
inline const QString kKXInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
inline const QString kKXRangeException = QStringLiteral("NSRangeException");

// --- Reading key paths of elements ---

inline QVariant kxf_valueForKeyPath(const QVariant& value, const QString& keyPath) {
    return platform::valueForKeyPath(value, keyPath);
}
inline QVariant kxf_valueForKeyPath(const QVariantMap& map, const QString& keyPath) {
    return platform::valueForKeyPath(QVariant(map), keyPath);
}
inline QVariant kxf_valueForKeyPath(const QVariantHash& hash, const QString& keyPath) {
    return platform::valueForKeyPath(QVariant(hash), keyPath);
}
inline QVariant kxf_valueForKeyPath(const platform::VariantKey& key, const QString& keyPath) {
    return platform::valueForKeyPath(key.value(), keyPath);
}

template <class T>
requires requires(const T& object, const QString& path) {
    { object.valueForKeyPath(path) } -> std::convertible_to<QVariant>;
}
QVariant kxf_valueForKeyPath(const T& object, const QString& keyPath) { return object.valueForKeyPath(keyPath); }

template <class P>
requires requires(const P& pointer, const QString& path) {
    { pointer->valueForKeyPath(path) } -> std::convertible_to<QVariant>;
    {static_cast<bool>(pointer)};
}
QVariant kxf_valueForKeyPath(const P& pointer, const QString& keyPath) {
    return pointer ? QVariant(pointer->valueForKeyPath(keyPath)) : QVariant();
}

namespace kxf_detail {

template <class C>
struct IsListOrSet : std::false_type {};
template <class T>
struct IsListOrSet<QList<T>> : std::true_type {};
template <class T>
struct IsListOrSet<QSet<T>> : std::true_type {};

// QVariant cannot key a hash by itself: keys made from it are VariantKeys.
template <class V>
using KeyFor = std::conditional_t<std::is_same_v<V, QVariant>, platform::VariantKey, V>;

template <class V>
KeyFor<V> keyFor(const V& value) {
    return KeyFor<V>(value);
}

template <class T>
void addTo(QList<T>& list, const T& value) {
    list.append(value);
}
template <class T>
void addTo(QSet<T>& set, const T& value) {
    set.insert(value);
}

template <class T>
concept Hashable = requires(const T& value) {
    { qHash(value) } -> std::convertible_to<size_t>;
}
|| requires(const T& value) {
    { std::hash<T>{}(value) } -> std::convertible_to<size_t>;
};

// Ascending order of elements by their own comparison.
template <class T>
bool lessThan(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, QVariant>) return platform::compareValues(a, b) < 0;
    else return a < b;
}

// Equality of elements, as the union and duplicate tests use it.
template <class T>
bool isEqual(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, QVariant>) return platform::valuesEqual(a, b);
    else return a == b;
}

// The text description of a value, for exception reasons.
template <class T>
QString describe(const T& value) {
    if constexpr (std::is_same_v<T, QVariant>) {
        return platform::describeValue(value);
    } else if constexpr (std::is_same_v<T, platform::VariantKey>) {
        return platform::describeValue(value.value());
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, platform::Date>) {
        return platform::describeValue(QVariant::fromValue(value));
    } else if constexpr (requires { value->description(); }) {
        return value ? QString(value->description()) : QStringLiteral("<null>");
    } else if constexpr (requires(QDebug & debug) { debug << value; }) {
        QString text;
        QDebug(&text).noquote().nospace() << value;
        return text;
    } else {
        return QStringLiteral("<value>");
    }
}

// Keeps the first of equal elements: by hash where the element has one, else by
// comparing with every element kept so far.
template <class T>
class FirstOccurrences {
public:
    bool insert(const T& value) {
        if constexpr (std::is_same_v<T, QVariant>) {
            const platform::VariantKey key(value);
            if (m_keys.contains(key)) return false;
            m_keys.insert(key);
        } else if constexpr (Hashable<T>) {
            if (m_seen.contains(value)) return false;
            m_seen.insert(value);
        } else {
            for (const T& kept : m_seen)
                if (isEqual(kept, value)) return false;
            m_seen.append(value);
        }
        return true;
    }

private:
    QSet<platform::VariantKey> m_keys;
    std::conditional_t<Hashable<T>, QSet<T>, QList<T>> m_seen;
};

}  // namespace kxf_detail

// Lists and sets: what the operations that take "an array or a set" accept.
template <class C>
concept KXListOrSet = kxf_detail::IsListOrSet<C>::value;
