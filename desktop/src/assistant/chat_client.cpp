/*
 * Builds the worker's conversation, summarises its context for the page and decides between steps
 * whether a request may go on. Values from a target's JSON are read leniently: a missing member or
 * one of the wrong type becomes an absent or unknown value, not an error. The summary reads the
 * conversation's has-document flag, so that flag is updated before a snapshot is built.
 */
#include "assistant/chat_client.h"

#include "assistant/hub_context.h"
#include "assistant/transcript.h"

namespace assistant {

using platform::json::Value;

namespace {

// A count from one member of the selection, when it has the right form.
std::optional<std::uint64_t> count_from(const Value& selection, std::string_view key, bool is_number) {
    const Value* member = selection.find(key);
    if (member == nullptr) return std::nullopt;
    if (is_number) {
        const auto n = member->as_u64();
        // A number above the limit is dropped, not clamped: 1000001 gives no count at all.
        if (!n || *n > kMaxSelectedCount) return std::nullopt;
        return n;
    }
    if (!member->is_array()) return std::nullopt;
    return member->elements().size();
}

// A valid selectedCount wins; otherwise the first array among the three keys gives its length.
// With selectedCount "3" as a string and two layers the result is 2, and an empty array is a real
// count of 0 that ends the search.
std::optional<std::uint64_t> selected_count(const HubChatClient& conversation) {
    // Only a definite No hides the selection; Unknown still lets it be counted.
    if (conversation.has_document == Tristate::No || !conversation.context.selection) return std::nullopt;
    const Value& selection = conversation.context.selection->value();
    if (!selection.is_object()) return std::nullopt;
    if (auto n = count_from(selection, "selectedCount", true)) return n;
    for (std::string_view key : {"layers", "objects", "clips"})
        if (auto n = count_from(selection, key, false)) return n;
    return std::nullopt;
}

Tristate tristate_of(const std::optional<bool>& flag) {
    if (!flag) return Tristate::Unknown;
    return *flag ? Tristate::Yes : Tristate::No;
}

}  // namespace

HubChatClient new_hub_chat_client(std::string account_id) {
    HubChatClient client;
    client.account_id = std::move(account_id);
    client.conversation_id = make_unique_id("hub-chat");
    return client;
}

std::optional<bool> bool_member(const Value& value, std::string_view key) {
    const Value* member = value.find(key);
    return member != nullptr ? member->as_bool() : std::nullopt;
}

std::optional<std::string_view> string_member(const Value& value, std::string_view key) {
    const Value* member = value.find(key);
    return member != nullptr ? member->as_string() : std::nullopt;
}

ContextSnapshot context_snapshot_of(const HubChatClient& conversation) {
    ContextSnapshot snapshot;
    snapshot.selected_count = selected_count(conversation);
    snapshot.title = sanitize_display_text(conversation.context.title.value_or(std::string()), kMaxSnapshotTitleChars);
    snapshot.app_version = sanitize_display_text(conversation.version, kMaxSnapshotVersionChars);
    snapshot.dirty = tristate_of(conversation.context.dirty);
    snapshot.has_document = conversation.has_document;
    snapshot.target = conversation.target;
    return snapshot;
}

// An editor reply without a boolean hasDocument leaves the flag from an earlier reply standing,
// while the hub resets it to Unknown.
void summarize_context_snapshot(HubChatClient& conversation, std::uint64_t seq,
                                platform::Sender<AssistantEvent>& events, const Value& value) {
    if (conversation.target == ChatTarget::Hub) {
        conversation.has_document = Tristate::Unknown;
    } else if (const auto flag = bool_member(value, "hasDocument")) {
        conversation.has_document = *flag ? Tristate::Yes : Tristate::No;
    }
    // A page that is gone no longer wants it.
    (void)events.try_send(AssistantEvent{seq, SnapshotEvent{context_snapshot_of(conversation)}});
}

// A raised cancel flag is tested first, so a stopped request reports the stop even if the account
// has changed as well.
std::optional<std::string> check_assistant_step(const HubChatClient& client, const AssistantRequest& request,
                                                const native_auth::SessionMonitor& monitor, std::uint64_t gen0) {
    if (request.cancel.raised()) return std::string(kStepStoppedText);
    const auto changed = std::optional<std::string>(std::string(kAccountChangedText));
    // gen0 is the lease generation the caller noted earlier; any difference ends the request, even
    // if the same account is signed in again.
    if (monitor.lease_generation->load() != gen0) return changed;
    const native_auth::SessionSnapshot snapshot = native_auth::read_session_snapshot(monitor);
    if (!snapshot.account || snapshot.account->id != client.account_id) return changed;
    // Failing to get a lease is treated like a changed account, so the request stops when the
    // session can't be confirmed.
    auto lease = native_auth::lease_session(monitor);
    if (!lease || !native_auth::assistant_lease_current(std::move(*lease))) return changed;
    return std::nullopt;
}

}  // namespace assistant
