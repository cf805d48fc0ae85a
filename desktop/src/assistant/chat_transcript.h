// The page's transcript: its entries, read freely and changed only through
// this type, which stamps every changed entry with a new revision so that a
// repaint tells what changed without comparing entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "assistant/assistant_records.h"

namespace assistant {

class Transcript {
public:
    Transcript() = default;
    Transcript(std::vector<ChatItem> items);  // NOLINT(google-explicit-constructor): a list of entries is one
    Transcript(std::initializer_list<ChatItem> items) : Transcript(std::vector<ChatItem>(items)) {}
    Transcript(const Transcript&) = default;
    Transcript(Transcript&&) noexcept = default;
    // Every entry counts as changed: the revision moves past both sides'.
    Transcript& operator=(const Transcript& other);
    Transcript& operator=(Transcript&& other);

    const std::vector<ChatItem>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const ChatItem& operator[](std::size_t entry) const { return items_[entry]; }
    const ChatItem& back() const { return items_.back(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // The entry, to change: stamped as changed now.
    ChatItem& edit(std::size_t entry);
    void push_back(ChatItem item);
    void clear();

    // Moves on with every change of any entry, never back.
    std::uint64_t revision() const { return revision_; }
    // The revision at which `entry` last changed.
    std::uint64_t stamp(std::size_t entry) const { return stamps_[entry]; }

    friend bool operator==(const Transcript& a, const Transcript& b) { return a.items_ == b.items_; }
    friend bool operator==(const Transcript& a, const std::vector<ChatItem>& b) { return a.items_ == b; }

private:
    void take(std::vector<ChatItem> items, std::uint64_t other_revision);

    std::vector<ChatItem> items_;
    std::vector<std::uint64_t> stamps_;  // one per entry
    std::uint64_t revision_ = 0;
};

}  // namespace assistant
