// Small text tests shared by the scoped-services client and the cloud drive,
// kept at the bottom of the sign-in library so that both can reach them.
#pragma once

#include <string_view>

namespace native_auth {

// Exactly 36 bytes: "-" at 8, 13, 18 and 23, an ASCII hexadecimal digit of
// either case everywhere else. Version and variant digits are not judged.
bool is_uuid_text(std::string_view text);

// True when the UTF-8 text holds a C0 control, DEL or a C1 control
// (U+0000..U+001F, U+007F..U+009F).
bool has_control_character(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// True when the UTF-8 text holds a character without the Unicode
// White_Space property, so that trimming white space leaves something.
bool has_non_white_space(std::string_view text);

// One of the sixteen suite app ids, byte for byte (lowercase only).
bool is_suite_app_id(std::string_view text);

}  // namespace native_auth
