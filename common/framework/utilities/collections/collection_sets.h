#pragma once
// Flattening a set one level deep.

#include "common/framework/utilities/collections/collection_key_paths.h"

// For each member: the members of it when it holds a set (QSet<VariantKey>), the
// objects of it when it holds a list (QVariantList, QStringList), else the
// member itself. One level only.
QSet<platform::VariantKey> kxf_setByFlatteningSet(const QSet<platform::VariantKey>& set);

// The typed forms: a set of sets, or of lists, gives the set of their members.
template <class T>
QSet<T> kxf_setByFlatteningSet(const QSet<QSet<T>>& set) {
    QSet<T> result;
    for (const QSet<T>& member : set) result.unite(member);
    return result;
}
template <class T>
QSet<T> kxf_setByFlatteningSet(const QSet<QList<T>>& set) {
    QSet<T> result;
    for (const QList<T>& member : set)
        for (const T& value : member) result.insert(value);
    return result;
}
