/*
 * Reads one narrow kind of PNG in three steps: the chunk walk checks signature and header and
 * gathers the IDAT spans, zlib inflates them into one buffer sized from the header, and each row's
 * filter is undone before the pixels are packed as RGBA. Rows must be undone from the top down,
 * because a row's prediction reads the finished row above it. The gathered spans point into the
 * caller's bytes and own nothing. A refusal at any step gives an empty result, not a partial
 * image.
 */
#include "draw/plain_png.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/inflate.h"

namespace draw {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t chunk_overhead = 12;  // length, type, CRC
constexpr std::size_t header_length = 13;
constexpr std::uint8_t colour_rgb = 2;
constexpr std::uint8_t colour_rgba = 6;
constexpr std::size_t rgba_bytes = 4;

std::uint32_t big_endian(const std::uint8_t* p) {
    // The bytes are widened before shifting: a byte of 0x80 or more shifted by 24 as a plain int
    // would reach the sign bit. The bytes 0, 0, 1, 2 give 258.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pixel_bytes = 0;  // 3 or 4
};

// The header of an image read here: 8-bit RGB or RGBA, deflate, the one
// filter method, not interlaced.
std::optional<Header> plain_header(std::span<const std::uint8_t> data) {
    // The exact length makes the fixed indexes 0 to 12 below valid.
    if (data.size() != header_length) return std::nullopt;
    // Three bytes a pixel is provisional here: a colour type other than 2 or 6 also gets it, and
    // is refused by the kind check before the header is returned.
    const Header header{big_endian(&data[0]), big_endian(&data[4]), data[9] == colour_rgba ? 4U : 3U};
    const bool plain_kind = data[8] == 8 && (data[9] == colour_rgb || data[9] == colour_rgba) && data[10] == 0 &&
                            data[11] == 0 && data[12] == 0;
    // The cap keeps the sizes derived later small: 16384 rows of 16384 × 4 + 1 bytes are about 1
    // GiB, and each side fits an int.
    const bool sized = header.width >= 1 && header.height >= 1 && header.width <= plain_png_max_side &&
                       header.height <= plain_png_max_side;
    if (!plain_kind || !sized) return std::nullopt;
    return header;
}

struct Chunks {
    Header header;
    std::vector<std::span<const std::uint8_t>> compressed;  // the IDAT chunks' data, in order
};

// Walks the chunks: the header first, the image data, then the end. Any
// other critical chunk, or a transparency chunk, leaves the image to the
// general decoder; ancillary ones change nothing here.
std::optional<Chunks> read_chunks(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < png_signature.size() || !std::equal(png_signature.begin(), png_signature.end(), bytes.begin())) {
        return std::nullopt;
    }
    Chunks chunks;
    bool have_header = false;
    std::size_t at = png_signature.size();
    // `at` never passes the end, since a chunk's length is checked before it is stepped over, so
    // this subtraction cannot wrap.
    while (bytes.size() - at >= chunk_overhead) {
        const std::size_t length = big_endian(&bytes[at]);
        // Compared by subtraction, as adding a length near 2^32 to `at` could wrap where size_t
        // has 32 bits.
        if (length > bytes.size() - at - chunk_overhead) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const std::span<const std::uint8_t> data = bytes.subspan(at + 8, length);
        at += chunk_overhead + length;
        if (!have_header) {
            if (type != "IHDR") return std::nullopt;
            auto header = plain_header(data);
            if (!header) return std::nullopt;
            chunks.header = *header;
            have_header = true;
        } else if (type == "IDAT") {
            chunks.compressed.push_back(data);
        } else if (type == "IEND") {
            if (chunks.compressed.empty()) return std::nullopt;
            return chunks;
        } else if (type == "tRNS" || (type[0] & 0x20) == 0) {
            // Bit 0x20 is the lower-case bit of an ASCII letter, and a capital first letter marks
            // a critical chunk. PLTE and a second IHDR both end here.
            return std::nullopt;
        }
    }
    return std::nullopt;  // no end
}

// Picks the neighbour nearest to left + up - up_left. For 50, 60 and 52 the estimate is 58, the
// distances are 8, 2 and 6, and up wins. Ties go to left, then up; another order would decode some
// rows wrongly.
std::uint8_t paeth(int left, int up, int up_left) {
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left);
    const int to_up = std::abs(estimate - up);
    const int to_up_left = std::abs(estimate - up_left);
    if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(to_up <= to_up_left ? up : up_left);
}

// Undoes one row's filter in place; `prior` is the row above, already
// undone (zeros above the first row).
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                  std::size_t pixel) {
    // Sums wrap modulo 256, as the filters require: 250 + 10 becomes 4.
    auto add = [](std::uint8_t& byte, int value) { byte = static_cast<std::uint8_t>(byte + value); };
    switch (filter) {
    case 0:
        return true;
    case 1:
        // The left neighbour has already been undone by this same loop, so it must run forwards.
        // The first pixel has no left neighbour and stays as stored.
        for (std::size_t i = pixel; i < length; ++i) add(row[i], row[i - pixel]);
        return true;
    case 2:
        for (std::size_t i = 0; i < length; ++i) add(row[i], prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < pixel; ++i) add(row[i], prior[i] >> 1);
        // The sum is made in int, so 255 + 255 halves to 255 without losing its carry.
        for (std::size_t i = pixel; i < length; ++i) add(row[i], (row[i - pixel] + prior[i]) >> 1);
        return true;
    case 4:
        // With left and up-left both zero, the predictor always picks the byte above, so the first
        // pixel is simply added to it.
        for (std::size_t i = 0; i < pixel; ++i) add(row[i], prior[i]);
        for (std::size_t i = pixel; i < length; ++i) add(row[i], paeth(row[i - pixel], prior[i], prior[i - pixel]));
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<RgbaImage> decode_plain_png(std::span<const std::uint8_t> bytes) {
    auto chunks = read_chunks(bytes);
    if (!chunks) return std::nullopt;
    const Header& header = chunks->header;
    const std::size_t width = header.width;
    const std::size_t height = header.height;
    const std::size_t stride = width * header.pixel_bytes;
    // Each row is its filter byte, then the row.
    std::vector<std::uint8_t> rows((stride + 1) * height);
    if (!platform::inflate_exact(chunks->compressed, rows)) return std::nullopt;

    // A row of zeros stands in for the one above the first, so the first row needs no case of its
    // own.
    const std::vector<std::uint8_t> zeros(stride);
    const std::uint8_t* prior = zeros.data();
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = &rows[y * (stride + 1)];
        if (!unfilter_row(row[0], row + 1, prior, stride, header.pixel_bytes)) return std::nullopt;
        // This points into `rows`, which must not be resized until the loop is done.
        prior = row + 1;
    }

    RgbaImage image{static_cast<int>(width), static_cast<int>(height), {}};
    // Row y moves back by y + 1 bytes, so its old and new places can overlap, hence memmove. Going
    // from the top, a write never reaches a row that is still to be moved.
    if (header.pixel_bytes == rgba_bytes) {
        // The rows close up over their filter bytes, in place.
        for (std::size_t y = 0; y < height; ++y) std::memmove(&rows[y * stride], &rows[y * (stride + 1) + 1], stride);
        rows.resize(stride * height);
        image.pixels = std::move(rows);
        return image;
    }
    // Three bytes become four, so RGB rows cannot be expanded from the front in place and get a
    // buffer of their own.
    image.pixels.resize(width * height * rgba_bytes);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = &rows[y * (stride + 1) + 1];
        for (std::size_t x = 0; x < width; ++x, in += 3, out += rgba_bytes) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xff;
        }
    }
    return image;
}

}  // namespace draw
