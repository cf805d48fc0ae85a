/*
 * Decides a face for each character, then joins neighbours with the same face into runs. Thai
 * characters and other letters are settled first; neutral ones then look to the settled characters
 * on either side, which is why a backward pass comes before the forward one. The runs follow each
 * other without gaps up to line_length.
 */
#include "main/text/itemize.h"

#include <hb.h>

#include <optional>

namespace text {

namespace {

enum class Kind { Thai, Letter, Neutral };

Kind kind_of(char32_t c) {
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
    if (script == HB_SCRIPT_THAI) return Kind::Thai;
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
        return Kind::Neutral;
    }
    return Kind::Letter;
}

FaceSlot first_covering(char32_t c, const Coverage& coverage) {
    if (coverage(FaceSlot::Latin, c)) return FaceSlot::Latin;
    if (coverage(FaceSlot::Thai, c)) return FaceSlot::Thai;
    return FaceSlot::Latin;
}

}  // namespace

std::vector<Run> itemize(std::span<const CodePoint> characters, std::uint32_t line_length,
                         const Coverage& coverage) {
    const std::size_t count = characters.size();
    std::vector<std::optional<FaceSlot>> strong(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = characters[i].value;
        switch (kind_of(c)) {
            case Kind::Thai: strong[i] = FaceSlot::Thai; break;
            case Kind::Letter: strong[i] = first_covering(c, coverage); break;
            case Kind::Neutral: break;
        }
    }

    // A neutral character joins the run before it, else the one after it,
    // when that face has it.
    std::vector<std::optional<FaceSlot>> next_strong(count + 1);
    // The extra slot at the end stays empty, so the last character can read i + 1 too.
    for (std::size_t i = count; i-- > 0;) next_strong[i] = strong[i] ? strong[i] : next_strong[i + 1];

    std::vector<FaceSlot> faces(count, FaceSlot::Latin);
    std::optional<FaceSlot> previous;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = characters[i].value;
        if (strong[i]) {
            faces[i] = *strong[i];
            previous = strong[i];
            continue;
        }
        // A neutral character leaves previous as it is, so a later one is still matched against
        // the last settled letter.
        if (previous && coverage(*previous, c)) {
            faces[i] = *previous;
            continue;
        }
        const std::optional<FaceSlot> next = next_strong[i + 1];
        faces[i] = next && coverage(*next, c) ? *next : first_covering(c, coverage);
    }

    std::vector<Run> runs;
    for (std::size_t i = 0; i < count; ++i) {
        if (!runs.empty() && runs.back().face == faces[i]) continue;
        // A run is opened up to line_length and cut back when the next one starts. If the Thai
        // face has digits and spaces, "กข 12 ab" (12 bytes, "a" at byte 10) gives Thai 0 to 10 and
        // Latin 10 to 12.
        if (!runs.empty()) runs.back().end = characters[i].offset;
        runs.push_back({characters[i].offset, line_length, faces[i]});
    }
    return runs;
}

}  // namespace text
