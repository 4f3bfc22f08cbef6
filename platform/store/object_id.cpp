/*
 * Makes, compares, hashes and prints the ids of stored objects. Each id holds an entity, a signed
 * key and an interned store text, and the sign of the key alone separates temporary from
 * permanent. Interning gives each distinct text one address, so equality compares pointers.
 * Threads share the number counter, which is atomic, and the intern table, which is locked.
 */
#include "platform/store/object_id.h"

#include "platform/store/model.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>

namespace platform::store {

namespace {
std::atomic<qint64> g_nextTemporary{1};

// The one copy of a store's uuid text. Stores are few, and their texts are kept for
// the life of the process. A context passes its own text every time: the last one
// seen on this thread is recognised without the lock.
const QString* internedUuid(const QString& uuid) {
    if (uuid.isEmpty()) return nullptr;
    // lastText holds a share of the last buffer, so that address is not reused for another text
    // while the comparison below relies on it.
    thread_local QString lastText;
    thread_local const QString* lastInterned = nullptr;
    if (lastInterned && lastText.constData() == uuid.constData() && lastText.size() == uuid.size()) return lastInterned;
    static QMutex lock;
    static auto* table = new QHash<QString, const QString*>();
    QMutexLocker locker(&lock);
    const QString*& slot = (*table)[uuid];
    if (!slot) slot = new QString(uuid);
    lastText = uuid;
    lastInterned = slot;
    return slot;
}

}  // namespace

const QString& ObjectId::storeUuid() const {
    static const QString none;
    return m_storeUuid ? *m_storeUuid : none;
}

ObjectId ObjectId::permanent(const EntityDescription* entity, qint64 primaryKey, const QString& storeUuid) {
    ObjectId id;
    id.m_entity = entity;
    id.m_key = primaryKey;
    id.m_storeUuid = internedUuid(storeUuid);
    return id;
}

ObjectId ObjectId::temporary(const EntityDescription* entity, const QString& storeUuid) {
    ObjectId id;
    id.m_entity = entity;
    // The counter starts at 1, so the first temporary id stores -1 and none stores 0, which would
    // read as permanent.
    id.m_key = -g_nextTemporary.fetch_add(1);
    id.m_storeUuid = internedUuid(storeUuid);
    return id;
}

QString ObjectId::uriRepresentation() const {
    if (isNull()) return QString();
    return QStringLiteral("x-tarvek://%1/%2/%3%4")
        .arg(storeUuid(), m_entity->name(), isTemporary() ? QStringLiteral("t") : QStringLiteral("p"))
        .arg(isTemporary() ? temporaryNumber() : m_key);
}

ObjectId ObjectId::fromUri(const QString& uri, const ManagedObjectModel& model) {
    static const QRegularExpression re(
        QStringLiteral("^x-tarvek://([0-9A-Fa-f-]{36})?/([A-Za-z][A-Za-z0-9_]*)/([pt])([1-9][0-9]{0,18})$"));
    const auto m = re.match(uri);
    if (!m.hasMatch()) return {};
    const QString uuid = m.captured(1);
    if (!uuid.isEmpty() && QUuid::fromString(uuid).isNull()) return {};
    const EntityDescription* entity = model.entity(m.captured(2));
    bool ok = false;
    // The pattern admits 19 digits but qint64 ends at 9223372036854775807: a larger number fails
    // here and gives no id.
    const qint64 key = m.captured(4).toLongLong(&ok);
    if (!entity || !ok) return {};
    ObjectId id;
    id.m_entity = entity;
    id.m_key = m.captured(3) == QLatin1String("t") ? -key : key;
    id.m_storeUuid = internedUuid(uuid);
    return id;
}

bool operator==(const ObjectId& a, const ObjectId& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    // Roots are compared, so an id made with a parent entity equals one made with its sub-entity.
    // Temporary numbers are unique in the process, so their store is not compared.
    return a.m_key == b.m_key && a.m_entity->root() == b.m_entity->root() && (a.isTemporary() || a.m_storeUuid == b.m_storeUuid);
}

size_t qHash(const ObjectId& id, size_t seed) {
    if (id.isNull()) return ::qHash(0, seed);
    // The store is left out because temporary ids that differ only in store are equal and must
    // hash alike.
    return qHashMulti(seed, id.m_entity->root(), id.m_key);
}

static_assert(sizeof(ObjectId) <= 3 * sizeof(void*) && QTypeInfo<ObjectId>::isRelocatable, "a QVariant holds an id in place");

}  // namespace platform::store
