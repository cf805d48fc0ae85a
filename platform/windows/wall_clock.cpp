#include <windows.h>

#include "platform/wall_clock.h"

namespace platform {

namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t unix_epoch_ticks = 116'444'736'000'000'000;
constexpr std::int64_t ticks_per_second = 10'000'000;

// Seconds and nanoseconds since 1970 of the precise system time; negative
// seconds before 1970, which the conversions below refuse.
struct UnixTime {
    std::int64_t seconds;
    std::int64_t nanoseconds;
};

UnixTime system_unix_time() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
    const std::int64_t since = ticks - unix_epoch_ticks;
    std::int64_t seconds = since / ticks_per_second;
    std::int64_t rest = since % ticks_per_second;
    if (rest < 0) {
        --seconds;
        rest += ticks_per_second;
    }
    return {seconds, rest * 100};
}

}  // namespace

std::optional<std::uint64_t> system_unix_millis() {
    const UnixTime now = system_unix_time();
    return unix_millis_of(now.seconds, now.nanoseconds);
}

std::optional<std::uint64_t> system_unix_nanos() {
    const UnixTime now = system_unix_time();
    return unix_nanos_of(now.seconds, now.nanoseconds);
}

}  // namespace platform
