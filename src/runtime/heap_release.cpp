#include "runtime/heap_release.h"

// Any C library header tells which library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace purlo {

void keep_large_blocks_returnable()
{
#if defined(__GLIBC__)
    // A fixed threshold also turns off the raising.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace purlo
