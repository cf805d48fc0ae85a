// The worker's conversation with the assistant service, the summary of a
// target's context that it reports to the page, and the guard it runs
// between the steps of a request.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/assistant_records.h"
#include "native_auth/editor_peer.h"
#include "native_auth/session_monitor.h"
#include "native_auth/turn_protocol.h"
#include "platform/channel.h"
#include "platform/json.h"
#include "settings/hub_version.h"

namespace assistant {

inline constexpr std::string_view kStepStoppedText = "หยุดคำขอแล้ว";
inline constexpr std::string_view kAccountChangedText = "บัญชีเปลี่ยนแล้ว หยุดคำสั่งของผู้ช่วย คุณยังทำงานต่อได้";
inline constexpr std::size_t kMaxSnapshotTitleChars = 200;
inline constexpr std::size_t kMaxSnapshotVersionChars = 32;
inline constexpr std::uint64_t kMaxSelectedCount = 1'000'000;

// One tool call carried out since the last message.
struct ExecutedCommand {
    std::string digest;  // SHA-256 of the call's name and arguments, lowercase hex
    native_auth::FreeJson result;
};

// The conversation state; lives on the worker thread alone.
struct HubChatClient {
    std::string account_id;
    std::string conversation_id;
    std::vector<native_auth::TurnMessage> history;
    std::string version{settings::hub_version};
    std::string peer_instance;
    std::optional<native_auth::EditorPeer> peer;  // the trusted editor, for an editor target
    std::optional<native_auth::ActiveDocument> active_document;
    native_auth::Context context;
    std::optional<native_auth::TurnRequest> checkpoint;
    std::map<std::string, ExecutedCommand> executed;
    bool undo_available = false;
    Tristate has_document = Tristate::Unknown;
    ChatTarget target = ChatTarget::Hub;
};

HubChatClient new_hub_chat_client(std::string account_id);

// A member of a tool or editor result; one of another type, or a result
// that is no object, counts as absent.
std::optional<bool> bool_member(const platform::json::Value& value, std::string_view key);
std::optional<std::string_view> string_member(const platform::json::Value& value, std::string_view key);

// Updates the conversation's has-document flag from `value` (an editor's
// reply, null for the hub) and sends one Snapshot event.
void summarize_context_snapshot(HubChatClient& conversation, std::uint64_t seq,
                                platform::Sender<AssistantEvent>& events, const platform::json::Value& value);

// The snapshot alone, for the page and for tests.
ContextSnapshot context_snapshot_of(const HubChatClient& conversation);

// Nothing while the request may go on, else the text that stops it.
std::optional<std::string> check_assistant_step(const HubChatClient& client, const AssistantRequest& request,
                                                const native_auth::SessionMonitor& monitor, std::uint64_t gen0);

}  // namespace assistant
