#include "draw/png_decode.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "packages/app_table.h"
#include "result_checks.h"

namespace draw {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_big_endian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0xffffffffU;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

// A zlib stream of stored blocks: the bytes as they are, with their check value.
Bytes stored_zlib(const Bytes& data) {
    Bytes out{0x78, 0x01};
    constexpr std::size_t max_block = 65535;
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(max_block, data.size() - at);
        out.push_back(at + length == data.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_big_endian(out, b << 16 | a);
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
        const std::size_t start = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        put_big_endian(out, crc32(&out[start], out.size() - start));
    }
    return out;
}

struct Format {
    std::uint8_t bit_depth = 8;
    std::uint8_t colour_type = 6;
    std::uint8_t interlace = 0;
};

Chunk header(std::uint32_t width, std::uint32_t height, Format format) {
    Bytes data;
    put_big_endian(data, width);
    put_big_endian(data, height);
    data.insert(data.end(), {format.bit_depth, format.colour_type, 0, 0, format.interlace});
    return {"IHDR", data};
}

// The filtered rows, each after its filter byte, in `parts` IDAT chunks.
std::vector<Chunk> pixel_chunks(const Bytes& rows, std::size_t parts) {
    const Bytes stream = stored_zlib(rows);
    std::vector<Chunk> chunks;
    for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t begin = stream.size() * p / parts;
        const std::size_t end = stream.size() * (p + 1) / parts;
        chunks.push_back({"IDAT", Bytes(stream.begin() + static_cast<long>(begin), stream.begin() + static_cast<long>(end))});
    }
    return chunks;
}

Bytes image_file(std::uint32_t width, std::uint32_t height, Format format, const Bytes& rows,
                 std::vector<Chunk> before_pixels = {}, std::size_t parts = 1) {
    std::vector<Chunk> chunks{header(width, height, format)};
    chunks.insert(chunks.end(), before_pixels.begin(), before_pixels.end());
    for (Chunk& chunk : pixel_chunks(rows, parts)) chunks.push_back(std::move(chunk));
    chunks.push_back({"IEND", {}});
    return png_file(chunks);
}

std::size_t rgba_bytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// What stb_image makes of the file, as 8-bit RGBA.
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

// A plain file: decoded without stb_image, to the pixels stb_image gives.
void expect_plain_as_stb_decodes(std::span<const unsigned char> png) {
    const std::optional<RgbaImage> expected = stb_decoded(png);
    ASSERT_TRUE(expected.has_value());
    Bytes buffer;
    const std::optional<RgbaImage> decoded = decode_plain_png(png, buffer);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), expected->size());
    EXPECT_TRUE(decoded->pixels == expected->pixels);
}

TEST(PngDecode, TheHubsOwnImagesAreDecodedWithoutStbAsStbDecodesThem) {
    std::vector<std::span<const unsigned char>> images{assets::logo_png(), assets::banner_png(),
                                                       assets::window_icon_png()};
    for (const packages::AppDescriptor& app : packages::suite_apps()) images.push_back(assets::app_icon_png(app.id));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        expect_plain_as_stb_decodes(images[i]);
    }
    // The banner has no alpha of its own: it comes out opaque.
    const auto banner = decode_png(assets::banner_png());
    ASSERT_TRUE(succeeded(banner));
    EXPECT_EQ(banner->size(), (ImageSize{1536, 1024}));
    for (std::size_t i = 3; i < banner->pixels.size(); i += 4 * 997) EXPECT_EQ(banner->pixels[i], 255);
}

TEST(PngDecode, EveryRowFilterIsUndoneWhereverItStands) {
    // Two RGB pixels a row: Sub adds the pixel to the left, Up the one above.
    const Bytes rows{1, 10, 20, 30, 5, 5, 5, 2, 1, 1, 1, 250, 0, 0};
    Bytes buffer;
    const auto small = decode_plain_png(image_file(2, 2, {8, 2, 0}, rows), buffer);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->pixels, (Bytes{10, 20, 30, 255, 15, 25, 35, 255, 11, 21, 31, 255, 9, 25, 35, 255}));

    // Every filter on the first row, where a PNG counts zeros above, and then
    // every filter on the rows below, over bytes of every value; half of them
    // small, so that Paeth's estimate often ties.
    std::mt19937 random(7);
    const auto any_byte = [&random] { return static_cast<std::uint8_t>(random() & (random() & 1 ? 0xff : 0x03)); };
    constexpr std::uint32_t width = 8;
    constexpr std::uint32_t height = 11;
    for (const std::uint8_t colour_type : {std::uint8_t{2}, std::uint8_t{6}}) {
        const std::size_t row_bytes = width * (colour_type == 6 ? 4 : 3);
        for (std::uint8_t first_filter = 0; first_filter <= 4; ++first_filter) {
            SCOPED_TRACE(testing::Message() << "colour type " << int{colour_type} << ", first row's filter "
                                            << int{first_filter});
            Bytes filtered;
            for (std::uint32_t row = 0; row < height; ++row) {
                filtered.push_back(static_cast<std::uint8_t>((first_filter + row) % 5));
                for (std::size_t i = 0; i < row_bytes; ++i) filtered.push_back(any_byte());
            }
            // The pixel data split across three IDAT chunks, as encoders may.
            expect_plain_as_stb_decodes(image_file(width, height, {8, colour_type, 0}, filtered, {}, 3));
        }
    }
}

TEST(PngDecode, OtherFormatsAreLeftToStbAndDecodedToRgbaAlike) {
    const Chunk palette{"PLTE", {255, 0, 0, 0, 255, 0}};
    const Chunk transparent_green{"tRNS", {0, 0, 0, 255, 0, 0}};
    struct Case {
        const char* name;
        Bytes png;
        Bytes pixels;
    };
    const Case cases[] = {
        {"grey", image_file(2, 1, {8, 0, 0}, {0, 7, 200}), {7, 7, 7, 255, 200, 200, 200, 255}},
        {"grey and alpha", image_file(1, 1, {8, 4, 0}, {0, 9, 100}), {9, 9, 9, 100}},
        {"palette", image_file(2, 1, {8, 3, 0}, {0, 1, 0}, {palette}), {0, 255, 0, 255, 255, 0, 0, 255}},
        {"16 bits a sample", image_file(1, 1, {16, 6, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8}), {1, 3, 5, 7}},
        {"interlaced", image_file(1, 1, {8, 2, 1}, {0, 4, 5, 6}), {4, 5, 6, 255}},
        {"a transparent colour", image_file(2, 1, {8, 2, 0}, {0, 0, 255, 0, 1, 2, 3}, {transparent_green}),
         {0, 255, 0, 0, 1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer;
        EXPECT_FALSE(decode_plain_png(c.png, buffer).has_value());
        const auto decoded = decode_png(c.png);
        ASSERT_TRUE(succeeded(decoded));
        EXPECT_EQ(decoded->pixels, c.pixels);
    }
}

TEST(PngDecode, ADamagedFileIsRefused) {
    const Bytes two_pixels{0, 1, 2, 3, 255, 4, 5, 6, 255};
    const Bytes good = image_file(2, 1, {8, 6, 0}, two_pixels);
    Bytes not_zlib = good;
    not_zlib[8 + 12 + 13 + 8] ^= 0x0f;  // the pixel data's first byte: no longer deflate's method
    const Bytes cut(good.begin(), good.end() - 20);
    const std::vector<Chunk> no_pixels{header(2, 1, {}), {"IEND", {}}};
    Bytes running_past_end = good;
    running_past_end[8 + 25 + 3] = 0xff;  // the IDAT chunk's length

    struct Case {
        const char* name;
        Bytes png;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_png(c.png, Bytes(64));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().message, image_undecodable_message);
    }
    EXPECT_TRUE(succeeded(decode_png(good)));
}

TEST(PngDecode, AFileClaimingMorePixelsThanItsDataCouldHoldTakesNoMemoryForThem) {
    // 16,384 by 16,384 pixels, from a few bytes of pixel data.
    const Bytes png = image_file(1 << 14, 1 << 14, {8, 6, 0}, Bytes{0, 1, 2, 3, 4});
    Bytes buffer;
    EXPECT_FALSE(decode_plain_png(png, buffer).has_value());
    EXPECT_EQ(buffer.capacity(), 0U);
    EXPECT_FALSE(decode_png(png).ok());
}

TEST(PngDecode, ThePixelsTakeTheGivenBuffersStorage) {
    Bytes roomy;
    roomy.reserve(1 << 20);
    const std::uint8_t* storage = roomy.data();
    const auto icon = decode_png(assets::window_icon_png(), std::move(roomy));
    ASSERT_TRUE(succeeded(icon));
    EXPECT_EQ(icon->pixels.data(), storage);
    EXPECT_EQ(icon->pixels.size(), rgba_bytes(icon->width, icon->height));
    // Too small a buffer is grown, and the pixels are the same.
    const auto again = decode_png(assets::window_icon_png(), Bytes(16, 9));
    ASSERT_TRUE(succeeded(again));
    EXPECT_TRUE(again->pixels == icon->pixels);
}

}  // namespace
}  // namespace draw
