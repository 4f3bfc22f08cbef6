#pragma once
// The identity of a stored object, the only thing that crosses between contexts and
// queues. Temporary until the object reaches the store, then permanent (the row key).
// Text form: "x-tarvek://<store uuid>/<Entity>/p<key>" (temporary: "t<number>").

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

namespace platform::store {

class EntityDescription;
class ManagedObjectModel;

class ObjectId {
public:
    ObjectId() = default;  // no id
    static ObjectId permanent(const EntityDescription* entity, qint64 primaryKey, const QString& storeUuid);
    // A fresh temporary id (process-wide unique number).
    static ObjectId temporary(const EntityDescription* entity, const QString& storeUuid = QString());

    bool isNull() const { return !m_entity; }
    bool isTemporary() const { return m_key < 0; }
    // The entity the id was made with; the object may be of a sub-entity of it when
    // the id came from a relationship.
    const EntityDescription* entity() const { return m_entity; }
    qint64 primaryKey() const { return m_key < 0 ? 0 : m_key; }
    qint64 temporaryNumber() const { return m_key < 0 ? -m_key : 0; }
    const QString& storeUuid() const;

    QString uriRepresentation() const;
    // No id when the text is not an id of this model.
    static ObjectId fromUri(const QString& uri, const ManagedObjectModel& model);

    // Same store, same entity hierarchy, same key.
    friend bool operator==(const ObjectId& a, const ObjectId& b);
    friend size_t qHash(const ObjectId& id, size_t seed);

    QString debugString() const { return isNull() ? QStringLiteral("(no id)") : uriRepresentation(); }

private:
    const EntityDescription* m_entity = nullptr;
    // The row key, or for a temporary id its number negated (numbers start at 1):
    // three words, so that a QVariant holds an id in place instead of on the heap.
    qint64 m_key = 0;
    // Interned: one text per store for the whole process, so ids copy and compare
    // without touching it (null for none).
    const QString* m_storeUuid = nullptr;
};

}  // namespace platform::store

Q_DECLARE_METATYPE(platform::store::ObjectId)
