// Bytes as lowercase hexadecimal, so that a line of output or an argument
// carries any bytes.
#pragma once

#include <string>
#include <string_view>

namespace platform_test {

inline std::string hex_text(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The bytes that `text` spells; a last odd digit is ignored.
inline std::string bytes_of_hex(std::string_view text) {
    const auto value = [](char digit) {
        return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
    };
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
    }
    return bytes;
}

}  // namespace platform_test
