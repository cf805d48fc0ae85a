// zlib streams (RFC 1950), as PNG files keep their pixels, inflated into memory.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace platform {

inline constexpr std::string_view inflate_damaged_message = "Compressed data is damaged";
inline constexpr std::string_view inflate_short_message = "Compressed data ends too soon";
inline constexpr std::string_view inflate_memory_message = "Not enough memory to inflate";

// The most that a stream of `stream_bytes` can inflate to: deflate's densest
// code spends two bits on a copy of 258 bytes.
constexpr std::size_t max_inflated_bytes(std::size_t stream_bytes) {
    constexpr std::size_t densest_ratio = 258 * 4;
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    return stream_bytes > most / densest_ratio ? most : stream_bytes * densest_ratio;
}

// Inflates the stream that `parts` hold one after another until `out` is
// full; what follows in the stream is not read. Fails when the stream is
// damaged or ends before `out` is full.
Status<> inflate_into(std::span<const std::span<const unsigned char>> parts, std::span<unsigned char> out);

}  // namespace platform
