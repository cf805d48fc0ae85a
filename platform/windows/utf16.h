// UTF-8 inside the hub, UTF-16 at the Win32 edge.
//
// Text (variable names and values, thread names, console output) converts
// strictly: ill-formed input gives nothing, never a replacement character.
// Names the system hands out (file names, arguments) may hold unpaired
// surrogates, which UTF-8 cannot carry; they travel in the generalized form
// (WTF-8: a lone surrogate encoded like any other code point), so that such a
// name fails every UTF-8 check on its way and still names the same entry when
// it is given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace platform::utf16 {

namespace detail {

inline bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A three-byte sequence that encodes a surrogate (lead 0xED, second byte 0xA0 to 0xBF).
inline std::optional<std::uint32_t> encoded_surrogate(std::string_view text, std::size_t pos) {
    if (pos + 2 >= text.size() || static_cast<unsigned char>(text[pos]) != 0xED) return std::nullopt;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const auto third = static_cast<unsigned char>(text[pos + 2]);
    if (second < 0xA0 || second > 0xBF || third < 0x80 || third > 0xBF) return std::nullopt;
    return 0xD000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
}

inline void append_unit_form(std::wstring& out, std::uint32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<wchar_t>(code_point));
        return;
    }
    code_point -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
}

enum class LoneSurrogates { Refuse, Keep };

inline std::optional<std::string> to_8(std::wstring_view text, LoneSurrogates lone) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(static_cast<std::uint16_t>(text[i + 1]))) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[++i]);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else if ((is_high_surrogate(unit) || is_low_surrogate(unit)) && lone == LoneSurrogates::Refuse) {
            return std::nullopt;
        }
        utf8::append_code_point(out, unit);
    }
    return out;
}

}  // namespace detail

// Strict UTF-8 to UTF-16; nothing when the text is not well-formed UTF-8.
inline std::optional<std::wstring> from_utf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded decoded = utf8::decode(text, pos);
        if (!decoded.valid) return std::nullopt;
        detail::append_unit_form(out, decoded.code_point);
        pos += decoded.length;
    }
    return out;
}

// Strict UTF-16 to UTF-8; nothing when a surrogate is unpaired.
inline std::optional<std::string> to_utf8(std::wstring_view text) {
    return detail::to_8(text, detail::LoneSurrogates::Refuse);
}

// Any UTF-16 to UTF-8, lone surrogates in the generalized form.
inline std::string to_wtf8(std::wstring_view text) {
    return *detail::to_8(text, detail::LoneSurrogates::Keep);
}

// The inverse of `to_wtf8`. Bytes that are ill-formed even so (no name the
// system gave can hold them) become U+FFFD each, as one maximal subpart.
inline std::wstring from_wtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (const auto surrogate = detail::encoded_surrogate(text, pos)) {
            out.push_back(static_cast<wchar_t>(*surrogate));
            pos += 3;
            continue;
        }
        const utf8::Decoded decoded = utf8::decode(text, pos);
        detail::append_unit_form(out, decoded.valid ? decoded.code_point : 0xFFFD);
        pos += decoded.length;
    }
    return out;
}

}  // namespace platform::utf16
