// PNG files decoded to 8-bit straight-alpha RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace draw {

struct ImageSize {
    int width = 0;
    int height = 0;

    bool operator==(const ImageSize&) const = default;
};

// 8-bit RGBA, straight alpha, rows top to bottom without padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    ImageSize size() const { return {width, height}; }
};

inline constexpr std::string_view image_undecodable_message = "Image could not be decoded";

// Any pixel format is converted; an image without alpha becomes opaque and
// a transparent colour becomes clear. Every chunk's check value is checked.
//
// The image's pixels take `buffer`'s storage when it has room, growing it
// otherwise, so a run of images handed one spare buffer touches fresh memory
// only for what it keeps.
platform::Result<RgbaImage> decode_png(std::span<const unsigned char> bytes, std::vector<std::uint8_t> buffer = {});

}  // namespace draw
