// A plain PNG file is inflated into the given buffer and unfiltered there in
// place, row after row, so that its pixels end up packed at the buffer's
// start: decoding it writes no memory but that one buffer. Anything else, and
// a plain file that does not inflate or unfilter, is left to stb_image.
#include "draw/png_decode.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/inflate.h"

namespace draw {
namespace {

constexpr std::size_t rgba_channels = 4;
constexpr std::array<unsigned char, 8> png_signature{137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t chunk_overhead = 12;  // length, type and check value
constexpr std::size_t header_length = 13;
// stb_image's own bounds, so that no file is decoded here that it would refuse as too large.
constexpr std::uint32_t max_side = 1U << 24;
constexpr std::uint32_t max_samples = 1U << 30;

// What is read of a plain file before its pixels are inflated.
struct PlainPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 0;  // 3 or 4
    std::vector<std::span<const unsigned char>> pixel_data;  // the IDAT chunks' data, in order
    std::size_t pixel_data_bytes = 0;
};

std::uint32_t big_endian(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The header's size and format, when they make a plain file.
bool read_plain_header(std::span<const unsigned char> header, PlainPng& png) {
    if (header.size() != header_length) return false;
    const std::uint32_t width = big_endian(&header[0]);
    const std::uint32_t height = big_endian(&header[4]);
    const unsigned bit_depth = header[8];
    const unsigned colour_type = header[9];
    const bool methods_plain = header[10] == 0 && header[11] == 0 && header[12] == 0;  // no interlacing
    if (bit_depth != 8 || (colour_type != 2 && colour_type != 6) || !methods_plain) return false;
    const std::size_t channels = colour_type == 6 ? 4 : 3;
    if (width == 0 || height == 0 || width > max_side || height > max_side) return false;
    if (max_samples / width / channels < height) return false;
    png.width = width;
    png.height = height;
    png.channels = channels;
    return true;
}

// A chunk whose type starts with a capital letter must be understood to read the file.
bool critical(std::string_view type) { return (static_cast<unsigned char>(type[0]) & 0x20) == 0; }

// The chunks of a whole plain file; none for any other file, whole or not.
std::optional<PlainPng> read_plain_png(std::span<const unsigned char> bytes) {
    if (bytes.size() < png_signature.size() || !std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
        return std::nullopt;
    PlainPng png;
    bool header_read = false;
    std::size_t at = png_signature.size();
    while (bytes.size() - at >= chunk_overhead) {
        const std::uint32_t length = big_endian(&bytes[at]);
        if (length > bytes.size() - at - chunk_overhead) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const std::span<const unsigned char> data = bytes.subspan(at + 8, length);
        at += chunk_overhead + length;
        if (!header_read) {
            if (type != "IHDR" || !read_plain_header(data, png)) return std::nullopt;
            header_read = true;
        } else if (type == "IDAT") {
            png.pixel_data.push_back(data);
            png.pixel_data_bytes += data.size();
        } else if (type == "IEND") {
            if (png.pixel_data.empty()) return std::nullopt;
            return png;
        } else if (critical(type) || type == "tRNS") {
            return std::nullopt;  // a palette, a second header, a transparent colour: not plain
        }
    }
    return std::nullopt;
}

std::uint8_t paeth(int left, int up, int up_left) {
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left);
    const int to_up = std::abs(estimate - up);
    const int to_up_left = std::abs(estimate - up_left);
    if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(to_up <= to_up_left ? up : up_left);
}

// Undoes one row's filter. The row is read from `in` and written to `out`,
// which may lie before `in` within the same row's bytes, each byte read before
// it can be overwritten. `prior` is the row above, already undone, or null
// for the first row, above which a PNG counts zeros. `step` is the bytes of a pixel.
bool unfilter_row(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
                  std::size_t length, std::size_t step) {
    enum : std::uint8_t { None, Sub, Up, Average, Paeth };
    const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
    if (prior == nullptr && filter == Up) filter = None;
    if (prior == nullptr && filter == Paeth) filter = Sub;  // with zeros above, the left byte is the estimate
    switch (filter) {
    case None:
        std::memmove(out, in, length);
        return true;
    case Sub:
        for (std::size_t i = 0; i < length; ++i) out[i] = byte(in[i] + (i >= step ? out[i - step] : 0));
        return true;
    case Up:
        for (std::size_t i = 0; i < length; ++i) out[i] = byte(in[i] + prior[i]);
        return true;
    case Average:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= step ? out[i - step] : 0;
            const int up = prior != nullptr ? prior[i] : 0;
            out[i] = byte(in[i] + ((left + up) >> 1));
        }
        return true;
    case Paeth:
        for (std::size_t i = 0; i < step && i < length; ++i) out[i] = byte(in[i] + prior[i]);
        for (std::size_t i = step; i < length; ++i) out[i] = byte(in[i] + paeth(out[i - step], prior[i], prior[i - step]));
        return true;
    default:
        return false;
    }
}

// Rows of `row_bytes` that each follow their filter byte become the rows
// undone, packed from the buffer's start. Each row is written just before
// where it was read, after the row above it, which stays as it was written.
bool unfilter_rows(std::uint8_t* data, std::size_t row_bytes, std::size_t rows, std::size_t step) {
    const std::uint8_t* prior = nullptr;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* filtered = data + y * (row_bytes + 1);
        std::uint8_t* out = data + y * row_bytes;
        if (!unfilter_row(filtered[0], filtered + 1, out, prior, row_bytes, step)) return false;
        prior = out;
    }
    return true;
}

// Packed RGB pixels become opaque RGBA in the same buffer, from the last pixel
// back, so that no pixel is overwritten before it is read.
void widen_to_rgba(std::uint8_t* data, std::size_t pixels) {
    for (std::size_t i = pixels; i-- > 0;) {
        const std::uint8_t red = data[3 * i];
        const std::uint8_t green = data[3 * i + 1];
        const std::uint8_t blue = data[3 * i + 2];
        std::uint8_t* out = data + rgba_channels * i;
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = 255;
    }
}

// The plain file's pixels into `buffer`; false when they do not inflate or unfilter.
bool decode_plain(const PlainPng& png, std::vector<std::uint8_t>& buffer) {
    const std::size_t row_bytes = std::size_t{png.width} * png.channels;
    const std::size_t inflated = (row_bytes + 1) * png.height;
    const std::size_t rgba = std::size_t{png.width} * png.height * rgba_channels;
    // Too little data for the pixels is found before any memory is taken for them.
    if (inflated > platform::max_inflated_bytes(png.pixel_data_bytes)) return false;
    const std::size_t needed = std::max(inflated, rgba);
    if (buffer.capacity() < needed) buffer = {};  // growing would copy what it holds
    buffer.resize(needed);
    if (!platform::inflate_into(png.pixel_data, std::span(buffer).first(inflated))) return false;
    if (!unfilter_rows(buffer.data(), row_bytes, png.height, png.channels)) return false;
    if (png.channels == 3) widen_to_rgba(buffer.data(), std::size_t{png.width} * png.height);
    buffer.resize(rgba);
    return true;
}

platform::Result<RgbaImage> decode_with_stb(std::span<const unsigned char> bytes, std::vector<std::uint8_t> buffer) {
    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                            &channels_in_file, static_cast<int>(rgba_channels));
    if (pixels == nullptr) return platform::fail(image_undecodable_message);
    const std::size_t length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * rgba_channels;
    buffer.assign(pixels, pixels + length);
    stbi_image_free(pixels);
    return RgbaImage{width, height, std::move(buffer)};
}

}  // namespace

std::optional<RgbaImage> decode_plain_png(std::span<const unsigned char> bytes, std::vector<std::uint8_t>& buffer) {
    const std::optional<PlainPng> png = read_plain_png(bytes);
    if (!png || !decode_plain(*png, buffer)) return std::nullopt;
    return RgbaImage{static_cast<int>(png->width), static_cast<int>(png->height), std::move(buffer)};
}

platform::Result<RgbaImage> decode_png(std::span<const unsigned char> bytes, std::vector<std::uint8_t> buffer) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return platform::fail(image_undecodable_message);
    }
    if (std::optional<RgbaImage> plain = decode_plain_png(bytes, buffer)) return std::move(*plain);
    return decode_with_stb(bytes, std::move(buffer));
}

}  // namespace draw
