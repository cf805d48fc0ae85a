// The PNG images the hub embeds, read without the general decoder: 8 bits a
// channel, RGB or RGBA, not interlaced, no transparency chunk. Their rows are
// decompressed by zlib, several times faster than the general decoder's own
// inflate, which was most of the hub's start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "draw/images.h"

namespace draw {

// Largest side read here; larger images go to the general decoder.
inline constexpr std::uint32_t plain_png_max_side = 16384;

// Straight RGBA, opaque where the image has no alpha. None when the image is
// of another kind or damaged: the general decoder then decides.
std::optional<RgbaImage> decode_plain_png(std::span<const std::uint8_t> bytes);

}  // namespace draw
