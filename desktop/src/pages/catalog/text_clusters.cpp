/*
 * Finds the byte offsets between grapheme clusters and uses them to move a position to a cluster
 * edge and to widen deletions. settle_edit compares a line before and after an edit, works out
 * which bytes went, snaps both ends of that stretch outwards on the old line's boundaries, and
 * cuts the old line again if either end moved. Nothing is kept between calls.
 */
#include "pages/catalog/text_clusters.h"

#include <algorithm>

#include "draw/text/line_break.h"

namespace catalog {

std::vector<std::size_t> cluster_boundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    for (const std::uint32_t at : text::cluster_break_offsets(text)) boundaries.push_back(at);
    return boundaries;
}

std::size_t snap_to_cluster(const std::vector<std::size_t>& boundaries, std::size_t offset, Snap snap) {
    const auto after = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
    // An offset past the end is held to the last boundary. The list must not be empty, which
    // cluster_boundaries ensures by starting with 0.
    if (after == boundaries.end()) return boundaries.back();
    if (*after == offset || after == boundaries.begin()) return *after;
    const std::size_t before = *(after - 1);
    switch (snap) {
        case Snap::Back: return before;
        case Snap::Forward: return *after;
        // A tie goes to the earlier boundary.
        case Snap::Nearest: return offset - before <= *after - offset ? before : *after;
    }
    return *after;
}

SettledEdit settle_edit(std::string_view before, std::string_view after, std::size_t caret) {
    SettledEdit settled{std::string(after), caret, false};
    // From here on `before` is the longer text, so before[prefix] stays in range even when prefix
    // reaches after.size().
    if (after.size() >= before.size()) return settled;
    // The bytes that went: one stretch that starts where the two texts
    // part, moved back to the start of a character.
    std::size_t prefix = 0;
    while (prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    while (prefix > 0 && (static_cast<unsigned char>(before[prefix]) & 0xC0) == 0x80) --prefix;
    // The length difference is the number of bytes removed: from "abc" to "ac" the prefix is 1 and
    // the end is 1 + (3 - 2) = 2.
    const std::size_t removed_end = prefix + (before.size() - after.size());
    if (before.substr(removed_end) != after.substr(prefix)) return settled;  // something was put in as well
    const std::vector<std::size_t> boundaries = cluster_boundaries(before);
    const std::size_t start = snap_to_cluster(boundaries, prefix, Snap::Back);
    const std::size_t end = snap_to_cluster(boundaries, removed_end, Snap::Forward);
    if (start == prefix && end == removed_end) return settled;
    settled.text = std::string(before.substr(0, start)) + std::string(before.substr(end));
    settled.caret = start;
    settled.changed = true;
    return settled;
}

}  // namespace catalog
