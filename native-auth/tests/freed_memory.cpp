#include "freed_memory.h"

#include <malloc.h>

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

#include "address_sanitizer.h"

// The allocator underneath: the sanitizer's when there is one, else the C
// library's. Named directly, since looking them up would allocate.
#if defined(SAVOLI_ADDRESS_SANITIZER)
extern "C" void __interceptor_free(void* block);
extern "C" void* __interceptor_realloc(void* block, std::size_t size);
#define SAVOLI_NEXT_FREE __interceptor_free
#define SAVOLI_NEXT_REALLOC __interceptor_realloc
#else
extern "C" void __libc_free(void* block);
extern "C" void* __libc_realloc(void* block, std::size_t size);
#define SAVOLI_NEXT_FREE __libc_free
#define SAVOLI_NEXT_REALLOC __libc_realloc
#endif

namespace {

// Plain storage: the hooks must not allocate, and run on any thread.
constexpr std::size_t kMaxMarker = 64;
char marker_bytes[kMaxMarker];
std::size_t marker_size = 0;
// Read with the compiler's atomic built-ins, not std::atomic, whose member
// functions are instrumented calls in a debug build.
bool watching = false;
std::atomic<std::size_t> freed{0};
std::atomic<std::size_t> with_marker{0};
std::atomic<std::size_t> c_freed{0};
std::atomic<std::size_t> c_with_marker{0};
// Set while operator delete hands its block on, so that the C level does not
// count that block a second time.
thread_local bool in_delete = false;

bool holds_marker(const void* block, std::size_t size) {
    if (marker_size == 0 || size < marker_size) return false;
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t i = 0; i + marker_size <= size; ++i)
        if (std::memcmp(bytes + i, marker_bytes, marker_size) == 0) return true;
    return false;
}

void count(void* block, std::size_t size, bool c_level) {
    if (block == nullptr || !__atomic_load_n(&watching, __ATOMIC_ACQUIRE)) return;
    const bool held = holds_marker(block, size);
    freed.fetch_add(1);
    if (held) with_marker.fetch_add(1);
    if (c_level) {
        c_freed.fetch_add(1);
        if (held) c_with_marker.fetch_add(1);
    }
}

}  // namespace

// The C allocator's release paths, for every library of this process. The
// sanitizer calls them while it starts, before its own checks can run, so
// they are not instrumented; what they call runs only while watching.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void free(void* block) noexcept {
    // Sized only while watching: the sanitizer hands out blocks of its own
    // during start-up that it cannot size.
    if (block != nullptr && __atomic_load_n(&watching, __ATOMIC_ACQUIRE) && !in_delete)
        count(block, malloc_usable_size(block), true);
    SAVOLI_NEXT_FREE(block);
}

extern "C" __attribute__((no_sanitize("address", "undefined"))) void* realloc(void* block,
                                                                             std::size_t size) noexcept {
    // A block that moves is freed with what it held.
    const bool held = block != nullptr && __atomic_load_n(&watching, __ATOMIC_ACQUIRE) &&
                      holds_marker(block, malloc_usable_size(block));
    void* moved = SAVOLI_NEXT_REALLOC(block, size);
    if (block != nullptr && moved != block && (moved != nullptr || size == 0) &&
        __atomic_load_n(&watching, __ATOMIC_ACQUIRE)) {
        freed.fetch_add(1);
        c_freed.fetch_add(1);
        if (held) {
            with_marker.fetch_add(1);
            c_with_marker.fetch_add(1);
        }
    }
    return moved;
}

// Only the sized form is replaced: it forwards to the unsized one, so every
// allocator underneath (the sanitizer's included) stays paired.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wsized-deallocation"
#endif
void operator delete(void* block, std::size_t size) noexcept {
    count(block, size, false);
    in_delete = true;
    ::operator delete(block);
    in_delete = false;
}
#pragma GCC diagnostic pop

namespace native_auth_test {

FreedMemoryWatch::FreedMemoryWatch(std::string_view marker) {
    assert(!__atomic_load_n(&watching, __ATOMIC_ACQUIRE) && marker.size() <= kMaxMarker && !marker.empty());
    std::memcpy(marker_bytes, marker.data(), marker.size());
    marker_size = marker.size();
    freed = 0;
    with_marker = 0;
    c_freed = 0;
    c_with_marker = 0;
    __atomic_store_n(&watching, true, __ATOMIC_RELEASE);
}

bool FreedMemoryWatch::available() { return true; }

FreedMemoryWatch::~FreedMemoryWatch() { __atomic_store_n(&watching, false, __ATOMIC_RELEASE); }

std::size_t FreedMemoryWatch::blocks_freed() const { return freed.load(); }
std::size_t FreedMemoryWatch::blocks_with_marker() const { return with_marker.load(); }
std::size_t FreedMemoryWatch::c_blocks_freed() const { return c_freed.load(); }
std::size_t FreedMemoryWatch::c_blocks_with_marker() const { return c_with_marker.load(); }

}  // namespace native_auth_test
