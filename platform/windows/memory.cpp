// The C runtime's heap is the process heap, which Windows trims itself;
// compacting it joins its free blocks and lets go of what it can.
#include "platform/memory.h"

#include <windows.h>

namespace platform {

void release_free_memory() { (void)HeapCompact(GetProcessHeap(), 0); }

}  // namespace platform
