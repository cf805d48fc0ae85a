/*
 * Holds the base64 functions to one exact text for each byte string and variant. The first test
 * runs known pairs through both the plain and the secret functions in each direction, the second
 * feeds texts that must be refused, and the third sends a large buffer there and back. The checks
 * are EXPECTs followed by `continue`, so a failed result is not dereferenced and the remaining
 * cases still run.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "result_checks.h"

namespace {

using platform::Base64Variant;

// The span borrows the characters of `s` and copies nothing, so the string behind it must outlive
// the call that uses it.
std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(Base64, EncodesAndDecodesRfc4648VectorsInEveryVariant) {
    struct Case { std::string bytes; std::string standard; std::string url; std::string url_unpadded; };
    // The last two rows reach the letters on which the alphabets differ. FB FF BF splits into the
    // six-bit values 62, 63, 62, 63, which is "+/+/" in the standard alphabet and "-_-_" in the
    // URL-safe one. FB F0 gives 62, 63, 0 and so covers them next to padding.
    const Case cases[] = {
        {"", "", "", ""},
        {"f", "Zg==", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/", "-_-_", "-_-_"},
        {"\xFB\xF0", "+/A=", "-_A=", "-_A"},
    };
    for (const auto& c : cases) {
        const std::pair<Base64Variant, std::string> forms[] = {
            {Base64Variant::Standard, c.standard}, {Base64Variant::UrlSafe, c.url},
            {Base64Variant::UrlSafeUnpadded, c.url_unpadded}};
        for (const auto& [variant, text] : forms) {
            SCOPED_TRACE(text);
            EXPECT_EQ(platform::base64_encode(bytes_of(c.bytes), variant), text);
            EXPECT_EQ(platform::base64_encode_secret(bytes_of(c.bytes), variant).view(), text);
            auto decoded = platform::base64_decode(text, variant);
            EXPECT_TRUE(succeeded(decoded)) << text;
            if (!decoded) continue;
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << text;
            auto secret = platform::base64_decode_secret(text, variant);
            EXPECT_TRUE(succeeded(secret)) << text;
            if (!secret) continue;
            EXPECT_EQ(secret->view(), c.bytes) << text;
        }
    }
}

TEST(Base64, DecodingRefusesAnythingNotCanonical) {
    struct Case { std::string text; Base64Variant variant; };
    // Spare bits are those of the last letter that fill no whole byte, and they must be zero. In
    // "Zg==" the letter g is 32 (100000), whose low four bits are clear; in "Zh==" h is 33
    // (100001), so a lax decoder would read both as "f". Likewise "Zm9=" ends in 61 (111101),
    // where "Zm8=" has 60. A lone letter carries six bits, too few for a byte. The case with a
    // zero byte passes its length, since the literal would otherwise end at the zero.
    const Case cases[] = {
        {"Zg", Base64Variant::Standard},          // padding missing
        {"Zg=", Base64Variant::Standard},         // padding short
        {"Zg===", Base64Variant::Standard},       // extra padding
        {"Zm9v=", Base64Variant::Standard},
        {"Zm9v====", Base64Variant::Standard},
        {"====", Base64Variant::Standard},
        {"=", Base64Variant::Standard},
        {"Zm=8", Base64Variant::Standard},        // padding in the middle
        {"Zh==", Base64Variant::Standard},        // spare bits set
        {"Zm9=", Base64Variant::Standard},
        {"Z", Base64Variant::Standard},           // length 1 mod 4
        {"Zm9vY", Base64Variant::UrlSafeUnpadded},
        {"Zm9v\n", Base64Variant::Standard},      // white space
        {" Zm9v", Base64Variant::Standard},
        {"Zm 9v", Base64Variant::Standard},
        {"Zm9v\r\nYmFy", Base64Variant::Standard},
        {std::string("Zm9v\0", 5), Base64Variant::Standard},
        {"-_-_", Base64Variant::Standard},        // URL-safe letters in the standard alphabet
        {"+/+/", Base64Variant::UrlSafe},
        {"+/+/", Base64Variant::UrlSafeUnpadded},
        {"Zg==", Base64Variant::UrlSafeUnpadded}, // padding where none belongs
        {"Zg", Base64Variant::UrlSafe},
        {"Zm9v!", Base64Variant::Standard},
        {"Zm9v\xC3\xA9", Base64Variant::Standard},
        {"/a\x8A\x8A", Base64Variant::Standard},  // bytes above 0x7F in place of letters
        {"Zm9v\x8A\x8A==", Base64Variant::Standard},
        {"Zm\x8A\x8A", Base64Variant::UrlSafe},
        {"Zm\x8A\x8A", Base64Variant::UrlSafeUnpadded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = platform::base64_decode(c.text, c.variant);
        EXPECT_FALSE(decoded.ok()) << c.text;
        // Only a failed result has an error to read, so a wrongly accepted text stops here.
        if (decoded.ok()) continue;
        EXPECT_EQ(decoded.error().message, "Invalid base64");
        EXPECT_FALSE(platform::base64_decode_secret(c.text, c.variant).ok()) << c.text;
    }
}

TEST(Base64, LargeBufferRoundTrips) {
    std::string bytes;
    // As 7 and 256 share no factor, the pattern runs through all 256 byte values before it
    // repeats. 100000 is 3 * 33333 + 1, so the text ends in a group of a single byte: 133336
    // characters with padding, 133334 without.
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
    for (auto variant : {Base64Variant::Standard, Base64Variant::UrlSafe, Base64Variant::UrlSafeUnpadded}) {
        // The trace gives the variant's number because the text itself is far too long to print.
        SCOPED_TRACE(testing::Message() << "variant " << static_cast<int>(variant));
        const std::string text = platform::base64_encode(bytes_of(bytes), variant);
        auto decoded = platform::base64_decode_secret(text, variant);
        EXPECT_TRUE(succeeded(decoded));
        if (!decoded) continue;
        EXPECT_EQ(decoded->view(), bytes);
    }
}

}  // namespace
