#pragma once
// The document's two alerts: the one that ends the application when its data store
// cannot be opened, and the one that asks whether to quit when the quit save failed.
//
// The quit's question goes through the application's alerts and answers through a
// callback: the quit waits for it without a nested event loop.
//
// The start-up alert is shown on the main thread. When the store is opened on a
// background queue (as at start-up), that queue waits for the main thread, and the
// process ends there, so it never goes on with a half-made document. Ending the
// process is injectable so that tests can watch for it instead.

#include "platform/foundation/error.h"

#include <functional>
#include <memory>

class Alerts;
class QWidget;
class TVKDocument;

namespace desktop {

// Ends the process with the status.
using ExitFunction = std::function<void(int status)>;

// Ends the process at once: output flushed, preferences written, no static
// destructors run (a queue thread may be waiting in the alert). Never returns.
[[noreturn]] void exitProcess(int status);

// Logs "An error occurred starting Tarvek: (…)", shows the critical start-up alert on
// the main thread and, once it is closed, calls exit with 1. Called on another thread
// it waits for the main thread to do this.
void presentCoreDataStartupError(const platform::Error& error, const ExitFunction& exit = exitProcess);
// Closes the start-up alert when it shows, as its OK does (the process then ends);
// YES when it showed. A logout or shutdown must not wait for a person to read it.
// Main thread.
bool dismissStartupAlert();

// Shows the failed quit save's error, then, once it is read, "Could not save changes
// while quitting. Quit anyway?" on the anchor's window; answer: YES for "Quit
// anyway", NO for "Cancel" (or the alert ended with its window). Returns at once.
// Main thread.
void askWhetherToQuitAnyway(const std::shared_ptr<Alerts>& alerts, QWidget* anchor, const platform::Error& error,
                            std::function<void(bool quit)> answer);

// Makes the document use the start-up alert.
void installDocumentAlerts(TVKDocument& document, ExitFunction exit = exitProcess);

}  // namespace desktop
