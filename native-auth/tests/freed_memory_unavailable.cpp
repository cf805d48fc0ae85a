// The watch where the C library's release functions cannot be replaced: it
// sees nothing, and its tests skip themselves.
#include "freed_memory.h"

namespace native_auth_test {

bool FreedMemoryWatch::available() { return false; }
FreedMemoryWatch::FreedMemoryWatch(std::string_view) {}
FreedMemoryWatch::~FreedMemoryWatch() = default;
std::size_t FreedMemoryWatch::blocks_freed() const { return 0; }
std::size_t FreedMemoryWatch::blocks_with_marker() const { return 0; }
std::size_t FreedMemoryWatch::c_blocks_freed() const { return 0; }
std::size_t FreedMemoryWatch::c_blocks_with_marker() const { return 0; }

}  // namespace native_auth_test
