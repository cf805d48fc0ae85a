/*
 * Runs one ICU break iterator over a UTF-8 line and collects its boundaries as byte offsets. Both
 * public functions go through the same helper and differ only in the kind of iterator they ask
 * for.
 */
#include "draw/text/line_break.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace text {

namespace {

std::vector<std::uint32_t> break_offsets(std::string_view line, UBreakIteratorType kind) {
    const auto length = static_cast<std::uint32_t>(line.size());
    std::vector<std::uint32_t> offsets;
    UErrorCode status = U_ZERO_ERROR;
    // A UTF-8 UText reports native indexes in bytes, so no conversion is needed.
    UText* utext = utext_openUTF8(nullptr, line.data(), static_cast<int64_t>(line.size()), &status);
    UBreakIterator* breaks = ubrk_open(kind, "th", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(breaks, utext, &status);
    if (U_SUCCESS(status)) {
        for (int32_t at = ubrk_next(breaks); at != UBRK_DONE; at = ubrk_next(breaks)) {
            // A boundary at the line's end is left out here because the push after the loop adds
            // it once: "ab" by clusters gives 1, then 2, and an empty line gives just 0.
            if (at > 0 && static_cast<std::uint32_t>(at) < length) offsets.push_back(static_cast<std::uint32_t>(at));
        }
    }
    ubrk_close(breaks);
    utext_close(utext);
    offsets.push_back(length);
    return offsets;
}

}  // namespace

std::vector<std::uint32_t> line_break_offsets(std::string_view line) { return break_offsets(line, UBRK_LINE); }

std::vector<std::uint32_t> cluster_break_offsets(std::string_view line) { return break_offsets(line, UBRK_CHARACTER); }

}  // namespace text
