#include "assistant/entry_heights.h"

namespace assistant {

void EntryHeights::start(const EntryColumn& column, std::size_t entries) {
    if (column != column_) {
        kept_.clear();
        column_ = column;
    }
    kept_.resize(entries);
}

std::optional<float> EntryHeights::find(std::size_t entry, const ChatItem& item, const EntryLook& look) const {
    if (entry >= kept_.size()) return std::nullopt;
    const Kept& kept = kept_[entry];
    if (!kept.valid || kept.look != look || kept.item != item) return std::nullopt;
    return kept.height;
}

void EntryHeights::keep(std::size_t entry, const ChatItem& item, const EntryLook& look, float height) {
    if (entry >= kept_.size()) kept_.resize(entry + 1);
    Kept& kept = kept_[entry];
    // An entry in view is measured every repaint; copy it only when it changed.
    if (kept.item != item) kept.item = item;
    kept.look = look;
    kept.height = height;
    kept.valid = true;
}

void EntryHeights::forget(std::size_t entry) {
    if (entry < kept_.size()) kept_[entry].valid = false;
}

bool entry_in_view(float top, float height, float view_top, float view_bottom) {
    return top + height > view_top && top < view_bottom;
}

}  // namespace assistant
