// The wall clock, for times that travel in Unix milliseconds.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Whole milliseconds since 1970-01-01 00:00 UTC of a time given as seconds
// and nanoseconds (0 to 999,999,999) since then, the fraction dropped;
// absent before 1970 or for a nanosecond part out of range.
std::optional<std::uint64_t> unix_millis_of(std::int64_t seconds, std::int64_t nanoseconds);

// The system time at its finest resolution, by the rule above.
std::optional<std::uint64_t> system_unix_millis();

// Nanoseconds since 1970 of the same kind of time; absent before 1970 or
// beyond 64 bits.
std::optional<std::uint64_t> unix_nanos_of(std::int64_t seconds, std::int64_t nanoseconds);
std::optional<std::uint64_t> system_unix_nanos();

// The wall clock behind an interface, so that a test can set the time a
// rule reads, before 1970 included.
class WallClock {
public:
    virtual ~WallClock() = default;
    // Unix milliseconds; absent before 1970.
    virtual std::optional<std::uint64_t> unix_millis() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    std::optional<std::uint64_t> unix_millis() const override { return system_unix_millis(); }
};

}  // namespace platform
