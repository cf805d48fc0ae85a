/*
 * Reads the system's real-time clock and passes its seconds and nanoseconds to the shared
 * conversions for Unix time in milliseconds or nanoseconds; a failed read gives no value.
 */
#include <time.h>

#include "platform/wall_clock.h"

namespace platform {

std::optional<std::uint64_t> system_unix_millis() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    return unix_millis_of(static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec));
}

std::optional<std::uint64_t> system_unix_nanos() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    return unix_nanos_of(static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec));
}

}  // namespace platform
