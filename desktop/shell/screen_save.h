#pragma once
// How a screen keeps a change and tells the person when it could not be kept.
//
// A window's context saved with its parent reaches the store file only when the
// parent (the document's root) writes it, later, on the root's queue; a refusal
// there never reaches the screen that made the change. saveToStore waits for that
// write (without holding the main thread) and answers on the main queue. A refused
// change is taken back from the root and from the window's context, so what the
// screen shows after its reload is what the store holds. Main thread.
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/error.h"

#include <functional>
#include <memory>

class Alerts;
class QWidget;

namespace screens {

// The error a refused save is shown with: "Your change could not be saved." and the
// store's reason.
platform::Error notSaved(const platform::Error& reason);

// The error is empty when the store kept the change.
void saveToStore(const ManagedObjectContextPtr& context, std::function<void(const platform::Error& error)> done);

// saveToStore, with a refusal shown once through the alerts on the anchor's window;
// refused (may be empty) runs after, so the screen shows again what the store holds.
// A screen closed meanwhile still has its refusal shown (application-modal).
void saveOrReport(const ManagedObjectContextPtr& context, const std::shared_ptr<Alerts>& alerts, QWidget* anchor,
                  std::function<void()> refused = {});

}  // namespace screens
