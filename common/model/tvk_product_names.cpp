#include "common/model/tvk_product_names.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/context_notifications.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <unordered_map>
#include <utility>
#include <vector>

using platform::store::ManagedObjectContext;
using platform::store::ObjectId;

namespace tvk_product_names {

namespace {

// A missing name is no empty one, as in the store's own comparison.
using NameKey = std::pair<bool, QString>;
NameKey keyOfName(const QString& name) { return {name.isNull(), name}; }

struct ContextNames {
    std::weak_ptr<ManagedObjectContext> context;
    // The context and its ancestors: a change any of them sees reaches its fetches.
    std::vector<const ManagedObjectContext*> chain;
    std::vector<platform::NotificationCenter::Token> tokens;
    // Bumped by every drop, so an answer read while a change came is not kept.
    quint64 version = 0;
    QHash<ObjectId, QSet<NameKey>> sharedByAccount;
};

struct Names {
    QMutex lock;
    std::unordered_map<const ManagedObjectContext*, ContextNames> contexts;
    std::atomic<quint64> reads{0};
};

Names& names() {
    static Names shared;
    return shared;
}

bool holdsProduct(const platform::store::ObjectsDidChange& change) {
    for (const auto* list : {&change.inserted, &change.deleted, &change.updated, &change.refreshed})
        for (const auto& object : *list)
            if (dynamic_cast<const TVKProduct*>(object.get())) return true;
    return false;
}

// Under the lock.
void dropSeenBy(Names& all, const ManagedObjectContext* changed) {
    for (auto& [context, entry] : all.contexts) {
        if (std::find(entry.chain.begin(), entry.chain.end(), changed) == entry.chain.end()) continue;
        entry.sharedByAccount.clear();
        ++entry.version;
    }
}

// Under the lock: the entry of a live context, made (with its observers) when missing.
// Entries of contexts that are gone are swept on the way.
ContextNames& entryFor(Names& all, const std::shared_ptr<ManagedObjectContext>& context) {
    const auto found = all.contexts.find(context.get());
    if (found != all.contexts.end() && found->second.context.lock() == context) return found->second;
    // An entry under this address left by a context that is gone goes with them.
    std::erase_if(all.contexts, [](const auto& item) { return item.second.context.expired(); });
    ContextNames& entry = all.contexts[context.get()];
    entry.context = context;
    for (const ManagedObjectContext* c = context.get(); c; c = c->parent().get()) {
        entry.chain.push_back(c);
        entry.tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, c, [c](const platform::Notification& notification) {
                const auto change = platform::store::objectsDidChangeOf(notification);
                if (!change || !holdsProduct(*change)) return;
                Names& all = names();
                QMutexLocker locker(&all.lock);
                dropSeenBy(all, c);
            }));
    }
    return entry;
}

size_t hashOfName(const QString& name) { return qHashMulti(0, name.isNull(), name); }

// The names two or more of the account's products share, as the context sees them, a
// part of its products at a time: only the hashes of their names kept, the names
// themselves compared only among products whose hashes meet, so a catalogue's names
// (each up to 4,096 characters) are never all held at once.
std::optional<QSet<NameKey>> sharedNamesOfObjects(const std::shared_ptr<ManagedObjectContext>& context, const ObjectId& account) {
    const QVariantList of{QVariant::fromValue(account)};
    const auto ids = TVKProduct::productIdsInContext(context, QStringLiteral("connectAccount == %@"), of);
    if (!ids) return std::nullopt;
    QHash<size_t, int> hashCounts;
    std::vector<std::pair<size_t, ObjectId>> hashed;
    hashed.reserve(size_t(ids->size()));
    const bool read = TVKProduct::readProductsInParts(context, *ids, [&](const QList<std::shared_ptr<TVKProduct>>& part) {
        for (const auto& product : part) {
            const size_t hash = hashOfName(product->name());
            ++hashCounts[hash];
            hashed.emplace_back(hash, product->objectId());
        }
        return true;
    });
    if (!read) return std::nullopt;
    QList<ObjectId> twins;
    for (const auto& [hash, id] : hashed)
        if (hashCounts.value(hash) > 1) twins << id;
    QHash<NameKey, int> counts;
    const bool compared = TVKProduct::readProductsInParts(context, twins, [&](const QList<std::shared_ptr<TVKProduct>>& part) {
        for (const auto& product : part) ++counts[keyOfName(product->name())];
        return true;
    });
    if (!compared) return std::nullopt;
    QSet<NameKey> shared;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > 1) shared.insert(it.key());
    return shared;
}

bool holdsProductChanges(const ManagedObjectContext& context) {
    for (const auto& list : {context.insertedObjects(), context.updatedObjects(), context.deletedObjects()})
        for (const auto& object : list)
            if (dynamic_cast<const TVKProduct*>(object.get())) return true;
    return false;
}

enum class StoreNames { Read, ChangesWaiting, Failed };

// On the root's queue: the account's stored names go by one row at a time, each
// dropped once hashed; a second pass compares only the names whose hashes meet.
StoreNames sharedNamesOfRows(ManagedObjectContext& root, const ObjectId& account, QSet<NameKey>& shared) {
    const auto predicate =
        platform::store::Predicate::parse(QStringLiteral("connectAccount == %@"), {QVariant::fromValue(account)});
    if (!predicate) return StoreNames::Failed;
    platform::store::FetchRequest request;
    request.entityName = TVKProduct::tvk_entityName();
    request.predicate = *predicate;
    request.resultType = platform::store::FetchResultType::Dictionaries;
    request.propertiesToFetch << platform::store::FetchProperty::key(QStringLiteral("name"));
    const auto nameOfRow = [](const QVariantList& values) {
        const QVariant& value = values.first();
        return value.isValid() ? value.toString() : QString();
    };
    QHash<size_t, int> hashCounts;
    request.rowHandler = [&](const QVariantList& values) { ++hashCounts[hashOfName(nameOfRow(values))]; };
    if (!root.fetchDictionaries(request)) return StoreNames::Failed;
    QSet<size_t> met;
    for (auto it = hashCounts.constBegin(); it != hashCounts.constEnd(); ++it)
        if (it.value() > 1) met.insert(it.key());
    QHash<NameKey, int> counts;
    if (!met.isEmpty()) {
        request.rowHandler = [&](const QVariantList& values) {
            const QString name = nameOfRow(values);
            if (met.contains(hashOfName(name))) ++counts[keyOfName(name)];
        };
        if (!root.fetchDictionaries(request)) return StoreNames::Failed;
    }
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > 1) shared.insert(it.key());
    return StoreNames::Read;
}

// When no product change waits in the context or any of its ancestors, the context
// sees the stored rows: they are read on the root's queue in one trip, and no product
// object or name reaches the asking queue. Each ancestor is held while its parent is
// asked, as the store's own fetches do, so none gains a change in between.
StoreNames sharedNamesInStore(ManagedObjectContext& context, const ObjectId& account, QSet<NameKey>& shared) {
    if (holdsProductChanges(context)) return StoreNames::ChangesWaiting;
    if (context.isRoot()) return sharedNamesOfRows(context, account, shared);
    ManagedObjectContext& parent = *context.parent();
    StoreNames answer = StoreNames::Failed;
    parent.performAndWait([&] { answer = sharedNamesInStore(parent, account, shared); });
    return answer;
}

std::optional<QSet<NameKey>> sharedNamesOf(const std::shared_ptr<ManagedObjectContext>& context, const ObjectId& account) {
    QSet<NameKey> shared;
    switch (sharedNamesInStore(*context, account, shared)) {
        case StoreNames::Read:
            return shared;
        case StoreNames::Failed:
            return std::nullopt;
        case StoreNames::ChangesWaiting:
            break;
    }
    return sharedNamesOfObjects(context, account);
}

}  // namespace

std::optional<bool> isNameShared(const std::shared_ptr<ManagedObjectContext>& context, const ObjectId& account,
                                 const QString& name) {
    if (!context || account.isNull()) return std::nullopt;
    Names& all = names();
    quint64 version = 0;
    {
        QMutexLocker locker(&all.lock);
        ContextNames& entry = entryFor(all, context);
        const auto known = entry.sharedByAccount.constFind(account);
        if (known != entry.sharedByAccount.constEnd()) return known->contains(keyOfName(name));
        version = entry.version;
    }
    ++all.reads;
    const auto read = sharedNamesOf(context, account);
    if (!read) return std::nullopt;
    QSet<NameKey> shared = *read;
    const bool answer = shared.contains(keyOfName(name));
    QMutexLocker locker(&all.lock);
    ContextNames& entry = entryFor(all, context);
    if (entry.version == version) entry.sharedByAccount.insert(account, std::move(shared));
    return answer;
}

void productsChangedInContext(const ManagedObjectContext* context) {
    if (!context) return;
    Names& all = names();
    QMutexLocker locker(&all.lock);
    if (!all.contexts.empty()) dropSeenBy(all, context);
}

quint64 readsOfAccounts() { return names().reads.load(); }

}  // namespace tvk_product_names
