/*
 * Converts UTF-8 to ICU's UTF-16 string, lower-cases it there and converts back.
 */
#include "cloud/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/utf8.h"

namespace cloud {

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Turkish rules, for one, would turn "I" into a dotless i.
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

}  // namespace cloud
