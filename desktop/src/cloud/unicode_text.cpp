#include "cloud/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/utf8.h"

namespace cloud {

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last_end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = platform::utf8::decode(text, pos);
        const bool space = decoded.valid && u_isUWhiteSpace(static_cast<UChar32>(decoded.code_point));
        pos += decoded.length;
        if (space) continue;
        if (first == text.size()) first = pos - decoded.length;
        last_end = pos;
    }
    if (first == text.size()) return {};
    return text.substr(first, last_end - first);
}

}  // namespace cloud
