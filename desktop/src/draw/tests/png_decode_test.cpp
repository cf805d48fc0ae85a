/*
 * Tests the libspng decoder on PNG files assembled byte by byte: filtered rows are wrapped in a
 * zlib stream, put in IDAT chunks, and framed with lengths and check values. Building them here
 * makes each byte's position known, so a test can damage one field and leave the rest valid. The
 * hub's own images are compared with stb_image's result, while the small files carry pixels worked
 * out by hand.
 */
#include "draw/png_decode.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "packages/app_table.h"
#include "result_checks.h"

namespace draw {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_big_endian(Bytes& out, std::uint32_t value) {
    // The shift must be signed: the loop ends when it falls from 0 to -8. The value 258 is written
    // as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: it starts at all ones and is inverted
// at the end. Inside this namespace it hides zlib's function of the same name.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0xffffffffU;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

// A zlib stream of stored blocks: the bytes as they are, with their check value.
Bytes stored_zlib(const Bytes& data) {
    // The zlib header: deflate with a 32 KiB window. The two bytes read as one number, 30721, must
    // be a multiple of 31, and it is 31 × 991.
    Bytes out{0x78, 0x01};
    // A stored block gives its length in 16 bits, so longer data is split.
    constexpr std::size_t max_block = 65535;
    std::size_t at = 0;
    // The body runs at least once, so empty data still gets the final block that a stream needs.
    do {
        const std::size_t length = std::min(max_block, data.size() - at);
        // The lowest bit marks the last block, and the zero bits above it mean stored. A stored
        // block's header is padded to a whole byte.
        out.push_back(at + length == data.size() ? 1 : 0);
        // The length goes low byte first, followed by its complement: 9 bytes give 09 00 F6 FF.
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
        at += length;
    } while (at < data.size());
    // Adler-32: `a` is one plus the sum of the bytes and `b` the sum of the successive values of
    // `a`, both modulo 65521. The bytes 1 and 2 give a = 4 and b = 6, stored as 00 06 00 04.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_big_endian(out, b << 16 | a);
    return out;
}

// The same, compressed: a large image of few bytes.
Bytes deflated_zlib(const Bytes& data) {
    // The bound is the worst case, so the buffer cannot be too small; compress2 then puts the true
    // size in `length`, and the buffer is cut to it.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        ADD_FAILURE() << "compress2";
    }
    out.resize(length);
    return out;
}

struct Chunk {
    std::string type;
    Bytes data;
};

// A PNG file of the given chunks, each with its length and check value.
Bytes png_file(const std::vector<Chunk>& chunks) {
    Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
    for (const Chunk& chunk : chunks) {
        put_big_endian(out, static_cast<std::uint32_t>(chunk.data.size()));
        // The check value covers the type and the data but not the length, so its range starts
        // after the length just written.
        const std::size_t start = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        put_big_endian(out, crc32(&out[start], out.size() - start));
    }
    return out;
}

// The defaults describe 8-bit RGBA without interlacing, which is what a bare {} means in the tests
// below.
struct Format {
    std::uint8_t bit_depth = 8;
    std::uint8_t colour_type = 6;
    std::uint8_t interlace = 0;
};

Chunk header(std::uint32_t width, std::uint32_t height, Format format) {
    Bytes data;
    put_big_endian(data, width);
    put_big_endian(data, height);
    // The two zeros are the compression and filter methods, the only ones PNG defines. With two
    // 4-byte sides before them, the data comes to 13 bytes.
    data.insert(data.end(), {format.bit_depth, format.colour_type, 0, 0, format.interlace});
    return {"IHDR", data};
}

// The filtered rows, each after its filter byte, in `parts` IDAT chunks.
std::vector<Chunk> pixel_chunks(const Bytes& rows, std::size_t parts) {
    const Bytes stream = stored_zlib(rows);
    std::vector<Chunk> chunks;
    for (std::size_t p = 0; p < parts; ++p) {
        // Scaling before dividing makes each part end where the next begins, so no byte is lost:
        // 10 bytes in 3 parts split at 3 and 6.
        const std::size_t begin = stream.size() * p / parts;
        const std::size_t end = stream.size() * (p + 1) / parts;
        chunks.push_back({"IDAT", Bytes(stream.begin() + static_cast<long>(begin), stream.begin() + static_cast<long>(end))});
    }
    return chunks;
}

Bytes image_file(std::uint32_t width, std::uint32_t height, Format format, const Bytes& rows,
                 std::vector<Chunk> before_pixels = {}, std::size_t parts = 1) {
    // The extra chunks go between the header and the pixel data, where a palette or a transparency
    // chunk has to stand.
    std::vector<Chunk> chunks{header(width, height, format)};
    chunks.insert(chunks.end(), before_pixels.begin(), before_pixels.end());
    for (Chunk& chunk : pixel_chunks(rows, parts)) chunks.push_back(std::move(chunk));
    chunks.push_back({"IEND", {}});
    return png_file(chunks);
}

std::size_t rgba_bytes(int width, int height) {
    // Each side is widened before multiplying, so the product is not limited to the range of int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// What stb_image, an independent decoder, makes of the file, as 8-bit RGBA.
std::optional<RgbaImage> stb_decoded(std::span<const unsigned char> png) {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    RgbaImage image{width, height, Bytes(pixels, pixels + rgba_bytes(width, height))};
    stbi_image_free(pixels);
    return image;
}

TEST(PngDecode, TheHubsOwnImagesAreDecodedAsAnIndependentDecoderDecodesThem) {
    std::vector<std::span<const unsigned char>> images{assets::logo_png(), assets::banner_png(),
                                                       assets::window_icon_png()};
    for (const packages::AppDescriptor& app : packages::suite_apps()) images.push_back(assets::app_icon_png(app.id));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<RgbaImage> expected = stb_decoded(images[i]);
        ASSERT_TRUE(expected.has_value());
        const auto decoded = decode_png(images[i]);
        ASSERT_TRUE(succeeded(decoded));
        EXPECT_EQ(decoded->size(), expected->size());
        // Compared inside EXPECT_TRUE so that a mismatch does not try to print millions of bytes.
        EXPECT_TRUE(decoded->pixels == expected->pixels);
    }
    // The banner has no alpha of its own: it comes out opaque.
    const auto banner = decode_png(assets::banner_png());
    ASSERT_TRUE(succeeded(banner));
    EXPECT_EQ(banner->size(), (ImageSize{1536, 1024}));
    // Index 3 is the first pixel's alpha, and a step of 4 × 997 always lands on another alpha
    // byte, so this samples one pixel in 997.
    for (std::size_t i = 3; i < banner->pixels.size(); i += 4 * 997) EXPECT_EQ(banner->pixels[i], 255);
}

TEST(PngDecode, EveryPixelFormatIsDecodedToRgba) {
    // Entry 0 is red and entry 1 is green, so the palette rows holding 1, 0 decode to green, then
    // red.
    const Chunk palette{"PLTE", {255, 0, 0, 0, 255, 0}};
    // For RGB images the transparent colour is three 16-bit samples, here 0, 255, 0. The pixel
    // that matches keeps its colour and gets alpha 0.
    const Chunk transparent_green{"tRNS", {0, 0, 0, 255, 0, 0}};
    // For palette images the chunk is one alpha per entry: red stays opaque and green gets 128.
    const Chunk second_entry_half_clear{"tRNS", {255, 128}};
    struct Case {
        const char* name;
        Bytes png;
        Bytes pixels;
    };
    // In the first case, Up wraps in the second row: 250 + 15 is 265, which is stored as 9. In the
    // 16-bit case the high byte of each sample is kept, so 1, 2 becomes 1.
    const Case cases[] = {
        // Two RGB pixels a row: Sub adds the pixel to the left, Up the one above.
        {"colour, filtered", image_file(2, 2, {8, 2, 0}, {1, 10, 20, 30, 5, 5, 5, 2, 1, 1, 1, 250, 0, 0}),
         {10, 20, 30, 255, 15, 25, 35, 255, 11, 21, 31, 255, 9, 25, 35, 255}},
        {"colour and alpha", image_file(2, 1, {8, 6, 0}, {0, 1, 2, 3, 0, 4, 5, 6, 200}), {1, 2, 3, 0, 4, 5, 6, 200}},
        {"grey", image_file(2, 1, {8, 0, 0}, {0, 7, 200}), {7, 7, 7, 255, 200, 200, 200, 255}},
        {"grey and alpha", image_file(1, 1, {8, 4, 0}, {0, 9, 100}), {9, 9, 9, 100}},
        {"palette", image_file(2, 1, {8, 3, 0}, {0, 1, 0}, {palette}), {0, 255, 0, 255, 255, 0, 0, 255}},
        {"palette with alpha", image_file(2, 1, {8, 3, 0}, {0, 1, 0}, {palette, second_entry_half_clear}),
         {0, 255, 0, 128, 255, 0, 0, 255}},
        {"16 bits a sample", image_file(1, 1, {16, 6, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8}), {1, 3, 5, 7}},
        {"interlaced", image_file(1, 1, {8, 2, 1}, {0, 4, 5, 6}), {4, 5, 6, 255}},
        {"a transparent colour", image_file(2, 1, {8, 2, 0}, {0, 0, 255, 0, 1, 2, 3}, {transparent_green}),
         {0, 255, 0, 0, 1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_png(c.png);
        ASSERT_TRUE(succeeded(decoded));
        EXPECT_EQ(decoded->pixels, c.pixels);
    }
}

TEST(PngDecode, ADamagedOrOversizedFileIsRefused) {
    // One row: filter byte 0, then two RGBA pixels. Stored uncompressed, it makes a 20-byte
    // stream: 2 of zlib header, 5 of block header, these 9, and 4 of check value.
    const Bytes two_pixels{0, 1, 2, 3, 255, 4, 5, 6, 255};
    const Bytes good = image_file(2, 1, {8, 6, 0}, two_pixels);
    constexpr std::size_t header_at = 8;                  // after the signature
    constexpr std::size_t pixels_at = header_at + 12 + 13;  // after the header chunk
    Bytes not_zlib = good;
    not_zlib[pixels_at + 8] ^= 0x0f;  // the pixel data's first byte: no longer deflate's method
    // Removes the 12-byte end chunk, the IDAT chunk's CRC and the stream's own 4-byte check value.
    const Bytes cut(good.begin(), good.end() - 20);
    const std::vector<Chunk> no_pixels{header(2, 1, {}), {"IEND", {}}};
    Bytes running_past_end = good;
    // This is the lowest byte of the length, so 20 becomes 255, while only 36 bytes of the file
    // follow the chunk's type.
    running_past_end[pixels_at + 3] = 0xff;  // the IDAT chunk's length
    Bytes header_check_wrong = good;
    // The byte just before the IDAT chunk is the last one of the header chunk's CRC; the header
    // itself is still valid.
    header_check_wrong[pixels_at - 1] ^= 0x01;
    Bytes pixel_check_wrong = good;
    pixel_check_wrong[good.size() - 12 - 1] ^= 0x80;  // the last byte before the end chunk
    Bytes pixel_data_changed = good;
    // Past the chunk's length and type, 7 more bytes skip the zlib and block headers. Filter 0
    // becomes 1, itself a valid filter, so only the check values can reveal the change.
    pixel_data_changed[pixels_at + 8 + 7] ^= 0x01;  // the first row's filter, after its check value was made
    // Whole files, one bit a pixel, one past each cap: a side, then the decoded bytes.
    const auto blank = [](std::uint32_t width, std::uint32_t height) {
        // One bit a pixel is rounded up to whole bytes, plus a filter byte for each row. The zeros
        // mean filter none and black pixels, which compress to very little.
        const Bytes rows(std::size_t{height} * ((width + 7) / 8 + 1));
        return png_file({header(width, height, {1, 0, 0}), {"IDAT", deflated_zlib(rows)}, {"IEND", {}}});
    };

    Bytes long_text{'a', 0, 0};  // a keyword, then deflate's method
    // Two MiB is twice what the decoder lets libspng keep of a chunk, though its compressed form
    // is tiny, so the limit has to act on the inflated size.
    const Bytes two_mib_text = deflated_zlib(Bytes(std::size_t{2} << 20, 'x'));
    long_text.insert(long_text.end(), two_mib_text.begin(), two_mib_text.end());

    struct Case {
        const char* name;
        Bytes png;
    };
    // The two size cases sit just past their caps: 2^14 by 2^14 + 1 pixels need 1 GiB plus one row
    // of 65536 bytes. The last case needs exactly 1 GiB and passes that cap, so the other limit
    // must refuse it: its 73 bytes could inflate to at most 73 × 1032 = 75336.
    const Case cases[] = {
        {"no bytes", {}},
        {"not a PNG file", Bytes(good.begin() + 1, good.end())},
        {"the signature alone", Bytes(good.begin(), good.begin() + 8)},
        {"a header too short", png_file({{"IHDR", Bytes(12, 1)}, {"IEND", {}}})},
        {"no pixels wide", image_file(0, 1, {}, {0})},
        {"no pixel data", png_file(no_pixels)},
        {"too little pixel data", image_file(2, 1, {}, Bytes(two_pixels.begin(), two_pixels.end() - 1))},
        {"an unknown row filter", image_file(2, 1, {}, Bytes{5, 1, 2, 3, 255, 4, 5, 6, 255})},
        {"pixel data that is not a zlib stream", not_zlib},
        {"cut before its end", cut},
        {"a chunk running past the end", running_past_end},
        {"an unknown critical chunk", image_file(2, 1, {}, two_pixels, {{"ABCD", {1}}})},
        {"the header's check value wrong", header_check_wrong},
        {"the pixel data's check value wrong", pixel_check_wrong},
        {"pixel data changed after its check value was made", pixel_data_changed},
        {"wider than any image drawn", blank((1U << 24) + 1, 1)},
        {"more pixels than any image drawn", blank(1U << 14, (1U << 14) + 1)},
        {"a text inflating past what is kept",
         image_file(2, 1, {}, two_pixels, {{"zTXt", long_text}})},
        // 16,384 by 16,384 pixels, 1 GiB decoded, from a few bytes of pixel data.
        {"more pixels than its data could hold", image_file(1U << 14, 1U << 14, {}, Bytes{0, 1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A spare buffer with contents is passed in, so refusals are tested with one in hand as
        // well.
        const auto decoded = decode_png(c.png, Bytes(64));
        EXPECT_FALSE(decoded.ok());
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().message, image_undecodable_message);
        }
    }
    // The unedited file decodes, so the refusals of its edited copies come from the edits.
    EXPECT_TRUE(succeeded(decode_png(good)));
}

TEST(PngDecode, AnAncillaryChunkWithAWrongCheckValueIsLeftOut) {
    const Bytes two_pixels{0, 1, 2, 3, 255, 4, 5, 6, 255};
    Bytes png = image_file(2, 1, {8, 6, 0}, two_pixels, {{"tEXt", {'a', 0, 'b'}}});
    // The offset is the signature, the header chunk and the 15-byte text chunk, less one: the last
    // byte of the text chunk's CRC.
    png[8 + 12 + 13 + 12 + 3 - 1] ^= 0x01;  // the text chunk's check value
    const auto decoded = decode_png(png);
    // Unlike a wrong value on the header or the pixel data, this one must not cost the image.
    ASSERT_TRUE(succeeded(decoded));
    EXPECT_EQ(decoded->pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(PngDecode, ThePixelsTakeTheGivenBuffersStorage) {
    Bytes roomy;
    roomy.reserve(1 << 20);
    // Taken before the move: moving a vector hands over its storage, so the same address must come
    // out with the image.
    const std::uint8_t* storage = roomy.data();
    const auto icon = decode_png(assets::window_icon_png(), std::move(roomy));
    ASSERT_TRUE(succeeded(icon));
    EXPECT_EQ(icon->pixels.data(), storage);
    EXPECT_EQ(icon->pixels.size(), rgba_bytes(icon->width, icon->height));
    // Too small a buffer is grown, and the pixels are the same.
    const auto again = decode_png(assets::window_icon_png(), Bytes(16, 9));
    ASSERT_TRUE(succeeded(again));
    // The old buffer's 9s must not show up in the pixels, nor may its size affect them.
    EXPECT_TRUE(again->pixels == icon->pixels);
}

}  // namespace
}  // namespace draw
