#include "platform/memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "address_sanitizer.h"
#include "scratch.h"

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// A sanitizer build's allocator stands in for glibc's, whose threshold the
// setting moves.
#if defined(SAVOLI_ADDRESS_SANITIZER)
constexpr bool glibc_allocates = false;
#else
constexpr bool glibc_allocates = true;
#endif

class Memory : public platform_test::ScratchTest {};

// Written through, so that the compiler keeps every block.
void* volatile kept = nullptr;

void* touched_block(std::size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) std::memset(block, 1, size);
    kept = block;
    return block;
}

// glibc on its own would take the 2 MiB block from its heap once an 8 MiB
// one had been freed, and keep it there when it is freed in turn.
TEST_F(Memory, ALargeBlockGoesBackToTheSystemWhenFreedEvenAfterALargerOne) {
    if (!glibc_allocates) GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
    platform::return_large_blocks_when_freed();
    std::free(touched_block(8 * mebibyte));
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* block = touched_block(2 * mebibyte);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mallinfo2().hblkhd, mapped_before + 2 * mebibyte) << "the block is a mapping of its own";
    std::free(block);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "which went back to the system when freed";
}

// The resident kibibytes of the mapping that begins at `start`, as
// /proc/self/smaps counts them for this process.
long resident_kib(const void* start) {
    std::ifstream smaps("/proc/self/smaps");
    std::ostringstream address;
    address << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        if (line.starts_with(address.str())) inside = true;
        if (inside && line.starts_with("Rss:")) return std::stol(line.substr(4));
    }
    return -1;
}

TEST_F(Memory, PagesReadOnceGoFromAFileMappingAndReadBackTheSame) {
    const std::string path = (dir() / "data").string();
    const std::size_t length = 64 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, bytes.data(), length), static_cast<ssize_t>(length));
    ASSERT_EQ(::fsync(descriptor), 0);  // clean pages, which the system may drop at once
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto* data = static_cast<const unsigned char*>(mapped);
    ASSERT_EQ(std::memcmp(data, bytes.data(), length), 0);
    const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
    ASSERT_EQ(resident_kib(mapped), 64 * page_kib);

    // All but the first and last page lie wholly inside the span.
    platform::release_pages_read_once(std::span(data + 1, length - 2));
    EXPECT_LE(resident_kib(mapped), 2 * page_kib);  // the system may drop its whole folios
    EXPECT_EQ(std::memcmp(data, bytes.data(), length), 0) << "read in again as they were";
    ::munmap(mapped, length);

    // Memory no file backs keeps its bytes.
    std::vector<unsigned char> heap(bytes.begin(), bytes.end());
    platform::release_pages_read_once(heap);
    EXPECT_EQ(std::memcmp(heap.data(), bytes.data(), length), 0);
}

}  // namespace
