/*
 * Checks the text predicates and the trimming function with tables of input and expected result,
 * without a service or a credential store. Many rows sit just beside a limit, such as one byte too
 * long or one code point past a range. Non-ASCII input is written as UTF-8 bytes, so broken
 * sequences can be tested as well.
 */
#include "native_auth/text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace native_auth {
namespace {

TEST(IsUuidText, ShapeAloneDecidesInEitherCase) {
    struct Case { std::string text; bool expected; };
    // The accepted form is 8-4-4-4-12 hexadecimal digits, 32 digits and 4 hyphens, 36 bytes in
    // all. Several refused rows keep that length, so a length check alone would let them through.
    // The row with a NUL passes its length, since the string would otherwise stop at 35 bytes.
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"aBcDeF01-2345-6789-AbCd-eF0123456789", true},
        {"00000000-0000-0000-0000-000000000000", true},  // no version or variant digit checked
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
        {"123e4567-e89b-12d3-a456-42661417400", false},    // 35 bytes
        {"123e4567-e89b-12d3-a456-4266141740000", false},  // 37 bytes
        {"{23e4567-e89b-12d3-a456-42661417400}", false},   // braces
        {"{123e4567-e89b-12d3-a456-426614174000}", false},
        {"123e4567e-89b-12d3-a456-426614174000", false},   // hyphen moved
        {"123e4567-e89b-12d3-a4566-42614174000", false},
        {"123e4567-e89b-12d3-a456-42661417400-", false},   // hyphen in a digit's place
        {"123e4567_e89b_12d3_a456_426614174000", false},
        {"123g4567-e89b-12d3-a456-426614174000", false},   // not hexadecimal
        {"123e4567-e89b-12d3-a456-42661417400 ", false},
        {std::string("123e4567-e89b-12d3-a456-42661417400\0", 36), false},
        {"", false},
        {"------------------------------------", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid_text(c.text), c.expected) << c.text;
}

TEST(HasControlCharacter, C0DelAndC1) {
    struct Case { std::string text; bool expected; };
    // C1 is U+0080 to U+009F, bytes C2 80 to C2 9F, so C2 A0 is just outside it. E0 B8 81 holds
    // the byte 81 inside a longer character, which must not be mistaken for a control.
    const Case cases[] = {
        {"plain", false}, {"", false}, {"a\tb", true}, {std::string("a\0b", 3), true}, {"a\x1F", true},
        {"a\x7F", true}, {"a\xC2\x80", true}, {"a\xC2\x85", true}, {"a\xC2\x9F", true},
        {"a\xC2\xA0", false}, {"\xE0\xB8\x81", false}, {"a\xC2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_control_character(c.text), c.expected) << c.text;
}

TEST(HasNonWhiteSpace, OnlyTheWhiteSpacePropertyCountsAsBlank) {
    struct Case { std::string text; bool expected; };
    // NUL and the invalid byte FF count as content, so text made of them is not blank.
    const Case cases[] = {
        {"", false}, {" \t\n\r\v\f", false}, {"\xC2\x85\xC2\xA0\xE1\x9A\x80", false},
        {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", false},
        {" a ", true}, {"\xE2\x80\x8B", true},  // a zero-width space is no White_Space
        {"\xE0\xB8\x81", true}, {std::string("\0", 1), true}, {" \xFF ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(has_non_white_space(c.text), c.expected) << c.text;
}

TEST(TrimWhiteSpace, WhiteSpaceAtBothEndsOnly) {
    struct Case { std::string text; std::string expected; };
    // Space inside the text stays, and text of nothing but spaces becomes empty.
    const Case cases[] = {
        {"  png  ", "png"}, {"\t\n png\r", "png"}, {"\xE3\x80\x80png\xC2\xA0", "png"},  // ideographic space, NBSP
        {"a b", "a b"},     {"   ", ""},           {"", ""},  {"\xE2\x80\x8Bpng", "\xE2\x80\x8Bpng"},
        {" \xFF ", "\xFF"},  // a broken sequence is kept
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.expected) << c.text;
}

TEST(IsSuiteAppId, TheSixteenIdsInLowercaseOnly) {
    for (const char* id : {"kelto", "ravik", "linto", "sorel", "duvan", "tembi", "maveo", "qesk", "wopu", "gardo",
                           "hulem", "nisto", "brema", "folin", "yatro", "ezumi"})
        EXPECT_TRUE(is_suite_app_id(id)) << id;
    // The match is exact: one letter short (ravi), one too many (raviks) or trailing white space
    // is refused, not trimmed.
    for (const char* id : {"Ravik", "RAVIK", "desktop", "savoli", "", "ravik ", "ravi", "raviks", "qesk\n"})
        EXPECT_FALSE(is_suite_app_id(id)) << id;
}

}  // namespace
}  // namespace native_auth
