/*
 * Each change that adds, edits or replaces entries takes a higher revision and stamps the entries
 * it touched, which keeps stamps_ as long as items_.
 */
#include "assistant/chat_transcript.h"

#include <algorithm>
#include <utility>

namespace assistant {

Transcript::Transcript(std::vector<ChatItem> items) { take(std::move(items), 0); }

Transcript& Transcript::operator=(const Transcript& other) {
    if (this != &other) take(other.items_, other.revision_);
    return *this;
}

Transcript& Transcript::operator=(Transcript&& other) {
    if (this == &other) return *this;
    take(std::move(other.items_), other.revision_);
    other.items_.clear();
    other.stamps_.clear();
    return *this;
}

void Transcript::take(std::vector<ChatItem> items, std::uint64_t other_revision) {
    items_ = std::move(items);
    // Goes past both histories, so no new stamp repeats one already given out on either side: from
    // 3 and 7 the revision becomes 8, and every entry gets it.
    revision_ = std::max(revision_, other_revision) + 1;
    stamps_.assign(items_.size(), revision_);
}

ChatItem& Transcript::edit(std::size_t entry) {
    stamps_[entry] = ++revision_;
    return items_[entry];
}

void Transcript::push_back(ChatItem item) {
    items_.push_back(std::move(item));
    stamps_.push_back(++revision_);
}

void Transcript::clear() {
    items_.clear();
    stamps_.clear();
    ++revision_;
}

}  // namespace assistant
