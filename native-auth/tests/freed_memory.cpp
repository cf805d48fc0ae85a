#include "freed_memory.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

namespace {

// Plain storage: the hook must not allocate, and runs on any thread.
constexpr std::size_t kMaxMarker = 64;
char marker_bytes[kMaxMarker];
std::size_t marker_size = 0;
std::atomic<bool> watching{false};
std::atomic<std::size_t> freed{0};
std::atomic<std::size_t> with_marker{0};

bool holds_marker(const void* block, std::size_t size) {
    if (marker_size == 0 || size < marker_size) return false;
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t i = 0; i + marker_size <= size; ++i)
        if (std::memcmp(bytes + i, marker_bytes, marker_size) == 0) return true;
    return false;
}

}  // namespace

// Only the sized form is replaced: it forwards to the unsized one, so every
// allocator underneath (the sanitizer's included) stays paired.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wsized-deallocation"
#endif
void operator delete(void* block, std::size_t size) noexcept {
    if (block != nullptr && watching.load(std::memory_order_acquire)) {
        freed.fetch_add(1);
        if (holds_marker(block, size)) with_marker.fetch_add(1);
    }
    ::operator delete(block);
}
#pragma GCC diagnostic pop

namespace native_auth_test {

FreedMemoryWatch::FreedMemoryWatch(std::string_view marker) {
    assert(!watching.load() && marker.size() <= kMaxMarker && !marker.empty());
    std::memcpy(marker_bytes, marker.data(), marker.size());
    marker_size = marker.size();
    freed = 0;
    with_marker = 0;
    watching.store(true, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() { watching.store(false, std::memory_order_release); }

std::size_t FreedMemoryWatch::blocks_freed() const { return freed.load(); }
std::size_t FreedMemoryWatch::blocks_with_marker() const { return with_marker.load(); }

}  // namespace native_auth_test
