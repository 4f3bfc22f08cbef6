#pragma once
// Operations of any object: deferred calls that replace each other, change
// announcements around a block, and the two plain functions of argument lists
// and null placeholders. (kxf_arrayWithValuesForKeys and kxf_combinedKeyForKeys
// are in collection_grouping.h, beside the combined keys they make.)

#include "common/framework/utilities/collections/collection_key_paths.h"

#include <QObject>

// --- Deferred calls ---
//
// A deferred call is identified by (receiver, selector name, argument), the
// argument compared by platform::valuesEqual. Calls are timers of the calling
// thread's event loop and are cancelled only from that thread; they run only
// while that loop runs. A call whose receiver is destroyed first never runs.

// Cancels every pending call of that selector and argument on the receiver made
// from this thread, then schedules `call` after the delay (seconds; negative
// counts as 0). Nothing happens without a receiver.
void kxf_rescheduleSelector(QObject* receiver, const QString& selector, const QVariant& argument, double delaySeconds,
                            std::function<void()> call);

// Cancels every pending call of that selector and argument on the receiver made
// from this thread.
void kxf_cancelSelector(QObject* receiver, const QString& selector, const QVariant& argument);

// The number of pending calls made from this thread (for tests and diagnostics).
qsizetype kxf_pendingDeferredCallCount();

// --- Change announcements ---

// Announces a coming change of each key, in order, runs the block, then announces
// the completed change of each key, in the same order. Without a receiver the
// block still runs (the change is not lost), with nobody to tell.
void tvk_changeValuesForKeys(platform::KeyValueObservable* observable, const QStringList& keys,
                             const std::function<void()>& block);

// --- Plain functions ---

namespace kxf_detail {

template <class A>
QVariant argumentValue(const A& argument) {
    if constexpr (std::is_same_v<A, QVariant>) return argument;
    else if constexpr (std::is_array_v<A> && std::is_convertible_v<const A&, const char*>)
        return QVariant(QString::fromUtf8(argument));
    else if constexpr (std::is_pointer_v<A> && std::is_convertible_v<A, const char*>)
        return argument ? QVariant(QString::fromUtf8(argument)) : QVariant();
    else if constexpr (requires { platform::objectVariant(argument); }) return platform::objectVariant(argument);
    else return QVariant::fromValue(argument);
}

template <class A>
void appendUntilNil(QVariantList& list, bool& ended, const A& argument) {
    if (ended) return;
    if constexpr (std::is_same_v<A, std::nullptr_t>) {
        ended = true;
    } else {
        QVariant value = argumentValue(argument);
        if (value.isValid()) list.append(std::move(value));
        else ended = true;
    }
}

}  // namespace kxf_detail

// The arguments before the first missing one (a literal nullptr, an invalid
// QVariant, a null text pointer), as values in order; all of them when none is
// missing. A QVariant holding the null placeholder is a value and is kept.
// Texts become QString, objects platform::objectVariant, anything else
// QVariant::fromValue.
template <class... A>
QVariantList array_from_nil_terminated_list(const A&... arguments) {
    QVariantList list;
    bool ended = false;
    (kxf_detail::appendUntilNil(list, ended, arguments), ...);
    return list;
}

// The value, or none (an invalid QVariant) when it is missing or the null
// placeholder; for optional fields of decoded server answers.
inline QVariant object_or_nil_for_null(const QVariant& value) { return platform::isNullPlaceholder(value) ? QVariant() : value; }
