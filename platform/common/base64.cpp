#include "platform/base64.h"

#include <sodium.h>

#include <algorithm>

namespace platform {

namespace {

constexpr const char* kInvalid = "Invalid base64";

int sodium_variant(Base64Variant variant) {
    switch (variant) {
        case Base64Variant::Standard: return sodium_base64_VARIANT_ORIGINAL;
        case Base64Variant::UrlSafe: return sodium_base64_VARIANT_URLSAFE;
        case Base64Variant::UrlSafeUnpadded: return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    }
    return sodium_base64_VARIANT_ORIGINAL;
}

// Encodes into any buffer with resize/data; sodium writes a terminating NUL,
// which is cut off.
template <class Buffer>
void encode_into(Buffer& out, std::span<const unsigned char> bytes, Base64Variant variant) {
    const int v = sodium_variant(variant);
    const std::size_t with_nul = sodium_base64_ENCODED_LEN(bytes.size(), static_cast<unsigned>(v));
    out.resize(with_nul);
    sodium_bin2base64(out.data(), with_nul, bytes.data(), bytes.size(), v);
    out.resize(with_nul - 1);
}

bool in_alphabet(char c, Base64Variant variant) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (variant) {
        case Base64Variant::Standard: return c == '+' || c == '/' || c == '=';
        case Base64Variant::UrlSafe: return c == '-' || c == '_' || c == '=';
        case Base64Variant::UrlSafeUnpadded: return c == '-' || c == '_';
    }
    return false;
}

// Decodes into `out` (resized to fit) and reports whether the text was valid.
template <class Buffer>
bool decode_into(Buffer& out, std::string_view text, Base64Variant variant) {
    // sodium takes some bytes above 0x7F for letters of the alphabet.
    if (!std::all_of(text.begin(), text.end(), [variant](char c) { return in_alphabet(c, variant); })) {
        out.resize(0);
        return false;
    }
    const std::size_t most = text.size() / 4 * 3 + 3;
    out.resize(most);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters to ignore. sodium stops quietly at the first character it
    // cannot use and reports success, so the end pointer must be the end of
    // the text for the whole of it to have been read.
    const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), most, text.data(), text.size(),
                                     nullptr, &length, &end, sodium_variant(variant));
    if (rc != 0 || end != text.data() + text.size()) {
        out.resize(0);
        return false;
    }
    out.resize(length);
    return true;
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes, Base64Variant variant) {
    std::string out;
    encode_into(out, bytes, variant);
    return out;
}

SecretBuffer base64_encode_secret(std::span<const unsigned char> bytes, Base64Variant variant) {
    SecretBuffer out;
    encode_into(out, bytes, variant);
    return out;
}

Result<std::vector<unsigned char>> base64_decode(std::string_view text, Base64Variant variant) {
    std::vector<unsigned char> out;
    if (!decode_into(out, text, variant)) return fail(kInvalid);
    return out;
}

Result<SecretBuffer> base64_decode_secret(std::string_view text, Base64Variant variant) {
    SecretBuffer out;
    if (!decode_into(out, text, variant)) return fail(kInvalid);
    return out;
}

}  // namespace platform
