/*
 * Keeps one process-wide table from store uuid to a borrowed UserDefaults pointer, guarded by a
 * mutex. Setting and forgetting edit the table, while a lookup goes from the context to its
 * store's uuid and from there to the entry. A miss or a null context ends at the standard
 * defaults. The web host is read through the same lookup.
 */
#include "common/model/context_defaults.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QHash>
#include <QMutex>

namespace {

struct Registry {
    QMutex lock;
    QHash<QString, platform::UserDefaults*> byStore;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void tvk_setUserDefaultsForStore(const QString& storeUuid, platform::UserDefaults& defaults) {
    if (storeUuid.isEmpty()) return;
    QMutexLocker locker(&registry().lock);
    registry().byStore.insert(storeUuid, &defaults);
}

void tvk_forgetUserDefaultsForStore(const QString& storeUuid, const platform::UserDefaults& defaults) {
    QMutexLocker locker(&registry().lock);
    // Compares addresses, so a late call for defaults that were already replaced under the same
    // uuid leaves the newer entry in place.
    if (registry().byStore.value(storeUuid) == &defaults) registry().byStore.remove(storeUuid);
}

platform::UserDefaults& tvk_userDefaultsForContext(const platform::store::ManagedObjectContext* context) {
    if (context) {
        QMutexLocker locker(&registry().lock);
        if (platform::UserDefaults* defaults = registry().byStore.value(context->storeUuid())) return *defaults;
    }
    return platform::UserDefaults::standard();
}

platform::UserDefaults& tvk_userDefaultsForContext(const ManagedObjectContextPtr& context) {
    return tvk_userDefaultsForContext(context.get());
}

QString tvk_storeWebHost(const QString& configuredHost, const platform::store::ManagedObjectContext* context) {
    const QString preferred = tvk_userDefaultsForContext(context).stringForKey(QStringLiteral("TVKPublicStoreWebHost"));
    return preferred.isEmpty() ? configuredHost : preferred;
}
