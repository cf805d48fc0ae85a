// glibc keeps freed blocks of its heap and its threads' arenas resident
// until the top of a heap is free; malloc_trim also returns the free pages
// inside them.
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void release_free_memory() { (void)malloc_trim(0); }

// glibc's own starting threshold; setting it also stops it from moving.
void return_large_blocks_when_freed() { (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

// Page-out, not "don't need": that one would zero private memory that no file backs.
void release_pages_read_once(std::span<const unsigned char> bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || bytes.empty()) return;
    const auto size = static_cast<std::uintptr_t>(page);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + size - 1) / size * size;
    const std::uintptr_t end = (start + bytes.size()) / size * size;
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_PAGEOUT);
}

}  // namespace platform
