#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "result_checks.h"

namespace {

TEST(Random, FillsFromTheOsSource) {
    // Larger than one getrandom call returns at once for big requests.
    auto big = platform::random_bytes(1 << 20);
    ASSERT_TRUE(succeeded(big));
    ASSERT_EQ(big->size(), std::size_t{1} << 20);
    std::array<std::size_t, 256> counts{};
    for (unsigned char b : big->bytes()) ++counts[b];
    // About 4096 of each value; a buffer left zero or patterned fails this.
    for (std::size_t count : counts) {
        SCOPED_TRACE(count);
        EXPECT_GT(count, 3500u);
        EXPECT_LT(count, 4700u);
    }

    std::array<unsigned char, 32> a{};
    std::array<unsigned char, 32> b{};
    ASSERT_TRUE(platform::fill_random(a).ok());
    ASSERT_TRUE(platform::fill_random(b).ok());
    EXPECT_NE(a, b);
    EXPECT_TRUE(platform::fill_random(std::span<unsigned char>()).ok());
    EXPECT_TRUE(platform::random_bytes(0).ok());
}

}  // namespace
