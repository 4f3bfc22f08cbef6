#pragma once
// Lookup tables and groups made from a list or a set: keyed by the values at a
// key path, by a block's answer, or by a combined key. Groups built from a list
// keep its order; from a set, no order is defined.
//
// Missing values: grouping puts an object without a value under the null
// placeholder (platform::VariantKey::null()), so no object is lost. The
// operations that store a read value as a key or a value (kxf_dictionaryKeyedBy,
// kxf_dictionaryWithValuesFromKeypath) leave out an object whose value is
// missing, rather than storing a key nobody can look up.
//
// Combined keys: the descriptions (platform::describeValue) of several values
// joined by ";", a missing value counting as the empty text. 1 and 1.0, and the
// text "1" and the number 1, give the same combined key; use combined keys for
// values of one kind per key.

#include "common/framework/utilities/collections/collection_key_paths.h"

// Nested groups: one level per key path. An inner level has `groups` (one subtree
// per distinct value); the innermost level has `objects`. An empty tree has
// neither.
template <class T>
struct KXGroupTree {
    QHash<platform::VariantKey, KXGroupTree> groups;
    QList<T> objects;

    bool isEmpty() const { return groups.isEmpty() && objects.isEmpty(); }
    // The subtree of a value; an empty tree when there is none.
    KXGroupTree value(const platform::VariantKey& key) const { return groups.value(key); }
    bool contains(const platform::VariantKey& key) const { return groups.contains(key); }
    friend bool operator==(const KXGroupTree& a, const KXGroupTree& b) { return a.groups == b.groups && a.objects == b.objects; }
};

// --- From components ---

// The list read as alternating keys and values (key, value, key, value ...).
// An odd count throws KXCollectionException "NSArray invalid index". Later
// entries win; a pair whose key or value is missing is left out.
QHash<platform::VariantKey, QVariant> kxf_dictionaryFromComponents(const QVariantList& components);
QHash<QString, QString> kxf_dictionaryFromComponents(const QStringList& components);

// --- Keyed by a value ---

// Each object's value at the key path -> the object; a later object with the same
// value replaces an earlier one; an object without a value is left out.
template <KXListOrSet C>
QHash<platform::VariantKey, typename C::value_type> kxf_dictionaryKeyedBy(const C& objects, const QString& keyPath) {
    QHash<platform::VariantKey, typename C::value_type> result;
    for (const auto& object : objects) {
        const QVariant key = kxf_valueForKeyPath(object, keyPath);
        if (key.isValid()) result.insert(platform::VariantKey(key), object);
    }
    return result;
}

// For each object, its value at keyPath -> its value at valuePath (later objects
// win); an object missing either value is left out.
template <KXListOrSet C>
QHash<platform::VariantKey, QVariant> kxf_dictionaryWithValuesFromKeypath(const C& objects, const QString& valuePath,
                                                                          const QString& keyPath) {
    QHash<platform::VariantKey, QVariant> result;
    for (const auto& object : objects) {
        const QVariant key = kxf_valueForKeyPath(object, keyPath);
        const QVariant value = kxf_valueForKeyPath(object, valuePath);
        if (key.isValid() && value.isValid()) result.insert(platform::VariantKey(key), value);
    }
    return result;
}

// --- Grouped by a value ---

namespace kxf_detail {
// The group key of a value read for grouping: the null placeholder for none.
inline platform::VariantKey groupKey(const QVariant& value) {
    return value.isValid() ? platform::VariantKey(value) : platform::VariantKey::null();
}
}  // namespace kxf_detail

// Each distinct value at the key (a key path when it holds ".") -> the objects
// that have it, in order; objects without a value under the null placeholder.
template <KXListOrSet C>
QHash<platform::VariantKey, QList<typename C::value_type>> kxf_groupByKeyPath(const C& objects, const QString& key) {
    QHash<platform::VariantKey, QList<typename C::value_type>> result;
    for (const auto& object : objects) result[kxf_detail::groupKey(kxf_valueForKeyPath(object, key))].append(object);
    return result;
}

// Nested grouping: by the first key path, each group then grouped by the rest.
// No key paths give an empty tree; the innermost lists keep the objects' order.
template <KXListOrSet C>
KXGroupTree<typename C::value_type> kxf_groupByKeyPaths(const C& objects, const QStringList& keyPaths) {
    using T = typename C::value_type;
    KXGroupTree<T> tree;
    if (keyPaths.isEmpty()) return tree;
    const QHash<platform::VariantKey, QList<T>> groups = kxf_groupByKeyPath(objects, keyPaths.first());
    const QStringList rest = keyPaths.mid(1);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        KXGroupTree<T> sub;
        if (rest.isEmpty()) sub.objects = it.value();
        else sub = kxf_groupByKeyPaths(it.value(), rest);
        tree.groups.insert(it.key(), std::move(sub));
    }
    return tree;
}

// The same tree built in one pass over the list. An object without a value at a
// key path goes under the null placeholder at that level.
template <KXListOrSet C>
KXGroupTree<typename C::value_type> kxf_buildTreeWithKeyPaths(const C& objects, const QStringList& keyPaths) {
    KXGroupTree<typename C::value_type> tree;
    if (keyPaths.isEmpty()) return tree;
    for (const auto& object : objects) {
        KXGroupTree<typename C::value_type>* node = &tree;
        for (const QString& path : keyPaths) node = &node->groups[kxf_detail::groupKey(kxf_valueForKeyPath(object, path))];
        node->objects.append(object);
    }
    return tree;
}

// The block's answer for each object -> the objects that gave it, in order. A
// block answering QVariant keys by platform::VariantKey (a missing answer under
// the null placeholder); any other answer type is the key type itself.
template <KXListOrSet C, class F>
auto kxf_dictionaryByGroupingWithBlock(const C& objects, F&& block) {
    using T = typename C::value_type;
    using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
    QHash<kxf_detail::KeyFor<R>, QList<T>> result;
    for (const auto& object : objects) {
        if constexpr (std::is_same_v<R, QVariant>) result[kxf_detail::groupKey(block(object))].append(object);
        else result[block(object)].append(object);
    }
    return result;
}

// --- Combined keys ---

// The descriptions of the values joined by ";".
QString kxf_combinedKeyForObjects(const QVariantList& values);
QString kxf_combinedKeyForObjects(const QStringList& values);

// The object's value at each key path, in order; a missing value becomes the
// empty text (the null placeholder stays itself).
template <class T>
QVariantList kxf_arrayWithValuesForKeys(const T& object, const QStringList& keyPaths) {
    QVariantList values;
    values.reserve(keyPaths.size());
    for (const QString& path : keyPaths) {
        const QVariant value = kxf_valueForKeyPath(object, path);
        values.append(value.isValid() ? value : QVariant(QString(QLatin1String(""))));
    }
    return values;
}

// The object's combined key for the key paths.
template <class T>
QString kxf_combinedKeyForKeys(const T& object, const QStringList& keyPaths) {
    return kxf_combinedKeyForObjects(kxf_arrayWithValuesForKeys(object, keyPaths));
}

// Each object's combined key -> the objects that have it, in order. No keys give
// an empty dictionary.
template <KXListOrSet C>
QHash<QString, QList<typename C::value_type>> kxf_groupByCombinedKeyFromKeys(const C& objects, const QStringList& keys) {
    QHash<QString, QList<typename C::value_type>> result;
    if (keys.isEmpty()) return result;
    for (const auto& object : objects) result[kxf_combinedKeyForKeys(object, keys)].append(object);
    return result;
}

// Each object's combined key -> the object (later objects win). No keys give an
// empty dictionary.
template <KXListOrSet C>
QHash<QString, typename C::value_type> kxf_keyByCombinedKeyFromKeys(const C& objects, const QStringList& keys) {
    QHash<QString, typename C::value_type> result;
    if (keys.isEmpty()) return result;
    for (const auto& object : objects) result.insert(kxf_combinedKeyForKeys(object, keys), object);
    return result;
}

// One object per distinct combined key: the last one that has it. Returned in the
// order of the kept objects in the receiver (callers may rely on no order). No
// keys give an empty list.
template <KXListOrSet C>
QList<typename C::value_type> kxf_arrayByDiscardingDuplicatesForKeys(const C& objects, const QStringList& keys) {
    using T = typename C::value_type;
    QList<T> result;
    if (keys.isEmpty()) return result;
    QList<QString> combined;
    QHash<QString, qsizetype> lastIndex;
    for (const auto& object : objects) {
        combined.append(kxf_combinedKeyForKeys(object, keys));
        lastIndex.insert(combined.last(), combined.size() - 1);
    }
    qsizetype i = 0;
    for (const auto& object : objects) {
        if (lastIndex.value(combined.at(i)) == i) result.append(object);
        ++i;
    }
    return result;
}
