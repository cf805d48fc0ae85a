#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

TEST(Random, FillsFromTheOsSource) {
    // Larger than one getrandom call returns at once for big requests.
    auto big = platform::random_bytes(1 << 20);
    ASSERT_TRUE(big.ok()) << big.error().message;
    ASSERT_EQ(big->size(), std::size_t{1} << 20);
    std::array<std::size_t, 256> counts{};
    for (unsigned char b : big->bytes()) ++counts[b];
    // About 4096 of each value; a buffer left zero or patterned fails this.
    for (std::size_t count : counts) {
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

TEST(NameGenerator, LettersAndDigitsOfTheLengthAskedFor) {
    platform::NameGenerator names;
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = names.random_name(12);
        ASSERT_EQ(name.size(), 12u);
        for (char c : name) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << name;
            used.insert(c);
        }
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(used.size(), 62u);  // the whole alphabet is reached
    EXPECT_EQ(names.random_name(0), "");
    // Two generators are seeded apart.
    platform::NameGenerator other;
    EXPECT_NE(names.random_name(16), other.random_name(16));
}

}  // namespace
