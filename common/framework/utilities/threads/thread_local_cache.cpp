#include "common/framework/utilities/threads/thread_local_cache.h"

#include <QHash>

#include <unordered_map>

namespace thread_local_cache_detail {

namespace {

struct KeyHash {
    size_t operator()(const QString& key) const noexcept { return qHash(key); }
};

// Destroyed when the thread ends, with every object in it. A node-based map, so
// references to stored values survive later insertions.
std::unordered_map<QString, std::any, KeyHash>& threadStore() {
    thread_local std::unordered_map<QString, std::any, KeyHash> store;
    return store;
}

}  // namespace

std::any* find(const QString& key) {
    auto& store = threadStore();
    const auto it = store.find(key);
    return it == store.end() ? nullptr : &it->second;
}

std::any& store(const QString& key, std::any value) {
    // emplace never replaces an existing entry.
    return threadStore().emplace(key, std::move(value)).first->second;
}

}  // namespace thread_local_cache_detail
