// The heights of the transcript's entries as the chat column last drew them,
// so that a repaint lays out and draws only the entries in view and steps
// over the others. A height holds while the entry, its action row and the
// column stay as they were when it was measured.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "assistant/assistant_records.h"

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

class EntryHeights {
public:
    // At the start of a repaint of `entries` entries: forgets every height
    // when the column is not the one they were measured in.
    void start(const EntryColumn& column, std::size_t entries);

    // The height kept for `entry`, when it was measured with this item and look.
    std::optional<float> find(std::size_t entry, const ChatItem& item, const EntryLook& look) const;

    void keep(std::size_t entry, const ChatItem& item, const EntryLook& look, float height);
    void forget(std::size_t entry);

private:
    struct Kept {
        ChatItem item;
        EntryLook look;
        float height = 0;
        bool valid = false;
    };
    EntryColumn column_;
    std::vector<Kept> kept_;
};

// Whether an entry `height` tall whose top is at `top` shows in the view
// from `view_top` to `view_bottom` (the same units).
bool entry_in_view(float top, float height, float view_top, float view_bottom);

}  // namespace assistant
