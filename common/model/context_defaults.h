#pragma once
// The preferences of the document a context belongs to. A document names the
// defaults it was given (the application's, or a test's) for its store, and every
// context on that store reads them: a converter, a step or an entity never falls
// back to the process-wide standard defaults while the document's are at hand.

#include "common/model/managed_object_extensions.h"

namespace platform {
class UserDefaults;
}

// The defaults of the store with that uuid, until forgotten; they must outlive
// that. A later document of the same store takes its place.
void tvk_setUserDefaultsForStore(const QString& storeUuid, platform::UserDefaults& defaults);
// Forgets them, when they are still the ones set.
void tvk_forgetUserDefaultsForStore(const QString& storeUuid, const platform::UserDefaults& defaults);
// The defaults of the context's document; the standard defaults for a context made
// outside a document (tools), or none.
platform::UserDefaults& tvk_userDefaultsForContext(const platform::store::ManagedObjectContext* context);
platform::UserDefaults& tvk_userDefaultsForContext(const ManagedObjectContextPtr& context);
// The public store's web host: the "TVKPublicStoreWebHost" preference of the
// context's document, else the configured one (the RemoteConfig's storeWebHost).
QString tvk_storeWebHost(const QString& configuredHost, const platform::store::ManagedObjectContext* context);
