#pragma once
// The rule both account sheets apply to a store account's name before anything is
// sent: it must have a value and no other stored account may carry it, ignoring
// letter case (the accounts of every service account count).

#include "platform/store/object_id.h"

#include <QString>

#include <memory>

namespace platform::store {
class ManagedObjectContext;
}

namespace account_names {

inline const QString kTakenText = QStringLiteral("This name is used by a different account. Account names must be unique.");
inline const QString kUniqueText = QStringLiteral("This is a unique name that will be used to refer to your account in Tarvek.");

// Whether an account other than `self` (none: every account counts) has the name.
// On the context's queue.
bool isTaken(const QString& name, const std::shared_ptr<platform::store::ManagedObjectContext>& context,
             const platform::store::ObjectId& self = {});

}  // namespace account_names
