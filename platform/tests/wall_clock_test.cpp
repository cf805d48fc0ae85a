#include "platform/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {
namespace {

TEST(UnixMillisOf, WholeMillisecondsAndNothingBefore1970) {
    struct Case { std::int64_t seconds; std::int64_t nanoseconds; std::optional<std::uint64_t> expected; };
    const Case cases[] = {
        {0, 0, 0},
        {0, 999'999, 0},
        {0, 1'000'000, 1},
        {1, 999'999'999, 1999},
        {1'700'000'000, 123'456'789, 1'700'000'000'123},
        {-1, 999'999'999, std::nullopt},
        {-1'000, 0, std::nullopt},
        {5, -1, std::nullopt},
        {5, 1'000'000'000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(unix_millis_of(c.seconds, c.nanoseconds), c.expected) << c.seconds;
}

TEST(SystemUnixMillis, AgreesWithTheStandardClock) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const auto now = system_unix_millis();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(now);
    EXPECT_GE(*now, static_cast<std::uint64_t>(before));
    EXPECT_LE(*now, static_cast<std::uint64_t>(after));
}

}  // namespace
}  // namespace platform
