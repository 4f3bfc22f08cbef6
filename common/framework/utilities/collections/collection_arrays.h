#pragma once
// Building arrays and sets from several, and the array operations that slice,
// sort, filter and map. Every operation returns a new collection; results built
// from a list keep its order.

#include "common/framework/utilities/collections/collection_key_paths.h"

#include <algorithm>
#include <optional>

// --- Building ---

// All objects of the lists, list after list, in order.
template <class T>
QList<T> kxf_arrayWithArrays(const QList<QList<T>>& lists) {
    QList<T> result;
    for (const QList<T>& list : lists) result.append(list);
    return result;
}

// All objects of each set in turn (in no defined order within a set).
template <class T>
QList<T> kxf_arrayWithSets(const QList<QSet<T>>& sets) {
    QList<T> result;
    for (const QSet<T>& set : sets)
        for (const T& value : set) result.append(value);
    return result;
}

// The objects of the lists in order, each only at its first occurrence (equal
// objects as kxf_detail::isEqual says: values by platform::valuesEqual).
template <class T>
QList<T> kxf_arrayWithUnionOfArrays(const QList<QList<T>>& lists) {
    QList<T> result;
    kxf_detail::FirstOccurrences<T> seen;
    for (const QList<T>& list : lists)
        for (const T& value : list)
            if (seen.insert(value)) result.append(value);
    return result;
}

template <class T>
QSet<T> kxf_setWithSets(const QList<QSet<T>>& sets) {
    QSet<T> result;
    for (const QSet<T>& set : sets) result.unite(set);
    return result;
}

// --- Slicing ---

template <class T>
QList<T> kxf_reverse(const QList<T>& list) {
    return QList<T>(list.crbegin(), list.crend());
}

// The object at count - 1 - index (0 is the last); none when out of range.
template <class T>
std::optional<T> kxf_reverseObjectAtIndex(const QList<T>& list, qsizetype index) {
    if (index < 0 || index >= list.size()) return std::nullopt;
    return list.at(list.size() - 1 - index);
}

// The first min(n, count) objects; none for n <= 0.
template <class T>
QList<T> kxf_arrayFromBeginning(const QList<T>& list, qsizetype n) {
    return list.first(std::clamp<qsizetype>(n, 0, list.size()));
}

// The last min(n, count) objects, in their order; none for n <= 0.
template <class T>
QList<T> kxf_arrayFromEnd(const QList<T>& list, qsizetype n) {
    return list.last(std::clamp<qsizetype>(n, 0, list.size()));
}

// --- Sorting (stable: equal objects keep their order) ---

// Ascending by the objects' own comparison: operator<, and for values
// platform::compareValues (numbers numerically, texts by code units, dates by
// time; a missing value first).
template <class T>
QList<T> kxf_sortedArray(const QList<T>& list) {
    QList<T> result = list;
    std::stable_sort(result.begin(), result.end(), [](const T& a, const T& b) { return kxf_detail::lessThan(a, b); });
    return result;
}

// Ascending by the values at the key paths, the first deciding and each later one
// breaking the ties of the earlier ones (platform::compareValues; objects without
// a value come first).
template <class T>
QList<T> kxf_sortedArrayWithProperties(const QList<T>& list, const QStringList& keyPaths) {
    // Read each key path once per object, then sort positions.
    QList<QVariantList> values;
    values.reserve(list.size());
    for (const T& object : list) {
        QVariantList row;
        row.reserve(keyPaths.size());
        for (const QString& path : keyPaths) row.append(kxf_valueForKeyPath(object, path));
        values.append(row);
    }
    QList<qsizetype> order(list.size());
    for (qsizetype i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        for (qsizetype k = 0; k < keyPaths.size(); ++k) {
            const int c = platform::compareValues(values[a][k], values[b][k]);
            if (c != 0) return c < 0;
        }
        return false;
    });
    QList<T> result;
    result.reserve(list.size());
    for (qsizetype i : order) result.append(list.at(i));
    return result;
}

template <class T>
QList<T> kxf_sortedArrayWith(const QList<T>& list, const QString& keyPath) {
    return kxf_sortedArrayWithProperties(list, QStringList{keyPath});
}

// --- Filtering (a list gives a list in order, a set a set) ---

template <KXListOrSet C>
C kxf_findAllWithPredicate(const C& objects, const std::function<bool(const typename C::value_type&)>& predicate) {
    C result;
    for (const auto& object : objects)
        if (predicate(object)) kxf_detail::addTo(result, object);
    return result;
}

// The objects whose value for the key equals the value ("key == value"):
// platform::valuesEqual, so never a missing value; but a missing value or the
// null placeholder as the value finds the objects that have no value there
// ("key == nil").
template <KXListOrSet C>
C kxf_findAllWhereProperty(const C& objects, const QString& key, const QVariant& value) {
    const bool wantsNone = platform::isMissingOrNull(value);
    const platform::VariantKey wanted(value);
    C result;
    for (const auto& object : objects) {
        const QVariant found = kxf_valueForKeyPath(object, key);
        const bool match = wantsNone ? platform::isMissingOrNull(found) : platform::VariantKey(found) == wanted;
        if (match) kxf_detail::addTo(result, object);
    }
    return result;
}

// The objects whose value for the key is YES (the number 1) / NO (the number 0);
// an object without a value is in neither.
template <KXListOrSet C>
C kxf_findAllWhereTrue(const C& objects, const QString& key) {
    return kxf_findAllWhereProperty(objects, key, QVariant(true));
}
template <KXListOrSet C>
C kxf_findAllWhereFalse(const C& objects, const QString& key) {
    return kxf_findAllWhereProperty(objects, key, QVariant(false));
}

// --- Mapping ---

// The block's result for each object, in order. A block answering QVariant gives
// a QVariantList in which a missing result is the null placeholder, so the count
// never changes; a block answering any other type gives a list of that type.
template <class T, class F>
auto kxf_arrayByMappingWithBlock(const QList<T>& list, F&& block) {
    using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
    QList<R> result;
    result.reserve(list.size());
    for (const T& object : list) {
        if constexpr (std::is_same_v<R, QVariant>) {
            QVariant value = block(object);
            result.append(value.isValid() ? std::move(value) : platform::nullValue());
        } else {
            result.append(block(object));
        }
    }
    return result;
}

// --- Objects of a class ---

// The first object that is a U (or derived from it); none when there is none.
template <class U, class B>
std::shared_ptr<U> kxk_firstObjectOfClass(const QList<std::shared_ptr<B>>& list) {
    for (const auto& object : list)
        if (auto cast = std::dynamic_pointer_cast<U>(object)) return cast;
    return nullptr;
}
template <class U, class B>
U* kxk_firstObjectOfClass(const QList<B*>& list) {
    for (B* object : list)
        if (U* cast = dynamic_cast<U*>(object)) return cast;
    return nullptr;
}
template <class U>
std::shared_ptr<U> kxk_firstObjectOfClass(const QVariantList& list) {
    for (const QVariant& value : list)
        if (auto cast = platform::objectFromVariant<U>(value)) return cast;
    return nullptr;
}
