/*
 * Caches measured entry heights and sums them into running bottoms, so an unchanged list can be
 * searched by offset instead of walked. A repaint begins with start, which judges whether the last
 * bottoms still hold, records heights through keep and forget, and closes with finish, which
 * rebuilds the bottoms when needed.
 */
#include "assistant/entry_heights.h"

#include <algorithm>

namespace assistant {

void EntryHeights::start(const EntryColumn& column, const ListLooks& looks, const Transcript& transcript) {
    // Must be judged before the members below are overwritten, or column, looks and revision would
    // be compared with themselves.
    settled_ = ends_hold_ && column == column_ && looks == looks_ && transcript.revision() == revision_ &&
               kept_.size() == transcript.size();
    if (column != column_) {
        kept_.clear();
        column_ = column;
    }
    looks_ = looks;
    revision_ = transcript.revision();
    kept_.resize(transcript.size());
    changed_ = false;
}

void EntryHeights::finish() {
    if (settled_ && !changed_) return;
    ends_hold_ = std::all_of(kept_.begin(), kept_.end(), [](const Kept& kept) { return kept.valid; });
    ends_.clear();
    if (!ends_hold_) return;
    float bottom = 0;
    for (const Kept& kept : kept_) ends_.push_back(bottom += kept.height);
}

FirstInView EntryHeights::first_ending_below(float offset) const {
    // Takes the first bottom strictly greater than offset. Heights 40 and 60 give bottoms 40 and
    // 100, so offset 40 yields entry 1 with top 40, and offset 100 yields entry 2, one past the
    // end.
    const auto first = std::upper_bound(ends_.begin(), ends_.end(), offset);
    const auto entry = static_cast<std::size_t>(first - ends_.begin());
    return {entry, entry == 0 ? 0.0f : ends_[entry - 1]};
}

float EntryHeights::height_from(std::size_t entry) const {
    if (ends_.empty() || entry >= ends_.size()) return 0;
    return ends_.back() - (entry == 0 ? 0.0f : ends_[entry - 1]);
}

std::optional<float> EntryHeights::find(std::size_t entry, std::uint64_t stamp, const EntryLook& look) const {
    if (entry >= kept_.size()) return std::nullopt;
    const Kept& kept = kept_[entry];
    if (!kept.valid || kept.look != look || kept.stamp != stamp) return std::nullopt;
    return kept.height;
}

void EntryHeights::keep(std::size_t entry, std::uint64_t stamp, const EntryLook& look, float height) {
    if (entry >= kept_.size()) kept_.resize(entry + 1);
    Kept& kept = kept_[entry];
    if (!kept.valid || kept.stamp != stamp || kept.look != look || kept.height != height) changed_ = true;
    kept = {stamp, look, height, true};
}

void EntryHeights::forget(std::size_t entry) {
    if (entry >= kept_.size()) return;
    kept_[entry].valid = false;
    // Makes finish run again even in a settled repaint; it then meets the invalid height and drops
    // the bottoms, so the next start is not settled.
    changed_ = true;
}

bool entry_in_view(float top, float height, float view_top, float view_bottom) {
    return top + height > view_top && top < view_bottom;
}

}  // namespace assistant
