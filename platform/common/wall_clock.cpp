/*
 * Combines seconds and nanoseconds into one unsigned count of milliseconds or nanoseconds, or
 * gives nullopt for a negative part, a nanosecond part of a full second or more, or a result that
 * might not fit.
 */
#include "platform/wall_clock.h"

#include <limits>

namespace platform {

std::optional<std::uint64_t> unix_millis_of(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0 || nanoseconds < 0 || nanoseconds >= 1'000'000'000) return std::nullopt;
    const auto whole = static_cast<std::uint64_t>(seconds);
    // The spare second leaves room for the milliseconds added below.
    if (whole > std::numeric_limits<std::uint64_t>::max() / 1000 - 1) return std::nullopt;
    return whole * 1000 + static_cast<std::uint64_t>(nanoseconds / 1'000'000);
}

std::optional<std::uint64_t> unix_nanos_of(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0 || nanoseconds < 0 || nanoseconds >= 1'000'000'000) return std::nullopt;
    const auto whole = static_cast<std::uint64_t>(seconds);
    constexpr std::uint64_t kPerSecond = 1'000'000'000;
    const auto fraction = static_cast<std::uint64_t>(nanoseconds);
    // Taking the fraction off first keeps the check itself from overflowing.
    if (whole > (std::numeric_limits<std::uint64_t>::max() - fraction) / kPerSecond) return std::nullopt;
    return whole * kPerSecond + fraction;
}

}  // namespace platform
