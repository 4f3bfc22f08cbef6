#pragma once
// A per-thread store of objects under text keys: one namespace of keys per
// thread, shared by every user of the thread (the shared formatters keep theirs
// here, and so may other code under keys of its own).
//
// An object is made on the thread's first request for its key and then lives
// until the thread ends; nothing is ever removed or replaced. Only the owning
// thread reads or writes its store, so no lock is involved. The returned pointer
// stays valid until the thread ends; don't hand it to another thread.
//
// Objects are kept as std::shared_ptr<T> inside std::any. Asking for a key with
// another type than the one stored under it answers null and stores nothing.
// An initializer must not ask for its own key.

#include <QString>

#include <any>
#include <memory>
#include <type_traits>
#include <utility>

namespace thread_local_cache_detail {
// The value under the key in the calling thread's store, or null.
std::any* find(const QString& key);
// Stores the value under a key that holds nothing yet; answers the stored value.
std::any& store(const QString& key, std::any value);
}  // namespace thread_local_cache_detail

// The object stored under the key in the calling thread's store, or null; makes nothing.
template <typename T>
T* kxf_threadLocalObjectForKey(const QString& key) {
    std::any* value = thread_local_cache_detail::find(key);
    if (!value) return nullptr;
    auto* held = std::any_cast<std::shared_ptr<T>>(value);
    return held ? held->get() : nullptr;
}

// The object under the key; when there is none, calls the initializer once, stores
// its result and answers it. The initializer returns a std::unique_ptr<T> or a
// std::shared_ptr<T> (not null) or a T by value.
template <typename T, typename Initializer>
T* kxf_threadLocalObjectForKey(const QString& key, Initializer&& initializer) {
    if (std::any* value = thread_local_cache_detail::find(key)) {
        auto* held = std::any_cast<std::shared_ptr<T>>(value);
        return held ? held->get() : nullptr;
    }
    std::shared_ptr<T> made;
    using Result = std::invoke_result_t<Initializer>;
    if constexpr (std::is_constructible_v<std::shared_ptr<T>, Result>) {
        made = std::shared_ptr<T>(std::forward<Initializer>(initializer)());
    } else {
        made = std::make_shared<T>(std::forward<Initializer>(initializer)());
    }
    if (!made) return nullptr;
    // The initializer may itself have used the store, so look again before storing.
    if (thread_local_cache_detail::find(key)) return kxf_threadLocalObjectForKey<T>(key);
    std::any& stored = thread_local_cache_detail::store(key, std::move(made));
    return std::any_cast<std::shared_ptr<T>&>(stored).get();
}
