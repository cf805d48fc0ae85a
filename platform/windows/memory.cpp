// The C runtime's heap is the process heap, which Windows trims itself;
// compacting it joins its free blocks and lets go of what it can.
#include "platform/memory.h"

#include <windows.h>

namespace platform {

void release_free_memory() { (void)HeapCompact(GetProcessHeap(), 0); }

// The process heap gives its large blocks mappings of their own and frees
// them straight back: nothing to change.
void return_large_blocks_when_freed() {}

// Windows takes pages out of the working set itself once memory is wanted.
void release_pages_read_once(std::span<const unsigned char>) {}

}  // namespace platform
