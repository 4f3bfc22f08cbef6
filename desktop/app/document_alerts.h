#pragma once
// The document's two alerts: the one that ends the application when its data store
// cannot be opened, and the one that asks whether to quit when the quit save failed.
//
// The start-up alert is shown on the main thread. When the store is opened on a
// background queue (as at start-up), that queue waits for the main thread, and the
// process ends there, so it never goes on with a half-made document. Ending the
// process is injectable so that tests can watch for it instead.

#include "platform/foundation/error.h"

#include <functional>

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

// Posts the error (the application delegate shows it, as every error meant for
// the user), then the quit alert; YES for "Quit anyway", NO for "Cancel". Runs on
// the main thread (another thread waits for it).
bool displayTerminateError(const platform::Error& error);

// Makes the document use both alerts.
void installDocumentAlerts(TVKDocument& document, ExitFunction exit = exitProcess);

}  // namespace desktop
