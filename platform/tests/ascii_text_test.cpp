/*
 * Checks the ASCII text helpers at the edges of their ranges: case folding that leaves other bytes
 * alone, comparison without case, splitting, and the base64url character tests. Most cases sit in
 * tables whose loops print the failing input, and the character tests are checked against all 256
 * byte values.
 */
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Pieces = std::vector<std::string_view>;

TEST(AsciiText, LowerCaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(platform::ascii_lower("Content-Type: GZIP"), "content-type: gzip");
    // These are the neighbours of A-Z and a-z. A range one too wide would turn "@" (0x40) into "`"
    // (0x60), or "[" (0x5B) into "{" (0x7B).
    EXPECT_EQ(platform::ascii_lower("@[`{"), "@[`{") << "the bytes around the letters";
    EXPECT_EQ(platform::ascii_lower("\xC3\x84 ไทย"), "\xC3\x84 ไทย") << "non-ASCII bytes as they are";
    EXPECT_EQ(platform::ascii_lower(""), "");
}

TEST(AsciiText, EqualsIgnoringCaseNeedsTheSameLength) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // The pairs "@" with "`" and 0x84 with 0xA4 differ only in bit 0x20, as a letter's two cases
    // do, so a comparison that merely ignored that bit would wrongly call them equal.
    const Case cases[] = {
        {"Savoli", "sAVOLI", true}, {"", "", true},           {"Savoli", "Savol", false},
        {"a", "b", false},          {"@", "`", false},        {"\xC3\x84", "\xC3\xA4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(AsciiText, SplitKeepsEveryPieceEmptyOnesToo) {
    struct Case {
        std::string_view text;
        Pieces pieces;
    };
    // The number of pieces is one more than the number of dots: "1.2.3." has three dots and gives
    // four pieces, the last one empty.
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a.b", {"a", "b"}},
        {"a..b", {"a", "", "b"}},
        {".", {"", ""}},
        {"1.2.3.", {"1", "2", "3", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::split(c.text, '.'), c.pieces) << '"' << c.text << '"';
}

TEST(AsciiText, TokenCharactersAreBase64UrlWithOrWithoutTheDot) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The counter is an int because an unsigned char would wrap before 256 and never end the loop.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool in_alphabet = alphabet.find(ch) != std::string_view::npos;
        EXPECT_EQ(platform::is_base64url_char(ch), in_alphabet) << "byte " << c;
        EXPECT_EQ(platform::is_base64url_or_dot(ch), in_alphabet || ch == '.') << "byte " << c;
    }
}

}  // namespace
