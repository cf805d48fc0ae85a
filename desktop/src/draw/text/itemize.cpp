#include "draw/text/itemize.h"

#include <hb.h>
#include <unicode/uchar.h>

#include <optional>

namespace text {

namespace {

enum class Kind { Thai, Letter, Mark, Neutral };

Kind kind_of(char32_t c) {
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
    if (script == HB_SCRIPT_THAI) return Kind::Thai;
    if (script == HB_SCRIPT_INHERITED) return Kind::Mark;
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_UNKNOWN) return Kind::Neutral;
    return Kind::Letter;
}

// The closing bracket that pairs with `c`, or none when `c` opens no pair.
std::optional<char32_t> closer_of(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    if (u_getIntPropertyValue(code, UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_OPEN) return std::nullopt;
    return static_cast<char32_t>(u_getBidiPairedBracket(code));
}

bool is_closer(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_CLOSE;
}

// Brackets nested deeper than this pair no more (as bidi pairing stops at 63).
constexpr std::size_t bracket_depth = 63;

// Decides the faces left to right. A character that settles a face (a letter,
// a sign only one face has, a paired closing bracket) also settles the
// neutrals waiting before it: they join the run before them, or this one when
// none came before.
class Resolver {
public:
    Resolver(std::span<const CodePoint> characters, const Coverage& coverage)
        : characters_(characters), coverage_(coverage), faces_(characters.size(), FaceSlot::Latin) {}

    std::vector<FaceSlot> resolve() {
        for (std::size_t i = 0; i < characters_.size(); ++i) place(i);
        for (const std::size_t i : waiting_) faces_[i] = previous_.value_or(FaceSlot::Latin);
        // Marks last, so that each copies its base's final face.
        for (std::size_t i = 1; i < characters_.size(); ++i) {
            if (kind_of(characters_[i].value) == Kind::Mark) faces_[i] = faces_[i - 1];
        }
        return faces_;
    }

private:
    struct Opening {
        char32_t closer;
        std::size_t at;
    };

    void place(std::size_t i) {
        const char32_t c = characters_[i].value;
        const Kind kind = kind_of(c);
        if (kind == Kind::Mark && i > 0) return;
        if (kind == Kind::Thai) return settle(i, FaceSlot::Thai);
        const bool latin = coverage_(FaceSlot::Latin, c);
        const bool thai = coverage_(FaceSlot::Thai, c);
        if (!latin && !thai) return;  // stays Latin, leaves the run around it alone
        if (kind == Kind::Letter) return settle(i, latin ? FaceSlot::Latin : FaceSlot::Thai);

        if (is_closer(c)) {
            if (const std::optional<FaceSlot> paired = opening_face(c); paired && coverage_(*paired, c)) {
                return settle(i, *paired);
            }
        } else if (const std::optional<char32_t> closer = closer_of(c); closer && open_.size() < bracket_depth) {
            open_.push_back({*closer, i});
        }
        if (latin && thai) {
            waiting_.push_back(i);
        } else {
            settle(i, latin ? FaceSlot::Latin : FaceSlot::Thai);
        }
    }

    // The face of the opening bracket that `closer` pairs with, once settled;
    // the brackets opened inside the pair are closed with it. An opening
    // bracket still waiting shares the closing one's wait, and so its face.
    std::optional<FaceSlot> opening_face(char32_t closer) {
        for (std::size_t k = open_.size(); k-- > 0;) {
            if (open_[k].closer != closer) continue;
            const std::size_t at = open_[k].at;
            open_.resize(k);
            if (!waiting_.empty() && at >= waiting_.front()) return std::nullopt;
            return faces_[at];
        }
        return std::nullopt;
    }

    void settle(std::size_t i, FaceSlot face) {
        const FaceSlot joined = previous_.value_or(face);
        for (const std::size_t w : waiting_) faces_[w] = joined;
        waiting_.clear();
        faces_[i] = face;
        previous_ = face;
    }

    std::span<const CodePoint> characters_;
    const Coverage& coverage_;
    std::vector<FaceSlot> faces_;
    std::vector<std::size_t> waiting_;  // neutrals both faces have, not yet given a run
    std::optional<FaceSlot> previous_;  // the face last settled
    std::vector<Opening> open_;
};

}  // namespace

std::vector<Run> itemize(std::span<const CodePoint> characters, std::uint32_t line_length,
                         const Coverage& coverage) {
    const std::vector<FaceSlot> faces = Resolver(characters, coverage).resolve();
    std::vector<Run> runs;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!runs.empty() && runs.back().face == faces[i]) continue;
        if (!runs.empty()) runs.back().end = characters[i].offset;
        runs.push_back({characters[i].offset, line_length, faces[i]});
    }
    return runs;
}

}  // namespace text
