#pragma once
// Operations that change the list they are given.

#include "common/framework/utilities/collections/collection_key_paths.h"

#include <optional>

// Removes the object at `from`, then inserts it at `to` counted after the
// removal: a, b, c moved from 0 to 2 gives b, c, a. An index out of range throws
// KXCollectionException "NSRangeException" and leaves the list unchanged.
template <class T>
void kxf_moveObjectFromIndex(QList<T>& list, qsizetype from, qsizetype to) {
    if (from < 0 || from >= list.size() || to < 0 || to >= list.size())
        throw KXCollectionException(
            kKXRangeException, QStringLiteral("kxf_moveObjectFromIndex"),
            QStringLiteral("index %1 or %2 beyond bounds [0 .. %3]").arg(from).arg(to).arg(list.size() - 1));
    list.move(from, to);
}

// Appends the set's objects (in no defined order).
template <class T>
void kxf_addObjectsFromSet(QList<T>& list, const QSet<T>& set) {
    list.reserve(list.size() + set.size());
    for (const T& value : set) list.append(value);
}

// A first-in-first-out queue: push appends at the end, pop takes from the front.
template <class T>
void tvk_push(QList<T>& list, const T& object) {
    list.append(object);
}

// Removes and returns the first object; none, and no change, when empty.
template <class T>
std::optional<T> tvk_pop(QList<T>& list) {
    if (list.isEmpty()) return std::nullopt;
    return list.takeFirst();
}
