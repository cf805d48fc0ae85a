// Fuzzes strict base64 in its three alphabets: a text that decodes must be the
// one encoding of its bytes, and any bytes must encode to a text that decodes
// back to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/base64.h"
#include "fuzz_require.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::Base64Variant;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const unsigned char> bytes(data, size);
    for (Base64Variant variant : {Base64Variant::Standard, Base64Variant::UrlSafe, Base64Variant::UrlSafeUnpadded}) {
        if (auto decoded = platform::base64_decode(text, variant))
            require(platform::base64_encode(*decoded, variant) == text, "strict decoding accepts only the one encoding");

        const std::string encoded = platform::base64_encode(bytes, variant);
        auto back = platform::base64_decode(encoded, variant);
        require(back.ok(), "an encoding decodes");
        require(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()), "an encoding decodes to its bytes");
        auto secret = platform::base64_decode_secret(encoded, variant);
        require(secret.ok() && secret->view() == std::string_view(reinterpret_cast<const char*>(data), size),
                "the secret form decodes alike");
    }
    return 0;
}
