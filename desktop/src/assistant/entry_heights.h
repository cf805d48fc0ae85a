// The heights of the transcript's entries as the chat column last drew them,
// so that a repaint lays out and draws only the entries in view and steps
// over the others. A height holds while the entry, its action row and the
// column stay as they were when it was measured; while nothing at all
// changed, the entries in view are found without walking the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "assistant/assistant_records.h"
#include "assistant/chat_transcript.h"

namespace assistant {

// What every entry's height depends on: the column's width in pixels, the
// pixels per point of its text and the language and target of its labels.
struct EntryColumn {
    float width = 0;
    float scale = 0;
    bool english = false;
    ChatTarget target = ChatTarget::Hub;

    friend bool operator==(const EntryColumn&, const EntryColumn&) = default;
};

// What an entry's action row shows, which its height also depends on.
struct EntryLook {
    bool try_again = false;
    bool copy = false;
    bool undo = false;
    bool copied = false;  // Copy reads Copied

    friend bool operator==(const EntryLook&, const EntryLook&) = default;
};

// What the action rows of the whole list follow besides each entry's own item.
struct ListLooks {
    TranscriptMarks marks;
    std::optional<std::size_t> copied_item;
    bool retry_available = false;
    bool undo_available = false;
    bool busy = false;

    friend bool operator==(const ListLooks&, const ListLooks&) = default;
};

// The first entry a view shows and its top, from the list's top.
struct FirstInView {
    std::size_t entry = 0;
    float top = 0;
};

class EntryHeights {
public:
    // At the start of a repaint of `transcript`: forgets every height when
    // the column is not the one they were measured in.
    void start(const EntryColumn& column, const ListLooks& looks, const Transcript& transcript);
    // At its end: what the next repaint may step over without a walk.
    void finish();

    // Every entry's height is kept and neither the column, the looks nor
    // any entry changed since the repaint that kept them.
    bool settled() const { return settled_; }
    // While settled: the first entry whose bottom lies below `offset`.
    FirstInView first_ending_below(float offset) const;
    // While settled: the heights of `entry` and all after it, as kept at the start.
    float height_from(std::size_t entry) const;

    // The height kept for `entry`, when it was measured at this stamp and look.
    std::optional<float> find(std::size_t entry, std::uint64_t stamp, const EntryLook& look) const;

    void keep(std::size_t entry, std::uint64_t stamp, const EntryLook& look, float height);
    void forget(std::size_t entry);

private:
    struct Kept {
        std::uint64_t stamp = 0;
        EntryLook look;
        float height = 0;
        bool valid = false;
    };
    EntryColumn column_;
    ListLooks looks_;
    std::uint64_t revision_ = 0;
    std::vector<Kept> kept_;
    std::vector<float> ends_;  // each entry's bottom from the list's top, while every height is kept
    bool ends_hold_ = false;   // ends_ matches kept_
    bool settled_ = false;
    bool changed_ = false;  // a height was kept anew or forgotten this repaint
};

// Whether an entry `height` tall whose top is at `top` shows in the view
// from `view_top` to `view_bottom` (the same units).
bool entry_in_view(float top, float height, float view_top, float view_bottom);

}  // namespace assistant
