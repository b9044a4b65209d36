#include "common/core/ProcessMemory.h"

#include <cstdlib> // says whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelto {

void ReturnLargeBlocksAtOnce()
{
#if defined(__GLIBC__)
    // Setting it at all fixes it: it no longer follows the blocks freed.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace zelto
