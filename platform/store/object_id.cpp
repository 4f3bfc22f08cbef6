#include "platform/store/object_id.h"

#include "platform/store/model.h"

#include <QRegularExpression>
#include <QUuid>

#include <atomic>

namespace platform::store {

namespace {
std::atomic<qint64> g_nextTemporary{1};
}

ObjectId ObjectId::permanent(const EntityDescription* entity, qint64 primaryKey, const QString& storeUuid) {
    ObjectId id;
    id.m_entity = entity;
    id.m_key = primaryKey;
    id.m_storeUuid = storeUuid;
    return id;
}

ObjectId ObjectId::temporary(const EntityDescription* entity, const QString& storeUuid) {
    ObjectId id;
    id.m_entity = entity;
    id.m_key = g_nextTemporary.fetch_add(1);
    id.m_temporary = true;
    id.m_storeUuid = storeUuid;
    return id;
}

QString ObjectId::uriRepresentation() const {
    if (isNull()) return QString();
    return QStringLiteral("x-tarvek://%1/%2/%3%4")
        .arg(m_storeUuid, m_entity->name(), m_temporary ? QStringLiteral("t") : QStringLiteral("p"))
        .arg(m_key);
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
    const qint64 key = m.captured(4).toLongLong(&ok);
    if (!entity || !ok) return {};
    ObjectId id;
    id.m_entity = entity;
    id.m_key = key;
    id.m_temporary = m.captured(3) == QLatin1String("t");
    id.m_storeUuid = uuid;
    return id;
}

bool operator==(const ObjectId& a, const ObjectId& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.m_key == b.m_key && a.m_temporary == b.m_temporary && a.m_entity->root() == b.m_entity->root() &&
           (a.m_temporary || a.m_storeUuid.constData() == b.m_storeUuid.constData() || a.m_storeUuid == b.m_storeUuid);
}

size_t qHash(const ObjectId& id, size_t seed) {
    if (id.isNull()) return ::qHash(0, seed);
    return qHashMulti(seed, id.m_entity->root(), id.m_key, id.m_temporary);
}

}  // namespace platform::store
