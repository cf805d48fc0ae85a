// Base64 (RFC 4648) in the standard and the URL-safe alphabet. Decoding is
// strict: one character outside the alphabet (white space included), a missing,
// wrong or extra pad character, or non-zero spare bits in the last symbol
// fails the whole text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/secret.h"

namespace platform {

enum class Base64Variant {
    Standard,          // A-Z a-z 0-9 + /, padded with "=" to a multiple of four
    UrlSafe,           // A-Z a-z 0-9 - _, padded with "=" to a multiple of four
    UrlSafeUnpadded,   // A-Z a-z 0-9 - _, no "=" at all (RFC 4648 section 5 without padding)
};

std::string base64_encode(std::span<const unsigned char> bytes, Base64Variant variant);
// The same text in a buffer that is zeroed on release, for encoded secrets.
SecretBuffer base64_encode_secret(std::span<const unsigned char> bytes, Base64Variant variant);

// Error text: "Invalid base64".
Result<std::vector<unsigned char>> base64_decode(std::string_view text, Base64Variant variant);
Result<SecretBuffer> base64_decode_secret(std::string_view text, Base64Variant variant);

}  // namespace platform
