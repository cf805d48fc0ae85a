// glibc keeps freed blocks of its heap and its threads' arenas resident
// until the top of a heap is free; malloc_trim also returns the free pages
// inside them.
#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void release_free_memory() { (void)malloc_trim(0); }

// glibc's own starting threshold; setting it also stops it from moving.
void return_large_blocks_when_freed() { (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace platform
