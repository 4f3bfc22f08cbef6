#pragma once
// Which names are shared by two or more products of an account, as one context sees
// the store: read once per account and context (on the store's queue a row at a time
// in one trip when no product change waits in the context or its ancestors, else the
// products a part at a time; only the shared names kept), and kept until a product
// that context can see is inserted, deleted, renamed or moved to another account.
//
// Screens ask for the shown name of every row; without this each ask read the whole
// catalogue again. What a context sees changes with its own changes (the products
// tell at once) and with those announced by it or by any of its ancestors (heard as
// their objects-did-change), so both drop the answers.
//
// Thread-safe; each call runs on the queue of the context it is given.

#include "platform/store/object_id.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform::store {
class ManagedObjectContext;
}

namespace tvk_product_names {

// Whether more than one product of the account has exactly this name (a missing name
// is no empty one). None when the account's products could not be read.
std::optional<bool> isNameShared(const std::shared_ptr<platform::store::ManagedObjectContext>& context,
                                 const platform::store::ObjectId& account, const QString& name);

// A product of the context was inserted, renamed or moved: the answers of the context
// and of every context below it are dropped.
void productsChangedInContext(const platform::store::ManagedObjectContext* context);

// How many times the products of an account were read for the answers (for tests).
quint64 readsOfAccounts();

}  // namespace tvk_product_names
