// zlib streams (RFC 1950) decompressed into a buffer of a size known
// beforehand, as a PNG image carries its rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace platform {

inline constexpr std::string_view inflate_damaged_message = "Compressed data is damaged";
inline constexpr std::string_view inflate_size_message = "Compressed data has another size than expected";

// Decompresses the one zlib stream that `pieces`, joined in order, hold, into
// `out`, which it must fill exactly: fails when the stream is damaged (its
// checksum too), ends before `out` is full, holds more, or is followed by
// further bytes. Nothing past `out` is written.
Status<> inflate_exact(std::span<const std::span<const std::uint8_t>> pieces, std::span<std::uint8_t> out);

}  // namespace platform
