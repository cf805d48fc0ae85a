// Where a line of text may be broken when it is wrapped. Thai writes no
// spaces between words, so the opportunities come from ICU's dictionary-based
// line breaking for Thai, not from spaces.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace text {

// Byte offsets, ascending, after which the line may break; the last is the
// line's length. Text ICU cannot read breaks only at its end.
std::vector<std::uint32_t> line_break_offsets(std::string_view line);

// The same for grapheme clusters: where a caret may stand.
std::vector<std::uint32_t> cluster_break_offsets(std::string_view line);

}  // namespace text
