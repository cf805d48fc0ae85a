// Bytes as lowercase hexadecimal, so that a line of output carries any bytes.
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

}  // namespace platform_test
