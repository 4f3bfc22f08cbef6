#pragma once
// Filtering lists and sets by a predicate of the store's format language
// ("units > %@ AND name ==[c] %@", platform/store/predicate.h), parsed with
// its %@ / %K arguments and evaluated in memory over the objects, by the rules the
// store's fetches follow. Any element kxf_valueForKeyPath can read may be matched:
// store objects, objects with key-value coding (and pointers to them), maps, and
// plain values (which the predicate reads as SELF).

#include "common/framework/utilities/collections/collection_key_paths.h"

#include "platform/foundation/error.h"
#include "platform/store/key_value_object.h"
#include "platform/store/predicate.h"
#include "platform/store/predicate_evaluator.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace kxf_detail {

template <class T>
struct IsSharedPointer : std::false_type {};
template <class T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};

// The objects of one match as the evaluator reads them. Objects with key-value
// coding that the store does not know are read through their keys, each by one
// evaluated object however often it is reached (as an element, a relation or an
// argument), so that "account == %@" and "SELF IN %@" compare identities as the
// store does. Store objects are taken as they are.
class MatchedObjects {
public:
    MatchedObjects();
    ~MatchedObjects();
    MatchedObjects(const MatchedObjects&) = delete;
    MatchedObjects& operator=(const MatchedObjects&) = delete;

    // A value with the objects inside it (lists and maps included) made readable.
    QVariant value(const QVariant& value);
    QVariant object(const platform::KeyValueCodingPtr& object);
    // An element read by a function of its keys; the same identity gives the same object.
    QVariant reader(const void* identity, std::function<QVariant(const QString& key)> read);

    template <class T>
    QVariant element(const T& element) {
        if constexpr (std::is_same_v<T, QVariant>) {
            return value(element);
        } else if constexpr (std::is_same_v<T, QVariantMap> || std::is_same_v<T, QVariantHash>) {
            return value(QVariant(element));
        } else if constexpr (std::is_same_v<T, platform::VariantKey>) {
            return value(element.value());
        } else if constexpr (IsSharedPointer<T>::value) {
            if (!element) return QVariant();
            if constexpr (std::is_convertible_v<T, platform::KeyValueCodingPtr>) {
                return object(element);
            } else {
                return reader(element.get(),
                              [this, element](const QString& key) { return value(kxf_valueForKeyPath(element, key)); });
            }
        } else if constexpr (std::is_pointer_v<T>) {
            if (!element) return QVariant();
            return reader(element, [this, element](const QString& key) { return value(kxf_valueForKeyPath(element, key)); });
        } else if constexpr (requires(const T& object, const QString& key) {
                                 { object.valueForKeyPath(key) } -> std::convertible_to<QVariant>;
                             }) {
            // A view is a new value every time: no identity of its own.
            return reader(nullptr, [this, &element](const QString& key) { return value(kxf_valueForKeyPath(element, key)); });
        } else {
            return QVariant::fromValue(element);  // a plain value, read as SELF
        }
    }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace kxf_detail

// The objects that satisfy the predicate of the format and its arguments; a list
// gives a list in order, a set a set. No value, with the error, when the format
// does not parse (a syntax fault, a missing argument) or the predicate cannot be
// evaluated for an object (a to-many key path without a collection operator,
// values that cannot be compared): a failure is never an empty result.
template <KXListOrSet C>
std::optional<C> kxf_findAllMatching(const C& objects, const QString& format, const QVariantList& arguments = {},
                                     platform::Error* error = nullptr) {
    kxf_detail::MatchedObjects matched;
    QVariantList readable;
    readable.reserve(arguments.size());
    for (const QVariant& argument : arguments) readable << matched.value(argument);
    const auto predicate = platform::store::Predicate::parse(format, readable, error);
    if (!predicate) return std::nullopt;
    C result;
    for (const auto& object : objects) {
        const auto matches = platform::store::evaluatePredicate(*predicate, matched.element(object), error);
        if (!matches) return std::nullopt;
        if (*matches) kxf_detail::addTo(result, object);
    }
    return result;
}
