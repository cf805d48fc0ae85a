/*
 * Tests and trims short texts without allocating: the functions look at the caller's bytes and
 * return a bool or a view into them. White space is judged on decoded characters, while the UUID
 * and control-character tests work on bytes alone.
 */
#include "native_auth/text_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/utf8.h"

namespace native_auth {
namespace {

constexpr std::size_t kUuidBytes = 36;

// A list of its own, apart from the catalog's app table, so that the
// protocol checks do not depend on the catalog.
constexpr std::array<std::string_view, 16> kSuiteAppIds = {
    "kelto", "ravik", "linto", "sorel", "duvan", "tembi", "maveo", "qesk",
    "wopu",  "gardo", "hulem", "nisto", "brema", "folin", "yatro", "ezumi",
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

// The length is settled first, leaving 32 hexadecimal digits and 4 hyphens to match by position.
bool is_uuid_text(std::string_view text) {
    if (text.size() != kUuidBytes) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ok = is_hyphen_position(i) ? text[i] == '-' : is_hex_digit(text[i]);
        if (!ok) return false;
    }
    return true;
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080..U+009F are "\xC2\x80".."\xC2\x9F".
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // `text.size()` stands for "none found yet"; no character can start there.
    std::size_t first = text.size();
    std::size_t last_end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = platform::utf8::decode(text, pos);
        // Bytes that do not decode count as text, so they are kept and end the trimming.
        const bool space = decoded.valid && is_white_space(decoded.code_point);
        pos += decoded.length;
        if (space) continue;
        // `pos` has already moved past the character, so its start is one length back. For " a b "
        // `first` becomes 1 and `last_end` 4, which gives "a b".
        if (first == text.size()) first = pos - decoded.length;
        last_end = pos;
    }
    if (first == text.size()) return {};
    return text.substr(first, last_end - first);
}

bool has_non_white_space(std::string_view text) { return !trim_white_space(text).empty(); }

bool is_suite_app_id(std::string_view text) {
    return std::find(kSuiteAppIds.begin(), kSuiteAppIds.end(), text) != kSuiteAppIds.end();
}

}  // namespace native_auth
