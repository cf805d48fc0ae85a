// Watches the blocks handed back to the allocator while a watch is alive, and
// counts those that still hold a given text when they are freed: a copy of a
// secret that was released without being zeroed. Both levels are watched:
// the sized operator delete (the one std::string and std::vector use) and
// the C allocator's free and realloc, which libcurl and OpenSSL use.
#pragma once

#include <cstddef>
#include <string_view>

namespace native_auth_test {

class FreedMemoryWatch {
public:
    // Whether this build can watch: it replaces the C library's free and
    // realloc, which a program can do where the C library is linked in
    // (glibc); the Windows C runtime frees inside its own DLL.
    static bool available();

    // Starts watching for `marker` (at most 64 bytes); one watch at a time.
    explicit FreedMemoryWatch(std::string_view marker);
    ~FreedMemoryWatch();
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    // Freed blocks seen so far, and how many of them held the marker.
    std::size_t blocks_freed() const;
    std::size_t blocks_with_marker() const;
    // The same, for blocks released through the C allocator alone.
    std::size_t c_blocks_freed() const;
    std::size_t c_blocks_with_marker() const;
};

}  // namespace native_auth_test
