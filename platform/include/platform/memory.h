// The process's heap as the system sees it.
#pragma once

#include <span>

namespace platform {

// Gives the free pages the allocator keeps back to the system: after a burst
// of large, short-lived blocks (decoded images, rebuilt atlases) they would
// otherwise stay resident.
void release_free_memory();

// Has the allocator hand every large block back to the system as soon as it
// is freed. glibc otherwise raises that threshold to the largest block freed
// so far, and blocks below it (decoded images, font files read for their
// checks, the textures of the software renderer) then stay in its heaps once
// freed. Call it first thing, before the blocks it is meant for.
void return_large_blocks_when_freed();

// Lets the system take back the resident pages of data the program reads once
// (its embedded images, once decoded): the whole pages inside `bytes` that
// a file backs are dropped and read in again if touched. Bytes change in no
// case; other memory stays as it is.
void release_pages_read_once(std::span<const unsigned char> bytes);

}  // namespace platform
