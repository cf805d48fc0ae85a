/*
 * Checks that a secret buffer zeroes its memory before handing it back, on destruction, on growth
 * and on wipe. The buffers use an allocator that inspects each block as it is freed and writes the
 * finding to a log, which the fixture reaches through a global pointer. Tests therefore let a
 * buffer die or wipe it first, and read the log afterwards. The last test is separate and compares
 * strings through constant_time_equal.
 */
#include "platform/secret.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Records, at the moment each block is freed, whether every byte was zero.
struct ReleaseLog {
    std::vector<bool> zeroed;
    std::vector<std::size_t> sizes;
};
// Global because the allocators carry no state of their own. deallocate() uses it unchecked, so a
// watched buffer must be gone before TearDown() clears it; locals of a test body are.
ReleaseLog* release_log = nullptr;

template <class T>
struct WatchingAllocator {
    using value_type = T;
    WatchingAllocator() = default;
    template <class U>
    WatchingAllocator(const WatchingAllocator<U>&) {}
    T* allocate(std::size_t n) {
        auto* p = static_cast<T*>(std::malloc(n * sizeof(T)));
        // Fill with a marker so that untouched spare capacity is not zero by luck.
        std::memset(p, 0xA5, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) {
        bool all_zero = true;
        auto* bytes = reinterpret_cast<unsigned char*>(p);
        // The bytes have to be read here, since after free() the block may no longer be touched.
        // The scan covers the full allocated length, not just the part in use.
        for (std::size_t i = 0; i < n * sizeof(T); ++i) all_zero = all_zero && bytes[i] == 0;
        release_log->zeroed.push_back(all_zero);
        release_log->sizes.push_back(n);
        std::free(p);
    }
    // Any instance may free what another allocated, which lets a moved buffer hand over its block.
    template <class U>
    bool operator==(const WatchingAllocator<U>&) const { return true; }
};

using WatchedSecret = platform::BasicSecretBuffer<WatchingAllocator<char>>;

class SecretBufferTest : public ::testing::Test {
protected:
    void SetUp() override { release_log = &log; }
    void TearDown() override { release_log = nullptr; }
    ReleaseLog log;
};

TEST_F(SecretBufferTest, ReleaseZeroesWholeCapacityIncludingSpare) {
    {
        WatchedSecret secret(64);
        // The text has 29 characters, so 35 of the 64 bytes still hold the marker. A wipe of only
        // the used part would log false.
        secret.append("sa.abcdefghijklmnopqrstuvwxyz");
        EXPECT_EQ(secret.capacity(), 64u);
    }
    ASSERT_EQ(log.zeroed.size(), 1u);
    EXPECT_TRUE(log.zeroed[0]);
    EXPECT_EQ(log.sizes[0], 64u);
}

TEST_F(SecretBufferTest, GrowingLeavesNoCopyInOldBlocks) {
    {
        WatchedSecret secret;
        for (int i = 0; i < 1000; ++i) secret.push_back(static_cast<char>('a' + i % 26));
        EXPECT_EQ(secret.size(), 1000u);
    }
    // More than one release proves that the buffer did grow; otherwise the loop below could pass
    // without having seen an old block.
    ASSERT_GT(log.zeroed.size(), 1u);
    for (bool zeroed : log.zeroed) EXPECT_TRUE(zeroed);
}

TEST_F(SecretBufferTest, WipeEmptiesAndFreesOnceAndMoveLeavesSourceEmpty) {
    WatchedSecret a("refresh-token-text");
    WatchedSecret b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(b.view(), "refresh-token-text");
    b.wipe();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
    b.wipe();  // nothing left to free
    // One release for two buffers and two wipes: the move passed the block on instead of copying
    // it, and the second wipe freed nothing.
    ASSERT_EQ(log.zeroed.size(), 1u);
    EXPECT_TRUE(log.zeroed[0]);
}

TEST_F(SecretBufferTest, TruncateAndCloneKeepExactContents) {
    WatchedSecret a("0123456789");
    WatchedSecret copy = a.clone();
    EXPECT_EQ(copy.capacity(), 10u);
    // Shortening the original after cloning shows that the clone has storage of its own.
    a.truncate(4);
    EXPECT_EQ(a.view(), "0123");
    EXPECT_EQ(copy.view(), "0123456789");
}

TEST(ConstantTimeEqual, ComparesContentsAndLength) {
    struct Case { const char* a; const char* b; bool equal; };
    const Case cases[] = {{"", "", true}, {"abc", "abc", true}, {"abc", "abd", false},
                          {"abc", "ab", false}, {"Abc", "abc", false}};
    for (const auto& c : cases) EXPECT_EQ(platform::constant_time_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
