#pragma once
// For a process that leaves without its destructors (std::_Exit): what every
// UserDefaults of the process holds back is written first, as the application
// object's end writes it. Any thread.

namespace platform {

void settleEveryUserDefaults();

// Leaves the process as the application does: the held-back changes written, then no
// static destructor, since a write-behind thread or a store queue may still run and
// use what those destroy. For tools that end on a failure from anywhere.
[[noreturn]] void leaveProcess(int status);

}  // namespace platform
