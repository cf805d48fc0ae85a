/*
 * Converts between UTF-8 and UTF-16 one code point at a time, splitting and joining surrogate
 * pairs by hand. The two directions treat bad input differently: to_utf16 gives nothing at the
 * first invalid sequence, while to_utf8 returns a string regardless, with U+FFFD for each unpaired
 * surrogate.
 */
#include "utf16.h"

#include <cstdint>

#include "platform/utf8.h"

namespace platform::windows {

std::optional<std::wstring> to_utf16(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded decoded = utf8::decode(text, pos);
        if (!decoded.valid) return std::nullopt;
        pos += decoded.length;
        const auto cp = static_cast<std::uint32_t>(decoded.code_point);
        if (cp < 0x10000U) {
            out.push_back(static_cast<wchar_t>(cp));
        } else {
            // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give 0xD83D and its low ten,
            // 0x200, give 0xDE00.
            out.push_back(static_cast<wchar_t>(0xD800U + ((cp - 0x10000U) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00U + ((cp - 0x10000U) & 0x3FFU)));
        }
    }
    return out;
}

std::string to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[pos]));
        std::uint32_t cp = unit;
        if (unit >= 0xD800U && unit <= 0xDBFFU && pos + 1 < text.size()) {
            const auto next = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[pos + 1]));
            if (next >= 0xDC00U && next <= 0xDFFFU) {
                cp = 0x10000U + ((unit - 0xD800U) << 10) + (next - 0xDC00U);
                ++pos;
            }
        }
        // A joined pair is at least 0x10000 by now, so only an unpaired surrogate matches.
        if (cp >= 0xD800U && cp <= 0xDFFFU) cp = 0xFFFDU;
        utf8::append_code_point(out, cp);
    }
    return out;
}

}  // namespace platform::windows
