// UTF-8 helpers: stepping over and decoding text, and encoding code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::utf8 {

// One step over UTF-8 text at `pos`: the length of a well-formed sequence
// (RFC 3629: no overlongs, no encoded surrogates, nothing above U+10FFFF), or,
// when ill-formed, the length of the maximal subpart that one U+FFFD replaces.
struct Step {
    std::size_t length;
    bool valid;
};

inline Step step(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {1, true};
    std::size_t continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead == 0xE0) {
        continuation = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        continuation = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuation = 2;
    } else if (lead == 0xF0) {
        continuation = 3;
        low = 0x90;
    } else if (lead == 0xF4) {
        continuation = 3;
        high = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation = 3;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= continuation; ++i) {
        if (pos + i >= text.size()) return {i, false};
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (byte < low || byte > high) return {i, false};
        low = 0x80;
        high = 0xBF;
    }
    return {continuation + 1, true};
}

inline bool is_valid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Step s = step(text, pos);
        if (!s.valid) return false;
        pos += s.length;
    }
    return true;
}

// The text with each ill-formed subpart replaced by one U+FFFD.
inline std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Step s = step(text, pos);
        if (s.valid) {
            out.append(text, pos, s.length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        pos += s.length;
    }
    return out;
}

// The code point at `pos` when the sequence there is well formed.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

inline Decoded decode(std::string_view text, std::size_t pos) {
    const Step s = step(text, pos);
    if (!s.valid) return {0, s.length, false};
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(text[pos]) & kLeadMask[s.length];
    for (std::size_t i = 1; i < s.length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    return {cp, s.length, true};
}

// Appends the UTF-8 form of a Unicode scalar value to `out` (any type with
// push_back(char)).
template <class Out>
void append_code_point(Out& out, std::uint32_t cp) {
    auto put = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

}  // namespace platform::utf8
