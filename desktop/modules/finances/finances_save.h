#pragma once
// How the Finances tabs keep a change and tell the person when it could not be kept.
//
// A window's context saved with its parent reaches the store file only when the
// parent (the document's root) writes it, later, on the root's queue; a refusal
// there never reaches the tab that made the change. saveToStore waits for that write
// (without holding the main thread) and answers on the main queue. A refused change
// is taken back from the root and from the window's context, so what the tab shows
// after its reload is what the store holds. Main thread.
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/error.h"

#include <functional>

class QWidget;

namespace finances {

// The error is empty when the store kept the change.
void saveToStore(const ManagedObjectContextPtr& context, std::function<void(const platform::Error& error)> done);

// The one way the Finances tabs show a failure to the person: a warning on the
// window of the anchor, window-modal, without a nested event loop, with the
// error's description and the store's reason.
void presentError(QWidget* anchor, const platform::Error& error);

}  // namespace finances
