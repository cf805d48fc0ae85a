// Splits a line of text into runs that are each shaped with one face of a
// family: Thai letters and marks go to the Thai face, other letters to the
// first face that has them (Latin, then Thai), and spaces, digits and
// punctuation stay with the run around them when its face has them, so a Thai
// phrase with spaces is shaped as one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace text {

enum class FaceSlot : std::uint8_t { Latin, Thai };

// One decoded character and the byte offset where it starts.
struct CodePoint {
    char32_t value;
    std::uint32_t offset;
};

struct Run {
    std::uint32_t begin;  // byte offsets into the line
    std::uint32_t end;
    FaceSlot face;

    bool operator==(const Run&) const = default;
};

// Whether a face has a glyph for a character.
using Coverage = std::function<bool(FaceSlot, char32_t)>;

// `characters` in order; `line_length` is the byte length of the line, where
// the last run ends. Characters no face has go to the Latin face.
std::vector<Run> itemize(std::span<const CodePoint> characters, std::uint32_t line_length,
                         const Coverage& coverage);

}  // namespace text
