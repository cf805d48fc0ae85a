// glibc keeps freed blocks of its heap and its threads' arenas resident
// until the top of a heap is free; malloc_trim also returns the free pages
// inside them.
#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void release_free_memory() { (void)malloc_trim(0); }

}  // namespace platform
