#pragma once
// For a process that leaves without its destructors (std::_Exit): what every
// UserDefaults of the process holds back is written first, as the application
// object's end writes it. Any thread.

namespace platform {

void settleEveryUserDefaults();

}  // namespace platform
