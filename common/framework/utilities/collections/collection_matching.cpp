/*
 * Makes objects with key-value coding readable by the store's predicate evaluator, replacing them
 * with wrappers wherever they occur in a value, nested containers included. Relations are wrapped
 * only when their key is read, through the same identity table as elements and arguments. Wrappers
 * from object() call back into their MatchedObjects, so they must not be read after it is gone.
 */
#include "common/framework/utilities/collections/collection_matching.h"

#include <unordered_map>

namespace kxf_detail {

namespace {

class ReadObject final : public platform::store::KeyValueObject {
public:
    ReadObject(std::function<QVariant(const QString&)> read, platform::KeyValueCodingPtr keepAlive)
        : m_read(std::move(read)), m_keepAlive(std::move(keepAlive)) {}
    // A key the object does not have reads as no value, as kxf_valueForKeyPath reads it.
    bool valueForKey(const QString& key, QVariant* value) const override {
        *value = m_read(key);
        return true;
    }

private:
    std::function<QVariant(const QString&)> m_read;
    // Holds the object that m_read reaches by raw pointer, so its address cannot be reused while
    // the identity table lists it. Null when made by reader(), whose callback must keep its own
    // source alive.
    platform::KeyValueCodingPtr m_keepAlive;
};

}  // namespace

struct MatchedObjects::State {
    std::unordered_map<const void*, platform::store::ObjectRef> byIdentity;
};

MatchedObjects::MatchedObjects() : m_state(std::make_unique<State>()) {}
MatchedObjects::~MatchedObjects() = default;

QVariant MatchedObjects::reader(const void* identity, std::function<QVariant(const QString& key)> read) {
    if (identity) {
        const auto found = m_state->byIdentity.find(identity);
        if (found != m_state->byIdentity.end()) return QVariant::fromValue(found->second);
    }
    // Without an identity each call makes a new wrapper, so two readings of one element never
    // share one.
    platform::store::ObjectRef made = std::make_shared<ReadObject>(std::move(read), nullptr);
    if (identity) m_state->byIdentity.emplace(identity, made);
    return QVariant::fromValue(made);
}

QVariant MatchedObjects::object(const platform::KeyValueCodingPtr& object) {
    if (!object) return QVariant();
    if (const auto* stored = dynamic_cast<const platform::store::KeyValueObject*>(object.get()))
        return QVariant::fromValue(platform::store::ObjectRef(object, stored));
    // Shares ownership with the original pointer but points at its store interface, so no wrapper
    // or table entry is needed.
    const auto found = m_state->byIdentity.find(object.get());
    if (found != m_state->byIdentity.end()) return QVariant::fromValue(found->second);
    const platform::KeyValueCoding* raw = object.get();
    platform::store::ObjectRef made =
        std::make_shared<ReadObject>([this, raw](const QString& key) { return value(raw->valueForKey(key)); }, object);
    // No key is read before this entry exists, so a cycle A -> B -> A ends at A's first wrapper.
    m_state->byIdentity.emplace(raw, made);
    return QVariant::fromValue(made);
}

QVariant MatchedObjects::value(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<platform::KeyValueCodingPtr>())
        return object(value.value<platform::KeyValueCodingPtr>());
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList items = value.toList();
        // Recursion handles nesting: [A, 3, [A]] becomes [w, 3, [w]] with one wrapper w.
        for (QVariant& item : items) item = this->value(item);
        return items;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (QVariant& item : map) item = this->value(item);
        return map;
    }
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantHash hash = value.toHash();
        for (QVariant& item : hash) item = this->value(item);
        return hash;
    }
    return value;
}

}  // namespace kxf_detail
