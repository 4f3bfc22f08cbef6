#include "platform/foundation/guarded_call.h"

#include <QtGlobal>

namespace platform {

void logEscapedException(const char* where, const char* what) noexcept {
    try {
        qCritical("%s ended by an exception (answered empty): %s", where, what ? what : "not a std::exception");
    } catch (...) {
        // Logging itself failed; nothing more can be told.
    }
}

}  // namespace platform
