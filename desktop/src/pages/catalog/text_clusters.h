// Grapheme clusters of an edited line: where the caret and the ends of a
// selection may stand, and how an edit is widened so that it never leaves a
// Thai consonant parted from its vowel or tone marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// Byte offsets between grapheme clusters, ascending, from 0 to the length.
std::vector<std::size_t> cluster_boundaries(std::string_view text);

enum class Snap { Back, Forward, Nearest };

// The boundary at `offset`, or the one before or after it.
std::size_t snap_to_cluster(const std::vector<std::size_t>& boundaries, std::size_t offset, Snap snap);

struct SettledEdit {
    std::string text;
    std::size_t caret = 0;  // byte offset
    bool changed = false;   // the edit was widened
};

// An edit that removed bytes inside a cluster of `before`, with nothing put
// in their place (a delete, a backspace, a cut), takes the rest of that
// cluster with it. Insertions stand as typed.
SettledEdit settle_edit(std::string_view before, std::string_view after, std::size_t caret);

}  // namespace catalog
