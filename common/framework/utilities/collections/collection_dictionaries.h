#pragma once
// Operations on dictionaries: QHash or QMap (M below), keyed by anything they
// can key by (platform::VariantKey for mixed values). Each returns a new one.

#include "common/framework/utilities/collections/collection_key_paths.h"

// Value -> key for every entry. A value under two keys throws
// KXCollectionException "NSInvalidArgumentException" with the reason
// "same object (<value>) appears in multiple places, can't reverse". QVariant
// values become platform::VariantKey keys.
template <template <class, class> class M, class K, class V>
M<kxf_detail::KeyFor<V>, K> kxf_dictionaryByReversingKeysAndValues(const M<K, V>& dictionary) {
    M<kxf_detail::KeyFor<V>, K> result;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const kxf_detail::KeyFor<V> key = kxf_detail::keyFor(it.value());
        if (result.contains(key))
            throw KXCollectionException(kKXInvalidArgumentException, QStringLiteral("kxf_dictionaryByReversingKeysAndValues"),
                                        QStringLiteral("same object (%1) appears in multiple places, can't reverse")
                                            .arg(kxf_detail::describe(it.value())));
        result.insert(key, it.key());
    }
    return result;
}

// Key -> the value's own value at the key path, for every entry; an entry whose
// value has nothing there is left out.
template <template <class, class> class M, class K, class V>
M<K, QVariant> kxf_replaceValuesWithValuesFromKeyPath(const M<K, V>& dictionary, const QString& keyPath) {
    M<K, QVariant> result;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        QVariant value = kxf_valueForKeyPath(it.value(), keyPath);
        if (value.isValid()) result.insert(it.key(), std::move(value));
    }
    return result;
}

// A copy of the receiver with every entry of the other added; the other's value
// wins for a key both hold.
template <template <class, class> class M, class K, class V>
M<K, V> kxf_dictionaryByAddingKeysFromDictionary(const M<K, V>& dictionary, const M<K, V>& other) {
    M<K, V> result = dictionary;
    for (auto it = other.cbegin(); it != other.cend(); ++it) result.insert(it.key(), it.value());
    return result;
}

// Key -> the block's answer for (key, value), for every entry. A QVariant answer
// that is missing leaves the entry out.
template <template <class, class> class M, class K, class V, class F>
auto kxf_dictionaryByMappingWithBlock(const M<K, V>& dictionary, F&& block) {
    using R = std::decay_t<std::invoke_result_t<F&, const K&, const V&>>;
    M<K, R> result;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        R value = block(it.key(), it.value());
        if constexpr (std::is_same_v<R, QVariant>)
            if (!value.isValid()) continue;
        result.insert(it.key(), std::move(value));
    }
    return result;
}
