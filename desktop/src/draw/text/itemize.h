// Splits a line of text into runs that are each shaped with one face of a
// family: Thai letters go to the Thai face, other letters to the first face
// that has them (Latin, then Thai). Spaces, digits and punctuation that both
// faces have join the run before them (at the start of a line, the one after
// them), so a Thai phrase with spaces, digits or signs is shaped as one piece;
// a closing bracket takes its opening bracket's face, and a combining mark its
// base letter's, so that the face can compose the accented letter.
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
// the last run ends. Characters no face has go to the Latin face, which draws
// its missing-glyph box, and leave the runs around them whole.
std::vector<Run> itemize(std::span<const CodePoint> characters, std::uint32_t line_length,
                         const Coverage& coverage);

}  // namespace text
