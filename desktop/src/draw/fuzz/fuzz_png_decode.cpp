// Fuzzes PNG decoding against stb_image: whatever stb_image decodes comes out
// as the same pixels, and whatever else is decoded is a whole RGBA image.
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/png_decode.h"
#include "fuzz_require.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    // A spare buffer of some other image's size, as the hub hands on.
    const auto decoded = draw::decode_png(bytes, std::vector<std::uint8_t>(size % 4096, 7));
    if (decoded) {
        const auto expected = static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height) * 4;
        require(decoded->width > 0 && decoded->height > 0 && decoded->pixels.size() == expected,
                "a decoded image is whole");
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (pixels == nullptr) return 0;
    const std::size_t length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    require(decoded.ok(), "what stb_image decodes is decoded");
    require(decoded->width == width && decoded->height == height &&
                std::vector<std::uint8_t>(pixels, pixels + length) == decoded->pixels,
            "to the pixels stb_image gives");
    stbi_image_free(pixels);
    return 0;
}
