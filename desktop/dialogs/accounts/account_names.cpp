/*
 * Looks a name up among the stored accounts, leaving out the account being edited.
 */
#include "desktop/dialogs/accounts/account_names.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"

namespace account_names {

// An empty name or a null context counts as free, so callers must check for a missing name
// themselves.
bool isTaken(const QString& name, const std::shared_ptr<platform::store::ManagedObjectContext>& context,
             const platform::store::ObjectId& self) {
    if (name.isEmpty() || !context) return false;
    const auto found = tvk_findInContext<TVKConnectAccount>(context, QStringLiteral("name ==[c] %@"), {name});
    // With a null self the first match decides; otherwise a match on self is skipped.
    for (const auto& account : found.value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
        if (self.isNull() || account->objectId() != self) return true;
    return false;
}

}  // namespace account_names
