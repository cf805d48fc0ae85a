/*
 * Checks the plain reader against known pixels and against stb_image reading the same bytes. Test
 * files come from stb_image_write with the row filter forced, and the damaged ones are edited
 * copies of a good file. Where the plain reader must give nothing, decode_png and stb_image are
 * also compared, so that the fallback is tested on the very files handed to it.
 */
#include "draw/plain_png.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "packages/app_table.h"
#include "result_checks.h"

namespace draw {
namespace {

// Pixels no filter predicts well, so every filter's arithmetic counts.
std::vector<std::uint8_t> noise(int width, int height, int channels) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : pixels) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        state = state * 1103515245U + 12345U;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few
        // steps.
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return pixels;
}

// A PNG of `channels` 8-bit channels, every row written with `filter`.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& pixels, int width, int height, int channels,
                                 int filter) {
    std::vector<std::uint8_t> png;
    // The forced filter is a global of the writer, so it is set just before the call and put back
    // to -1 afterwards; -1 lets the writer choose a filter for each row.
    stbi_write_force_png_filter = filter;
    // The writer takes a plain function pointer, so the lambda can capture nothing and reaches
    // `png` through the context argument.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, channels, pixels.data(), width * channels);
    stbi_write_force_png_filter = -1;
    return png;
}

// What the general decoder makes of the same bytes.
std::vector<std::uint8_t> general_decode(std::span<const std::uint8_t> png) {
    int width = 0, height = 0, channels = 0;
    // The last argument asks for four channels whatever the file has; `channels` receives the
    // file's own count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    // An empty vector stands for a failed decode, which the last test relies on.
    if (pixels == nullptr) return {};
    std::vector<std::uint8_t> out(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height * 4);
    stbi_image_free(pixels);
    return out;
}

TEST(PlainPng, EveryFilterOfRgbAndRgbaRowsIsUndone) {
    constexpr int width = 37;
    constexpr int height = 11;
    for (int channels : {3, 4}) {
        const std::vector<std::uint8_t> pixels = noise(width, height, channels);
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < pixels.size(); i += static_cast<std::size_t>(channels)) {
            expected.insert(expected.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i),
                            pixels.begin() + static_cast<std::ptrdiff_t>(i) + channels);
            // RGB input has no alpha, so the reader is expected to add 255 after each three bytes.
            if (channels == 3) expected.push_back(0xff);
        }
        // The same pixels are written once with each of the five filters, so the expected result
        // does not change within this loop.
        for (int filter = 0; filter <= 4; ++filter) {
            const auto decoded = decode_plain_png(encode(pixels, width, height, channels, filter));
            ASSERT_TRUE(decoded.has_value()) << channels << " channels, filter " << filter;
            EXPECT_EQ(decoded->size(), (ImageSize{width, height}));
            EXPECT_EQ(decoded->pixels, expected) << channels << " channels, filter " << filter;
        }
    }
}

TEST(PlainPng, TheEmbeddedImagesReadAsTheGeneralDecoderReadsThem) {
    std::vector<std::pair<std::string, std::span<const unsigned char>>> images{
        {"logo", assets::logo_png()}, {"banner", assets::banner_png()}, {"window icon", assets::window_icon_png()}};
    for (const auto& app : packages::suite_apps()) images.emplace_back(app.id, assets::app_icon_png(app.id));
    for (const auto& [name, png] : images) {
        // The embedded images must take the fast path: an empty result fails here even if the
        // general decoder could read the file.
        const auto decoded = decode_plain_png(png);
        ASSERT_TRUE(decoded.has_value()) << name;
        EXPECT_EQ(decoded->pixels, general_decode(png)) << name;
    }
}

// Another kind or damaged bytes: none here, and decode_png still reads
// what the general decoder reads.
TEST(PlainPng, OtherKindsAndDamagedImagesAreLeftToTheGeneralDecoder) {
    const std::vector<std::uint8_t> rgba = encode(noise(16, 8, 4), 16, 8, 4, 4);
    const std::size_t image_data = 8 + 25 + 8;  // signature, header chunk, then the data chunk's own data
    std::vector<std::uint8_t> flipped = rgba;
    // One bit changes inside the compressed data while the chunk lengths stay right, so the chunk
    // walk passes and a later step has to refuse the image.
    flipped[image_data + 20] ^= 0x40U;
    // The last 20 bytes are the 12-byte end chunk, the data chunk's 4-byte CRC and 4 bytes of its
    // data, so that chunk's length now runs past the end.
    std::vector<std::uint8_t> cut(rgba.begin(), rgba.end() - 20);
    std::vector<std::uint8_t> transparent = encode(noise(4, 4, 3), 4, 4, 3, 0);
    // A tRNS chunk (a colour key) before the image data: the general decoder applies it.
    const std::vector<std::uint8_t> key{0, 0, 0, 6, 't', 'R', 'N', 'S', 0, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    // Offset 33 is the 8-byte signature plus the 25-byte header chunk, which puts the new chunk
    // directly before the image data.
    transparent.insert(transparent.begin() + 33, key.begin(), key.end());
    struct Case {
        std::string name;
        std::vector<std::uint8_t> png;
    };
    const std::vector<Case> cases{
        {"grey", encode(noise(5, 5, 1), 5, 5, 1, 0)},
        {"grey and alpha", encode(noise(5, 5, 2), 5, 5, 2, 0)},
        {"colour key", transparent},
        {"damaged data", flipped},
        {"cut short", cut},
        {"no signature", std::vector<std::uint8_t>(rgba.begin() + 1, rgba.end())},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decode_plain_png(c.png).has_value()) << c.name;
        const auto general = decode_png(c.png);
        // Only agreement is required: both decoders must accept the file or both refuse it, and
        // the pixels are compared when they accept.
        EXPECT_EQ(general.ok(), !general_decode(c.png).empty()) << c.name;
        if (general.ok()) {
            EXPECT_EQ(general->pixels, general_decode(c.png)) << c.name;
        }
    }
}

}  // namespace
}  // namespace draw
