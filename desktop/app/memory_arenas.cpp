/*
 * Caps glibc's malloc arenas at kMemoryArenas; without glibc, does nothing.
 */
#include "desktop/app/memory_arenas.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace desktop {

void limitMemoryArenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, kMemoryArenas);
#endif
}

}  // namespace desktop
