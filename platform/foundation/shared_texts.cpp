/*
 * Pools longer texts so that equal ones share storage, under one mutex, and sheds those that
 * nobody outside the pool holds.
 */
#include "platform/foundation/shared_texts.h"

#include <QHash>
#include <QMutex>

namespace platform::shared_texts {

namespace {

struct Pool {
    QMutex mutex;
    QMultiHash<size_t, QString> texts;
    // Size left by the last drop. share() drops again only past 256 more: after 1000, at 1257.
    qsizetype keptAfterDrop = 0;
};

Pool& pool() {
    static Pool thePool;
    return thePool;
}

// The caller must hold the mutex. A detached text has the pool as its only owner.
void dropLocked(Pool& p) {
    p.texts.removeIf([](const auto& it) { return it.value().isDetached(); });
    p.keptAfterDrop = p.texts.size();
}

}  // namespace

QString share(QStringView text) {
    if (text.size() < kShortest) return text.toString();
    const size_t hash = qHash(text);
    Pool& p = pool();
    QMutexLocker locker(&p.mutex);
    // Different texts can have the same hash, so the contents decide.
    for (auto it = p.texts.constFind(hash); it != p.texts.cend() && it.key() == hash; ++it)
        if (QStringView(it.value()) == text) return it.value();
    // Texts let go one by one between fetches do not wait for the next drop.
    if (p.texts.size() > p.keptAfterDrop + 256) dropLocked(p);
    QString copy = text.toString();
    p.texts.insert(hash, copy);
    return copy;
}

void dropUnheld() {
    Pool& p = pool();
    QMutexLocker locker(&p.mutex);
    if (!p.texts.isEmpty()) dropLocked(p);
}

qsizetype keptCount() {
    Pool& p = pool();
    QMutexLocker locker(&p.mutex);
    return p.texts.size();
}

}  // namespace platform::shared_texts
