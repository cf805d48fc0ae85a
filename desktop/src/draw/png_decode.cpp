// PNG files decoded by libspng straight into the caller's buffer. The caps
// on the image are checked before any memory is taken for its pixels.
#include "draw/png_decode.h"

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace draw {
namespace {

// The largest image decoded: each side, and its pixels as RGBA.
constexpr std::uint32_t max_side = 1U << 24;
constexpr std::size_t max_rgba_bytes = std::size_t{1} << 30;
// What libspng keeps of the chunks the hub never reads (texts, profiles,
// inflated when compressed), with its own records of them.
constexpr std::size_t max_kept_chunk_bytes = std::size_t{1} << 20;

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// The most that a zlib stream of `stream_bytes` can inflate to: deflate's
// densest code spends two bits on a copy of 258 bytes.
constexpr std::uint64_t max_inflated_bytes(std::uint64_t stream_bytes) {
    constexpr std::uint64_t densest_ratio = 258 * 4;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return stream_bytes > most / densest_ratio ? most : stream_bytes * densest_ratio;
}

// The fewest inflated bytes that hold the header's pixels, whatever the
// filter bytes and interlacing add. Each side is capped, so this cannot overflow.
std::uint64_t least_pixel_data(const spng_ihdr& header) {
    std::uint64_t samples_a_pixel = 1;  // greyscale, palette
    if (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR) samples_a_pixel = 3;
    if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) samples_a_pixel = 2;
    if (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) samples_a_pixel = 4;
    const std::uint64_t bits = std::uint64_t{header.width} * header.height * samples_a_pixel * header.bit_depth;
    return bits / 8;
}

}  // namespace

platform::Result<RgbaImage> decode_png(std::span<const unsigned char> bytes, std::vector<std::uint8_t> buffer) {
    const auto undecodable = [] { return platform::fail(image_undecodable_message); };
    if (bytes.empty()) return undecodable();
    const Context context(spng_ctx_new(0));
    if (!context) return undecodable();
    spng_ctx* png = context.get();
    if (spng_set_png_buffer(png, bytes.data(), bytes.size()) != 0 ||
        spng_set_image_limits(png, max_side, max_side) != 0 ||
        spng_set_chunk_limits(png, max_kept_chunk_bytes, max_kept_chunk_bytes) != 0) {
        return undecodable();
    }
    spng_ihdr header{};
    std::size_t rgba_bytes = 0;
    if (spng_get_ihdr(png, &header) != 0 || spng_decoded_image_size(png, SPNG_FMT_RGBA8, &rgba_bytes) != 0) {
        return undecodable();
    }
    // A file whose data could not hold its pixels is refused before the buffer grows for them.
    if (rgba_bytes > max_rgba_bytes || least_pixel_data(header) > max_inflated_bytes(bytes.size())) {
        return undecodable();
    }
    if (buffer.capacity() < rgba_bytes) buffer = {};  // growing would copy what it holds
    buffer.resize(rgba_bytes);
    // The image stops at its last row, before the check value of the chunk
    // that holds it: the chunks after it are read to the end for theirs.
    if (spng_decode_image(png, buffer.data(), buffer.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0 ||
        spng_decode_chunks(png) != 0) {
        return undecodable();
    }
    return RgbaImage{static_cast<int>(header.width), static_cast<int>(header.height), std::move(buffer)};
}

}  // namespace draw
