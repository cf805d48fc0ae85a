#include "platform/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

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
TEST(Memory, ALargeBlockGoesBackToTheSystemWhenFreedEvenAfterALargerOne) {
    platform::return_large_blocks_when_freed();
    std::free(touched_block(8 * mebibyte));
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* block = touched_block(2 * mebibyte);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mallinfo2().hblkhd, mapped_before + 2 * mebibyte) << "the block is a mapping of its own";
    std::free(block);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "which went back to the system when freed";
}

}  // namespace
