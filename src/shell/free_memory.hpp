// Large work (the list of a large vault, an export, an import's file) leaves
// megabytes freed in the allocator's arenas, the worker's and the main
// thread's; this gives them back to the system instead of leaving them with
// the process for good.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>  // malloc_trim
#endif

namespace arkvale::shell {

inline void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace arkvale::shell
