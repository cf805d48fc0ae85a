// The process's heap as the system sees it.
#pragma once

namespace platform {

// Gives the free pages the allocator keeps back to the system: after a burst
// of large, short-lived blocks (decoded images, rebuilt atlases) they would
// otherwise stay resident.
void release_free_memory();

}  // namespace platform
