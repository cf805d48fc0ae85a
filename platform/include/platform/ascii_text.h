// Byte-wise helpers for text whose syntax is ASCII (hosts, header names,
// identifiers, tokens): case, splitting, and the characters of a token.
// Bytes outside ASCII are never letters here and are kept as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// 'A' to 'Z' made 'a' to 'z'; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// The same bytes but for the case of ASCII letters.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Every piece between two separators, empty ones too: "a..b" gives "a", "",
// "b"; a text without the separator, the empty one too, is one piece.
std::vector<std::string_view> split(std::string_view text, char separator);

// The base64url alphabet: A-Z, a-z, 0-9, '-' and '_'.
constexpr bool is_base64url_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The same and '.', which joins the pieces of a dotted token.
constexpr bool is_base64url_or_dot(char c) { return is_base64url_char(c) || c == '.'; }

}  // namespace platform
